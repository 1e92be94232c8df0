#include "ui_toolkit/controls/edit.h"

#include <algorithm>
#include <cwchar>
#include <vector>

#include "ui_toolkit/controls/native_overlay.h"
#include "ui_toolkit/core/bit_flags.h"
#include "ui_toolkit/core/draw_engine.h"
#include "ui_toolkit/core/paint_manager.h"
#include "ui_toolkit/core/text_resource_manager.h"

namespace SkinUI {
namespace {
constexpr UINT kOcmCtlColorEdit = WM_CTLCOLOREDIT + 0x2000;
constexpr UINT kOcmCtlColorStatic = WM_CTLCOLORSTATIC + 0x2000;
}  // namespace

// ---- CEditWnd

RECT CEditWnd::CalcPos() { return ClipToAncestors(*owner_, OverlayLineRect(*owner_)); }

void CEditWnd::Init(CEditUI* owner) {
  owner_ = owner;
  CPaintManagerUI* manager = owner->GetManager();
  RECT rc = CalcPos();
  UINT style = WS_CHILD | ES_AUTOHSCROLL;
  if (manager->IsLayered()) {
    style = WS_POPUP | WS_VISIBLE | ES_AUTOHSCROLL;
    RECT window{};
    ::GetWindowRect(manager->GetPaintWindow(), &window);
    ::OffsetRect(&rc, window.left, window.top - 1);
  }
  const UINT text_style = owner->GetTextStyle();
  if (text_style & DT_CENTER) {
    style |= ES_CENTER;
  } else if (text_style & DT_RIGHT) {
    style |= ES_RIGHT;
  }
  if (owner->IsPasswordMode()) style |= ES_PASSWORD;
  CreateInRect(manager->GetPaintWindow(), nullptr, style, 0, rc);
  SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(manager->GetFontById(owner->GetFont())), TRUE);
  SendMessage(EM_LIMITTEXT, owner->GetMaxChar());
  if (owner->IsPasswordMode()) SendMessage(EM_SETPASSWORDCHAR, owner->GetPasswordChar());
  ::SetWindowTextW(hwnd_, owner->text_.GetData());
  SendMessage(EM_SETMODIFY, FALSE);
  SendMessage(EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 0);
  ::EnableWindow(hwnd_, owner->IsEnabled());
  SendMessage(EM_SETREADONLY, owner->IsReadOnly());
  const LONG_PTR current = ::GetWindowLongPtrW(hwnd_, GWL_STYLE);
  ::SetWindowLongPtrW(hwnd_, GWL_STYLE, current | owner->GetWindowStyles());
  ::ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
  ::SetFocus(hwnd_);
  const int length = ::GetWindowTextLengthW(hwnd_);
  if (owner->IsAutoSelAll()) {
    SendMessage(EM_SETSEL, 0, std::max(length, 1));
  } else {
    SendMessage(EM_SETSEL, length, length);
  }
  initialised_ = true;
}

LRESULT CEditWnd::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_KEYDOWN:
      if (wparam == VK_TAB) {
        if (owner_ != nullptr && owner_->GetManager() != nullptr && owner_->GetManager()->IsLayered()) {
          owner_->GetManager()->SetNextTabControl(true);
        }
        return 0;
      }
      break;
    case kOcmCtlColorEdit:
    case kOcmCtlColorStatic:
      return OnCtlColor(reinterpret_cast<HDC>(wparam));
    default:
      break;
  }
  return CFieldOverlayWnd::HandleMessage(message, wparam, lparam);
}

LRESULT CEditWnd::OnCtlColor(HDC dc) {
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, ArgbToColorRef(owner_->GetTextColor()));
  const DWORD color = owner_->GetNativeBkColor();
  if (color < 0xFF000000) {
    if (brush_ != nullptr) ::DeleteObject(brush_);
    brush_ = nullptr;
    RECT rc{};
    ::GetWindowRect(hwnd_, &rc);
    ::MapWindowPoints(nullptr, owner_->GetManager()->GetPaintWindow(), reinterpret_cast<POINT*>(&rc), 2);
    HBITMAP bitmap = CUiDrawEngine::GenerateWindowBitmap(owner_->GetManager(), rc, owner_, color);
    if (bitmap != nullptr) {
      brush_ = ::CreatePatternBrush(bitmap);
      ::DeleteObject(bitmap);
    }
    return reinterpret_cast<LRESULT>(brush_);
  }
  if (brush_ == nullptr) brush_ = ::CreateSolidBrush(ArgbToColorRef(color));
  return reinterpret_cast<LRESULT>(brush_);
}

void CEditWnd::OnFieldChanged() {
  if (!initialised_ || owner_ == nullptr) return;
  const int length = ::GetWindowTextLengthW(hwnd_);
  std::vector<wchar_t> text(static_cast<size_t>(length) + 1, L'\0');
  ::GetWindowTextW(hwnd_, text.data(), length + 1);
  owner_->text_ = text.data();
  if (owner_->GetManager() != nullptr) {
    owner_->GetManager()->SendNotify(owner_, L"textchanged");
    if (owner_->GetManager()->IsLayered()) owner_->Invalidate();
  }
}

// ---- CEditUI

CEditUI::CEditUI() {
  text_padding_ = RECT{4, 3, 4, 3};
  bk_color_ = 0xFFFFFFFF;
}

const wchar_t* CEditUI::GetClassName() const { return L"EditUI"; }

void* CEditUI::QueryInterfaceByName(const wchar_t* name) {
  if (attr::Equals(name, L"Edit")) return static_cast<CEditUI*>(this);
  return CLabelUI::QueryInterfaceByName(name);
}

void CEditUI::SetPos(RECT rc, bool invalidate) {
  CControlUI::SetPos(rc, invalidate);
  if (window_ != nullptr) MoveOverlay(window_->GetWindowHandle(), window_->CalcPos(), true);
}

void CEditUI::MoveBy(SIZE delta, bool invalidate) {
  CControlUI::MoveBy(delta, invalidate);
  if (window_ != nullptr) MoveOverlay(window_->GetWindowHandle(), window_->CalcPos(), false);
}

void CEditUI::SetMaxChar(UINT max) {
  max_char_ = max;
  if (window_ != nullptr) window_->SendMessage(EM_LIMITTEXT, max);
}

void CEditUI::SetReadOnly(bool on) {
  if (read_only_ == on) return;
  read_only_ = on;
  if (window_ != nullptr) window_->SendMessage(EM_SETREADONLY, on);
  Invalidate();
}

void CEditUI::SetPasswordMode(bool on) {
  if (password_ == on) return;
  password_ = on;
  Invalidate();
  if (window_ != nullptr) {
    const HWND hwnd = window_->GetWindowHandle();
    LONG_PTR style = ::GetWindowLongPtrW(hwnd, GWL_STYLE);
    style = on ? (style | ES_PASSWORD) : (style & ~ES_PASSWORD);
    ::SetWindowLongPtrW(hwnd, GWL_STYLE, style);
  }
}

void CEditUI::SetPasswordChar(wchar_t ch) {
  if (password_char_ == ch) return;
  password_char_ = ch;
  if (window_ != nullptr) window_->SendMessage(EM_SETPASSWORDCHAR, ch);
  Invalidate();
}

void CEditUI::SetNumberOnly(bool on) { SetBits(window_styles_, ES_NUMBER, on); }

CUiString CEditUI::GetTipValue() const {
  if (!IsResourceText()) return tip_;
  return CTextResourceManager::GetInstance().GetText(tip_.GetData());
}

// A press that opens the box on its text selects all of it.
void CEditUI::PressNewField(const ControlEventUI& event) {
  if (!::PtInRect(&pos_, event.ptMouse)) return;
  const int length = ::GetWindowTextLengthW(window_->GetWindowHandle());
  window_->SendMessage(EM_SETSEL, 0, std::max(length, 1));
}

// A press on the open box places the caret where it fell, unless the box
// selects all.
void CEditUI::PressOpenField(const ControlEventUI& event) {
  if (auto_sel_all_) return;
  const RECT pad = GetTextPadding();
  const POINT pt{event.ptMouse.x - pos_.left - pad.left, event.ptMouse.y - pos_.top - pad.top};
  window_->SendMessage(EM_SETSEL, 0, 0);
  window_->SendMessage(WM_LBUTTONDOWN, event.wParam, MAKELPARAM(pt.x, pt.y));
}

// Entering lights the box once and still reaches its parent.
bool CEditUI::EnterField(const ControlEventUI& event) {
  if (IsEnabled() && ::PtInRect(&pos_, event.ptMouse) && (state_ & UISTATE_HOT) == 0) {
    state_ |= UISTATE_HOT;
    Invalidate();
  }
  return false;
}

void CEditUI::SetAttribute(const wchar_t* name, const wchar_t* value) {
  using attr::Equals;
  if (Equals(name, L"readonly")) {
    SetReadOnly(attr::IsTrue(value));
  } else if (Equals(name, L"numberonly")) {
    SetNumberOnly(attr::IsTrue(value));
  } else if (wcscmp(name, L"autoselall") == 0) {
    SetAutoSelAll(wcscmp(value, L"true") == 0);
  } else if (Equals(name, L"password")) {
    SetPasswordMode(attr::IsTrue(value));
  } else if (Equals(name, L"passwordchar")) {
    SetPasswordChar(value[0]);
  } else if (Equals(name, L"maxchar")) {
    SetMaxChar(static_cast<UINT>(attr::ParseInt(value)));
  } else if (Equals(name, L"normalimage")) {
    SetNormalImage(value);
  } else if (Equals(name, L"hotimage")) {
    SetHotImage(value);
  } else if (Equals(name, L"focusedimage")) {
    SetFocusedImage(value);
  } else if (Equals(name, L"disabledimage")) {
    SetDisabledImage(value);
  } else if (Equals(name, L"tipvalue")) {
    SetTipValue(value);
  } else if (Equals(name, L"tipvaluecolor")) {
    SetTipValueColor(attr::ParseColor(value));
  } else if (Equals(name, L"nativetextcolor")) {
    SetNativeTextColor(attr::ParseColor(value));
  } else if (Equals(name, L"nativebkcolor")) {
    SetNativeBkColor(attr::ParseColor(value));
  } else {
    CLabelUI::SetAttribute(name, value);
  }
}

void CEditUI::PaintText(HDC dc) {
  ResolveDefaultColors();
  const CUiString tip = GetTipValue();
  CUiString text = text_;
  DWORD color = text_color_;
  if (text.IsEmpty() || text == tip.GetData()) {
    text = tip;
    color = tip_color_;
  } else if (password_) {
    CUiString masked;
    for (const wchar_t* p = text_.GetData(); *p != L'\0'; p = ::CharNextW(p)) masked += password_char_;
    text = masked;
  }
  if (!IsEnabled()) color = disabled_text_color_;
  if (text.IsEmpty()) return;
  RECT rc = InsetByPadding(pos_, GetTextPadding());
  CUiDrawEngine::DrawText(dc, manager_, rc, text.GetData(), color, font_, text_style_ | DT_SINGLELINE);
}

}  // namespace SkinUI
