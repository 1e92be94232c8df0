// What the controls that lay a native child window over themselves while
// they have the focus (edit, hot key, date-time) share: where that window
// goes, the colours it is given, and the state images the control paints
// when the window is not there.
#pragma once

#include <windows.h>

#include "ui_toolkit/controls/label.h"
#include "ui_toolkit/core/paint_manager.h"
#include "ui_toolkit/core/ui_string.h"
#include "ui_toolkit/core/window_wnd.h"

namespace SkinUI {

class CControlUI;

// The native window laid over an |Owner| control. It may outlive its owner
// only until its final message, so the owner, going away first, makes it
// forget the owner.
template <class Owner>
class CNativeOverlayWnd : public CWindowWnd {
 public:
  using OwnerType = Owner;

  ~CNativeOverlayWnd() override {
    if (brush_ != nullptr) ::DeleteObject(brush_);
  }
  void ForgetOwner() { owner_ = nullptr; }

 protected:
  // The window is gone: its owner repaints without it and forgets it, and
  // the window object goes too.
  void OnFinalMessage(HWND hwnd) override {
    if (owner_ != nullptr) {
      owner_->Invalidate();
      CPaintManagerUI* manager = owner_->GetManager();
      if (manager != nullptr && manager->IsLayered()) manager->RemoveNativeWindow(hwnd);
      owner_->window_ = nullptr;
    }
    delete this;
  }

  Owner* owner_ = nullptr;
  HBRUSH brush_ = nullptr;
  bool initialised_ = false;
};

// A label that lays the native window |Wnd| over itself while it has the
// focus. The window, when open, is destroyed with the control and never
// calls back into it.
template <class Wnd>
class CNativeOverlayUI : public CLabelUI {
 public:
  ~CNativeOverlayUI() override {
    if (window_ == nullptr) return;
    window_->ForgetOwner();
    const HWND hwnd = window_->GetWindowHandle();
    window_ = nullptr;
    if (::IsWindow(hwnd)) ::DestroyWindow(hwnd);
  }
  UINT GetControlFlags() const override { return IsEnabled() ? (UIFLAG_TABSTOP | UIFLAG_SETCURSOR) : 0; }
  HWND GetNativeWindow() const { return window_ != nullptr ? window_->GetWindowHandle() : nullptr; }

 protected:
  template <class>
  friend class CNativeOverlayWnd;

  // Opens the native window; none is kept when it could not be made.
  void OpenOverlay() {
    window_ = new Wnd();
    window_->Init(static_cast<typename Wnd::OwnerType*>(this));
    if (window_->GetWindowHandle() == nullptr) {
      delete window_;
      window_ = nullptr;
    }
  }

  // A press on a picker: with the focus and no window open, it opens one;
  // an open one is brought up to date; either is then shown.
  void PressPicker() {
    if (manager_ != nullptr) manager_->ReleaseMouseCapture();
    if (IsFocused() && window_ == nullptr) {
      OpenOverlay();
    } else if (window_ != nullptr) {
      window_->Init(static_cast<typename Wnd::OwnerType*>(this));
    }
    if (window_ != nullptr) window_->Show(true, true);
  }

  Wnd* window_ = nullptr;
};

struct ControlEventUI;

// Native windows take COLORREF (0x00BBGGRR); the skin's colours are 0xAARRGGBB.
COLORREF ArgbToColorRef(DWORD argb);

// |rc| less |padding| on each side.
RECT InsetByPadding(RECT rc, const RECT& padding);

// The owner's text area, cut down to one line of its font, centred, when it
// is taller: a single-line native window then shows the text where the
// control paints it.
RECT OverlayLineRect(CLabelUI& owner);

// |rc| clipped by the client area of every ancestor of |control|; empty
// when an ancestor is hidden or nothing of |rc| is left, so that a scrolled
// or hidden container never shows the native window outside itself.
RECT ClipToAncestors(const CControlUI& control, RECT rc);

// Places the native window at |rc|; without |resize| only its origin moves.
void MoveOverlay(HWND hwnd, const RECT& rc, bool resize);

// The event handling every overlay control runs before its own: mouse
// events of a control that takes no mouse go to its parent; an open native
// window owns the wheel, and is placed anew (through the focus) when the
// paint window's size changes; moves, releases and context menus are the
// native window's business; losing the focus repaints; with |text_cursor|
// an enabled control shows the text cursor. True when the event needs
// nothing more; false when the control's own handling (and then its base's)
// still applies.
bool HandleOverlayEvent(CLabelUI& control, ControlEventUI& event, bool window_open, bool text_cursor);

// The images of a control that shows its state: the first one set of
// disabled, focused and hot (in that order) wins; the normal one is drawn
// when none applies or the chosen one cannot be drawn.
struct StateImages {
  const CUiString& normal;
  const CUiString& hot;
  const CUiString& focused;
  const CUiString& disabled;
};

// Brings the focused and disabled bits of |state| up to date with the
// control, then draws its state image.
void PaintStateImages(CControlUI& control, HDC dc, UINT& state, const StateImages& images);

}  // namespace SkinUI
