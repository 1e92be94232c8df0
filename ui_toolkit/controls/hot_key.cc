#include "ui_toolkit/controls/hot_key.h"

#include <windows.h>
#include <commctrl.h>

#include <cwchar>

#include "ui_toolkit/controls/native_overlay.h"
#include "ui_toolkit/core/draw_engine.h"
#include "ui_toolkit/core/paint_manager.h"

namespace SkinUI {
namespace {

constexpr wchar_t kNoHotKey[] = L"\u65E0";  // "无": no shortcut set

CUiString VirtualKeyName(UINT key) {
  UINT scan = ::MapVirtualKeyExW(key, MAPVK_VK_TO_VSC, ::GetKeyboardLayout(0));
  // The navigation block shares scan codes with the number pad; the extended
  // bit asks for the navigation names ("Home", not "Num 7").
  if ((key >= VK_PRIOR && key <= VK_DOWN) || key == VK_INSERT || key == VK_DELETE) scan |= 0x100;
  wchar_t name[260] = {};
  ::GetKeyNameTextW(static_cast<LONG>(scan << 16), name, 260);
  return CUiString(name);
}

DWORD ParseArgb(const wchar_t* value) {
  if (*value == L'#') ++value;
  return static_cast<DWORD>(std::wcstoul(value, nullptr, 16));
}

}  // namespace

// ---------------------------------------------------------------- CHotKeyWnd

RECT CHotKeyWnd::CalcPos() { return OverlayLineRect(*owner_); }

void CHotKeyWnd::Init(CHotKeyUI* owner) {
  if (owner == nullptr || owner->GetManager() == nullptr) return;
  owner_ = owner;
  CPaintManagerUI* manager = owner->GetManager();
  const RECT rc = CalcPos();
  if (CreateInRect(manager->GetPaintWindow(), nullptr, WS_CHILD | ES_AUTOHSCROLL, 0, rc) == nullptr) return;
  SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(manager->GetFontById(owner->GetFont())), TRUE);
  SetHotKey(owner->key_, owner->modifiers_);
  owner->text_ = GetHotKeyName(owner->key_, owner->modifiers_);
  ::EnableWindow(hwnd_, owner->IsEnabled());
  ::ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
  ::SetFocus(hwnd_);
  initialised_ = true;
}

void CHotKeyWnd::SetHotKey(WORD key, WORD modifiers) {
  SendMessage(HKM_SETHOTKEY, MAKEWORD(key, modifiers), 0);
}

void CHotKeyWnd::GetHotKey(WORD& key, WORD& modifiers) const {
  const auto value = static_cast<WORD>(::SendMessageW(hwnd_, HKM_GETHOTKEY, 0, 0));
  key = LOBYTE(value);
  modifiers = HIBYTE(value);
}

CUiString CHotKeyWnd::GetHotKeyName(WORD key, WORD modifiers) {
  CUiString name;
  if (key == 0 && modifiers == 0) return name;
  if (modifiers & HOTKEYF_CONTROL) name += VirtualKeyName(VK_CONTROL) + L" + ";
  if (modifiers & HOTKEYF_SHIFT) name += VirtualKeyName(VK_SHIFT) + L" + ";
  if (modifiers & HOTKEYF_ALT) name += VirtualKeyName(VK_MENU) + L" + ";
  name += VirtualKeyName(key);
  return name;
}

void CHotKeyWnd::PaintField() {
  PAINTSTRUCT ps{};
  HDC dc = ::BeginPaint(hwnd_, &ps);
  RECT client{};
  ::GetClientRect(hwnd_, &client);
  if (owner_ != nullptr) {
    HBRUSH brush = ::CreateSolidBrush(ArgbToColorRef(owner_->GetNativeBkColor()));
    ::FillRect(dc, &client, brush);
    ::DeleteObject(brush);
    WORD key = 0;
    WORD modifiers = 0;
    GetHotKey(key, modifiers);
    const CUiString text = GetHotKeyName(key, modifiers);
    HGDIOBJ old_font = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(hwnd_, WM_GETFONT, 0, 0)));
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, ArgbToColorRef(owner_->GetTextColor()));
    ::DrawTextW(dc, text.GetData(), -1, &client, DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    SIZE extent{};
    ::GetTextExtentPoint32W(dc, text.GetData(), text.GetLength(), &extent);
    ::SelectObject(dc, old_font);
    ::SetCaretPos(extent.cx, 0);
  }
  ::EndPaint(hwnd_, &ps);
}

LRESULT CHotKeyWnd::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT:
      PaintField();
      return 0;
    case WM_NCCALCSIZE:
    case WM_NCACTIVATE:
      return 0;
    default:
      break;
  }
  return CFieldOverlayWnd::HandleMessage(message, wparam, lparam);
}

void CHotKeyWnd::OnFieldChanged() {
  if (!initialised_ || owner_ == nullptr) return;
  WORD key = 0;
  WORD modifiers = 0;
  GetHotKey(key, modifiers);
  owner_->key_ = key;
  if (key != 0) {
    owner_->modifiers_ = modifiers;
    owner_->text_ = GetHotKeyName(key, modifiers);
  } else {
    owner_->modifiers_ = 0;
    owner_->text_ = kNoHotKey;
  }
  owner_->Invalidate();
  if (owner_->GetManager() != nullptr) owner_->GetManager()->SendNotify(owner_, L"textchanged");
}

// ----------------------------------------------------------------- CHotKeyUI

CHotKeyUI::CHotKeyUI() {
  SetTextPadding(RECT{4, 3, 4, 3});
  SetBackgroundColor(0xFFFFFFFF);
}

const wchar_t* CHotKeyUI::GetClassName() const { return L"HotKeyUI"; }

void* CHotKeyUI::QueryInterfaceByName(const wchar_t* name) {
  if (name != nullptr && std::wcscmp(name, L"HotKey") == 0) return static_cast<CHotKeyUI*>(this);
  return CLabelUI::QueryInterfaceByName(name);
}

void CHotKeyUI::SetHotKey(WORD key, WORD modifiers) {
  key_ = key;
  modifiers_ = modifiers;
  text_ = CHotKeyWnd::GetHotKeyName(key, modifiers);
  if (window_ != nullptr) window_->SetHotKey(key, modifiers);
  Invalidate();
}

void CHotKeyUI::OpenField() {
  INITCOMMONCONTROLSEX init{sizeof(init), ICC_HOTKEY_CLASS};
  ::InitCommonControlsEx(&init);
  OpenOverlay();
}

// Entering lights the field and goes no further.
bool CHotKeyUI::EnterField(const ControlEventUI&) {
  if (IsEnabled()) {
    state_ |= UISTATE_HOT;
    Invalidate();
  }
  return true;
}

void CHotKeyUI::SetAttribute(const wchar_t* name, const wchar_t* value) {
  if (std::wcscmp(name, L"normalimage") == 0) {
    SetNormalImage(value);
  } else if (std::wcscmp(name, L"hotimage") == 0) {
    SetHotImage(value);
  } else if (std::wcscmp(name, L"focusedimage") == 0) {
    SetFocusedImage(value);
  } else if (std::wcscmp(name, L"disabledimage") == 0) {
    SetDisabledImage(value);
  } else if (std::wcscmp(name, L"nativebkcolor") == 0) {
    SetNativeBkColor(ParseArgb(value));
  } else {
    CLabelUI::SetAttribute(name, value);
  }
}

void CHotKeyUI::PaintText(HDC dc) {
  if (text_.IsEmpty()) return;
  ResolveDefaultColors();
  const DWORD color = IsEnabled() ? text_color_ : disabled_text_color_;
  RECT rc = InsetByPadding(pos_, GetTextPadding());
  CUiDrawEngine::DrawText(dc, manager_, rc, text_.GetData(), color, font_, text_style_ | DT_SINGLELINE);
}

}  // namespace SkinUI
