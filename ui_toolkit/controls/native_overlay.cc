#include "ui_toolkit/controls/native_overlay.h"

#include "ui_toolkit/controls/state_image.h"
#include "ui_toolkit/core/control.h"
#include "ui_toolkit/core/paint_manager.h"

namespace SkinUI {

RECT InsetByPadding(RECT rc, const RECT& padding) {
  rc.left += padding.left;
  rc.top += padding.top;
  rc.right -= padding.right;
  rc.bottom -= padding.bottom;
  return rc;
}

RECT OverlayLineRect(CLabelUI& owner) {
  RECT rc = InsetByPadding(owner.GetPos(), owner.GetTextPadding());
  const LONG font_height = owner.GetManager()->GetFontRecordById(owner.GetFont())->tm.tmHeight;
  if (font_height < rc.bottom - rc.top) {
    rc.top += (rc.bottom - rc.top - font_height) / 2;
    rc.bottom = rc.top + font_height;
  }
  return rc;
}

RECT ClipToAncestors(const CControlUI& control, RECT rc) {
  for (CControlUI* p = control.GetParent(); p != nullptr; p = p->GetParent()) {
    if (!p->IsVisible()) return RECT{};
    const RECT client = p->GetClientPos();
    if (!::IntersectRect(&rc, &rc, &client)) return RECT{};
  }
  return rc;
}

void MoveOverlay(HWND hwnd, const RECT& rc, bool resize) {
  if (resize) {
    ::SetWindowPos(hwnd, nullptr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
  } else {
    ::SetWindowPos(hwnd, nullptr, rc.left, rc.top, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
  }
}

bool HandleOverlayEvent(CLabelUI& control, ControlEventUI& event, bool window_open, bool text_cursor) {
  if (!control.IsMouseEnabled() && IsMouseEvent(event.Type)) {
    if (control.GetParent() != nullptr) {
      control.GetParent()->HandleEvent(event);
    } else {
      control.CLabelUI::HandleEvent(event);
    }
    return true;
  }
  switch (event.Type) {
    case UIEVENT_SETCURSOR:
      if (!text_cursor || !control.IsEnabled()) return false;
      ::SetCursor(::LoadCursorW(nullptr, IDC_IBEAM));
      return true;
    case UIEVENT_WINDOWSIZE:
      if (window_open && control.GetManager() != nullptr) control.GetManager()->SetFocusNeeded(&control);
      return false;
    case UIEVENT_SCROLLWHEEL:
      return window_open;
    case UIEVENT_KILLFOCUS:
      if (!control.IsEnabled()) return false;
      control.Invalidate();
      return true;
    case UIEVENT_MOUSEMOVE:
    case UIEVENT_BUTTONUP:
    case UIEVENT_CONTEXTMENU:
      return true;
    default:
      return false;
  }
}

void PaintStateImages(CControlUI& control, HDC dc, UINT& state, const StateImages& images) {
  SetFocusAndDisabledBits(state, control.IsFocused(), control.IsEnabled());
  const CUiString* chosen = ChooseStateImage(
      state, {{UISTATE_DISABLED, images.disabled}, {UISTATE_FOCUSED, images.focused}, {UISTATE_HOT, images.hot}});
  DrawChosenOrNormal(control, dc, chosen, images.normal);
}

}  // namespace SkinUI
