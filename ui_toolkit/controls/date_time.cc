#include "ui_toolkit/controls/date_time.h"

#include <commctrl.h>

#include "ui_toolkit/controls/native_overlay.h"
#include "ui_toolkit/core/paint_manager.h"

namespace SkinUI {
namespace {
constexpr UINT kOcmNotify = WM_NOTIFY + 0x2000;
}  // namespace

// ---- CDateTimeWnd

CDateTimeWnd::CDateTimeWnd() : CNativeOverlayWnd(L"DateTimeWnd", DATETIMEPICK_CLASSW) {}

RECT CDateTimeWnd::CalcPos() const { return ClipToAncestors(*owner_, owner_->GetPos()); }

void CDateTimeWnd::Init(CDateTimeUI* owner) {
  owner_ = owner;
  CPaintManagerUI* manager = owner->GetManager();
  if (hwnd_ == nullptr) {
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_DATE_CLASSES};
    ::InitCommonControlsEx(&icc);
    CreateInRect(manager->GetPaintWindow(), nullptr, WS_CHILD, 0, CalcPos());
    if (hwnd_ == nullptr) return;
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(manager->GetFontById(owner->GetFont())), TRUE);
  }
  if (owner->GetText().IsEmpty()) ::GetLocalTime(&owner->time_);
  SendMessage(DTM_SETFORMATW, 0, reinterpret_cast<LPARAM>(owner->format_.GetData()));
  ShowTime(owner->time_);
  ::ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
  ::SetFocus(hwnd_);
  initialised_ = true;
}

void CDateTimeWnd::ShowTime(const SYSTEMTIME& time) {
  saved_ = time;
  SendMessage(DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&time));
}

void CDateTimeWnd::ReadTime() {
  if (owner_ == nullptr) return;
  SYSTEMTIME time{};
  if (SendMessage(DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&time)) == GDT_VALID) owner_->time_ = time;
  owner_->UpdateText();
}

LRESULT CDateTimeWnd::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_KEYDOWN:
      if (wparam == VK_ESCAPE) {
        if (owner_ != nullptr) {
          owner_->time_ = saved_;
          owner_->UpdateText();
        }
        PostMessage(WM_CLOSE);
        return 0;
      }
      break;
    case kOcmNotify: {
      const auto* header = reinterpret_cast<const NMHDR*>(lparam);
      if (header != nullptr && header->hwndFrom == hwnd_) {
        if (header->code == DTN_DATETIMECHANGE) {
          ReadTime();
        } else if (header->code == DTN_DROPDOWN) {
          dropped_down_ = true;
        } else if (header->code == DTN_CLOSEUP) {
          ReadTime();
          PostMessage(WM_CLOSE);
          dropped_down_ = false;
        }
      }
      break;
    }
    case WM_KILLFOCUS:
      if (!dropped_down_) PostMessage(WM_CLOSE);
      break;
    default:
      break;
  }
  return CWindowWnd::HandleMessage(message, wparam, lparam);
}

// ---- CDateTimeUI

CDateTimeUI::CDateTimeUI() : CPickerOverlayUI(false) {
  ::GetLocalTime(&time_);
  UpdateText();
}

const wchar_t* CDateTimeUI::GetClassName() const { return L"DateTimeUI"; }

void* CDateTimeUI::QueryInterfaceByName(const wchar_t* name) {
  if (name != nullptr && ::lstrcmpW(name, L"DateTime") == 0) return static_cast<CDateTimeUI*>(this);
  return CLabelUI::QueryInterfaceByName(name);
}

void CDateTimeUI::SetTime(const SYSTEMTIME& time) {
  time_ = time;
  UpdateText();
  if (window_ != nullptr) window_->ShowTime(time_);
}

void CDateTimeUI::SetTimeFormat(const wchar_t* format) {
  format_ = format != nullptr ? format : L"";
  Invalidate();
  UpdateText();
}

void CDateTimeUI::SetReadOnly(bool on) {
  read_only_ = on;
  Invalidate();
}

void CDateTimeUI::UpdateText() {
  CUiString text;
  if (::lstrcmpiW(format_.GetData(), L"yyyy-MM-dd") == 0) {
    text.Format(L"%4d-%02d-%02d", time_.wYear, time_.wMonth, time_.wDay);
  } else if (::lstrcmpiW(format_.GetData(), L"HH:mm:ss") == 0) {
    text.Format(L"%02d:%02d:%02d", time_.wHour, time_.wMinute, time_.wSecond);
  } else {
    text.Format(L"%4d-%02d-%02d %02d:%02d:%02d", time_.wYear, time_.wMonth, time_.wDay, time_.wHour,
                time_.wMinute, time_.wSecond);
  }
  SetText(text.GetData());
}

void CDateTimeUI::SetAttribute(const wchar_t* name, const wchar_t* value) {
  if (::lstrcmpiW(name, L"timeformat") == 0) {
    SetTimeFormat(value);
  } else if (::lstrcmpiW(name, L"readonly") == 0) {
    SetReadOnly(attr::IsTrue(value));
  } else {
    CLabelUI::SetAttribute(name, value);
  }
}

void CDateTimeUI::SetPos(RECT rc, bool invalidate) {
  CLabelUI::SetPos(rc, invalidate);
  if (window_ != nullptr) MoveOverlay(window_->GetWindowHandle(), window_->CalcPos(), true);
}

void CDateTimeUI::FocusOverlay() {
  if (window_ != nullptr) return;
  OpenOverlay();
  if (window_ != nullptr) window_->Show(true, true);
}

}  // namespace SkinUI
