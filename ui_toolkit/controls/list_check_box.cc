#include "ui_toolkit/controls/list_check_box.h"

#include "ui_toolkit/controls/state_image.h"
#include "ui_toolkit/core/control.h"
#include "ui_toolkit/core/draw_engine.h"

namespace SkinUI {
namespace {

bool DrawInto(HDC dc, CControlUI* owner, const RECT& box, const RECT& paint, const CUiString& image) {
  if (image.IsEmpty()) return false;
  return CUiDrawEngine::DrawImageString(dc, owner->GetManager(), box, paint, image.GetData());
}

}  // namespace

bool ListCheckBoxUI::TrackMouse(const ControlEventUI& event, const RECT& box, bool hover_unpressed,
                                const std::function<void()>& on_click) {
  const bool inside = ::PtInRect(&box, event.ptMouse) != FALSE;
  const bool captured = (state & UISTATE_CAPTURED) != 0;
  switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
      if (!inside) return false;
      state |= UISTATE_PUSHED | UISTATE_CAPTURED;
      return true;
    case UIEVENT_MOUSEMOVE: {
      if (!captured && !hover_unpressed) return false;
      const UINT bit = captured ? UISTATE_PUSHED : UISTATE_HOT;
      if (inside) {
        state |= bit;
      } else {
        state &= ~bit;
      }
      return true;
    }
    case UIEVENT_BUTTONUP:
      if (!captured) return false;
      if (inside) on_click();
      state &= ~(UISTATE_PUSHED | UISTATE_CAPTURED);
      return true;
    case UIEVENT_MOUSEENTER:
      if (!inside) return false;
      state |= UISTATE_HOT;
      return true;
    case UIEVENT_MOUSELEAVE:
      state &= ~UISTATE_HOT;
      return true;
    default:
      return false;
  }
}

bool ListCheckBoxUI::SetAttribute(const wchar_t* name, const wchar_t* value) {
  using attr::Equals;
  if (Equals(name, L"checkboxwidth")) {
    const int w = attr::ParseInt(value);
    if (w >= 0) width = w;
  } else if (Equals(name, L"checkboxheight")) {
    const int h = attr::ParseInt(value);
    if (h >= 0) height = h;
  } else if (Equals(name, L"checkboxnormalimage")) {
    normal_image = value;
  } else if (Equals(name, L"checkboxhotimage")) {
    hot_image = value;
  } else if (Equals(name, L"checkboxpushedimage")) {
    pushed_image = value;
  } else if (Equals(name, L"checkboxfocusedimage")) {
    focused_image = value;
  } else if (Equals(name, L"checkboxdisabledimage")) {
    disabled_image = value;
  } else if (Equals(name, L"checkboxselectedimage")) {
    selected_image = value;
  } else if (Equals(name, L"checkboxforeimage")) {
    fore_image = value;
  } else {
    return false;
  }
  return true;
}

RECT ListCheckBoxUI::BoxIn(const RECT& item, int w, int h) const {
  const LONG left = item.left + 6;
  const LONG top = item.top + (item.bottom - item.top - h) / 2;
  return RECT{left, top, left + w, top + h};
}

bool ListCheckBoxUI::Paint(HDC dc, CControlUI* owner, const RECT& box, const RECT& paint, bool focused,
                           bool enabled) {
  // The pushed look is never shown: the box shows its result, not the press.
  state &= ~UISTATE_PUSHED;
  if (checked && DrawInto(dc, owner, box, paint, selected_image)) {
    DrawInto(dc, owner, box, paint, fore_image);
    return false;
  }
  SetFocusAndDisabledBits(state, focused, enabled);
  const CUiString* chosen = ChoosePressableImage(state, disabled_image, pushed_image, hot_image, focused_image);
  if (chosen != nullptr && DrawInto(dc, owner, box, paint, *chosen)) return true;
  if (DrawInto(dc, owner, box, paint, normal_image)) return true;
  DrawInto(dc, owner, box, paint, fore_image);
  return false;
}

}  // namespace SkinUI
