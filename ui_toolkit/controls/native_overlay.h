// What the controls that lay a native child window over themselves while
// they have the focus (edit, hot key, date-time, IP address) share: where that window
// goes, the colours it is given, and the state images the control paints
// when the window is not there.
#pragma once

#include <windows.h>

#include "ui_toolkit/controls/label.h"
#include "ui_toolkit/core/color_ref.h"
#include "ui_toolkit/core/paint_manager.h"
#include "ui_toolkit/core/ui_string.h"
#include "ui_toolkit/core/window_wnd.h"

namespace SkinUI {

class CControlUI;
struct ControlEventUI;

// The paint manager hands a native child's WM_COMMAND back to the child
// itself, this far up.
inline constexpr UINT kOcmCommand = WM_COMMAND + 0x2000;

// The native window laid over an |Owner| control. It may outlive its owner
// only until its final message, so the owner, going away first, makes it
// forget the owner.
template <class Owner>
class CNativeOverlayWnd : public CWindowWnd {
 public:
  using OwnerType = Owner;

  // The window registers its own class |class_name|, made from the
  // system's |super_class|.
  CNativeOverlayWnd(const wchar_t* class_name, const wchar_t* super_class)
      : class_name_(class_name), super_class_(super_class) {}
  ~CNativeOverlayWnd() override {
    if (brush_ != nullptr) ::DeleteObject(brush_);
  }
  void ForgetOwner() { owner_ = nullptr; }

 protected:
  const wchar_t* GetWindowClassName() const override { return class_name_; }
  const wchar_t* GetSuperClassName() const override { return super_class_; }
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

 private:
  const wchar_t* const class_name_;
  const wchar_t* const super_class_;
};

// A label that lays the native window |Wnd| over itself while it has the
// focus. The window, when open, is destroyed with the control and never
// calls back into it. Each control says what taking the focus, a press and
// the mouse coming or going do to it.
template <class Wnd>
class CNativeOverlayUI : public CLabelUI {
 public:
  // |text_cursor|: the enabled control shows the text cursor.
  explicit CNativeOverlayUI(bool text_cursor = true) : text_cursor_(text_cursor) {}
  ~CNativeOverlayUI() override {
    if (window_ == nullptr) return;
    window_->ForgetOwner();
    const HWND hwnd = window_->GetWindowHandle();
    window_ = nullptr;
    if (::IsWindow(hwnd)) ::DestroyWindow(hwnd);
  }
  UINT GetControlFlags() const override { return IsEnabled() ? (UIFLAG_TABSTOP | UIFLAG_SETCURSOR) : 0; }
  HWND GetNativeWindow() const { return window_ != nullptr ? window_->GetWindowHandle() : nullptr; }
  void HandleEvent(ControlEventUI& event) override;

 protected:
  template <class>
  friend class CNativeOverlayWnd;

  // The enabled control took the focus.
  virtual void FocusOverlay() = 0;
  // The enabled control was pressed; the mouse is no longer captured.
  virtual void PressOverlay(const ControlEventUI& event) = 0;
  // The mouse entered or left the control; true when the event goes no
  // further.
  virtual bool HoverOverlay(const ControlEventUI& event) = 0;

  // Opens the native window; none is kept when it could not be made.
  void OpenOverlay() {
    window_ = new Wnd();
    window_->Init(static_cast<typename Wnd::OwnerType*>(this));
    if (window_->GetWindowHandle() == nullptr) {
      delete window_;
      window_ = nullptr;
    }
  }

  Wnd* window_ = nullptr;

 private:
  const bool text_cursor_;
};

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

// The window of a one-line field (edit box, hot key): it closes once the
// focus has left it, Return is its owner's "return" notification, a change
// goes to OnFieldChanged and an update repaints it. A field's own messages
// are handled before these.
template <class Owner>
class CFieldOverlayWnd : public CNativeOverlayWnd<Owner> {
 public:
  using CNativeOverlayWnd<Owner>::CNativeOverlayWnd;

 protected:
  // The user changed what the window holds.
  virtual void OnFieldChanged() = 0;

  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
    Owner* const owner = this->owner_;
    switch (message) {
      case WM_KILLFOCUS: {
        const LRESULT r = this->CWindowWnd::HandleMessage(message, wparam, lparam);
        // Closed once the focus change is over: closing from inside it would
        // delete this window object while its own handler still runs.
        this->PostMessage(WM_CLOSE);
        return r;
      }
      case WM_KEYDOWN:
        if (wparam == VK_RETURN && owner != nullptr && owner->GetManager() != nullptr) {
          owner->GetManager()->SendNotify(owner, L"return");
          return 0;
        }
        break;
      case kOcmCommand:
        if (HIWORD(wparam) == EN_CHANGE) {
          OnFieldChanged();
        } else if (HIWORD(wparam) == EN_UPDATE) {
          ::InvalidateRect(this->GetWindowHandle(), nullptr, FALSE);
        }
        return 0;
      default:
        break;
    }
    return this->CWindowWnd::HandleMessage(message, wparam, lparam);
  }
};

// A one-line field (edit box, hot key) that opens its native window while
// it has the focus: it shows its state by images, is one line of its font
// high unless sized, gives the focus up when it is hidden, and stops being
// hot when the mouse leaves. The field says what entering it does.
template <class Wnd>
class CFieldOverlayUI : public CNativeOverlayUI<Wnd> {
  using Base = CNativeOverlayUI<Wnd>;

 public:
  void SetText(const wchar_t* text) override {
    this->text_ = text;
    if (this->window_ != nullptr) ::SetWindowTextW(this->window_->GetWindowHandle(), this->text_.GetData());
    this->Invalidate();
  }
  void SetVisible(bool visible = true) override {
    CControlUI::SetVisible(visible);
    DropFocusWhenHidden();
  }
  void SetVisibleByParent(bool visible) override {
    CControlUI::SetVisibleByParent(visible);
    DropFocusWhenHidden();
  }
  void SetEnabled(bool enabled = true) override {
    CControlUI::SetEnabled(enabled);
    if (!this->IsEnabled()) state_ = 0;
  }
  SIZE MeasureSize(SIZE available) override {
    if (this->fixed_size_.cy != 0 || this->manager_ == nullptr) return CControlUI::MeasureSize(available);
    return SIZE{this->GetFixedWidth(), this->manager_->GetFontRecordById(this->font_)->tm.tmHeight + 6};
  }
  void PaintStateImage(HDC dc) override {
    PaintStateImages(*this, dc, state_, {normal_image_, hot_image_, focused_image_, disabled_image_});
  }

  void SetNormalImage(const wchar_t* d) { SetImage(normal_image_, d); }
  void SetHotImage(const wchar_t* d) { SetImage(hot_image_, d); }
  void SetFocusedImage(const wchar_t* d) { SetImage(focused_image_, d); }
  void SetDisabledImage(const wchar_t* d) { SetImage(disabled_image_, d); }
  void SetNativeBkColor(DWORD color) { native_bk_color_ = color; }
  DWORD GetNativeBkColor() const { return native_bk_color_; }
  UINT GetState() const { return state_; }

 protected:
  // Opens the field's native window; none is kept when it cannot be made.
  virtual void OpenField() { this->OpenOverlay(); }
  // A press opened the window, or reached the open one; by default neither
  // does more.
  virtual void PressNewField(const ControlEventUI&) {}
  virtual void PressOpenField(const ControlEventUI&) {}
  // The mouse entered the field; true when the event goes no further.
  virtual bool EnterField(const ControlEventUI& event) = 0;

  // Taking the focus opens the window unless it is open, and repaints.
  void FocusOverlay() override {
    if (this->window_ == nullptr) OpenField();
    this->Invalidate();
  }
  // A press on the focused field opens its window.
  void PressOverlay(const ControlEventUI& event) override {
    if (this->IsFocused() && this->window_ == nullptr) {
      OpenField();
      if (this->window_ != nullptr) PressNewField(event);
    } else if (this->window_ != nullptr) {
      PressOpenField(event);
    }
  }
  bool HoverOverlay(const ControlEventUI& event) override {
    if (event.Type == UIEVENT_MOUSEENTER) return EnterField(event);
    if (this->IsEnabled()) {
      state_ &= ~UISTATE_HOT;
      this->Invalidate();
    }
    return true;
  }

  UINT state_ = 0;

 private:
  void DropFocusWhenHidden() {
    if (!this->IsVisible() && this->window_ != nullptr && this->manager_ != nullptr) this->manager_->SetFocus(nullptr);
  }
  void SetImage(CUiString& image, const wchar_t* d) {
    image = d;
    this->Invalidate();
  }

  CUiString normal_image_;
  CUiString hot_image_;
  CUiString focused_image_;
  CUiString disabled_image_;
  DWORD native_bk_color_ = 0xFFFFFFFF;
};

// A picker (date-time, IP address) laid over a label while it has the
// focus: a press opens it or brings an open one up to date, and hovering
// changes nothing.
template <class Wnd>
class CPickerOverlayUI : public CNativeOverlayUI<Wnd> {
 protected:
  using CNativeOverlayUI<Wnd>::CNativeOverlayUI;

  // With the focus and no window open, a press opens one; an open one is
  // brought up to date; either is then shown.
  void PressOverlay(const ControlEventUI&) override {
    if (this->IsFocused() && this->window_ == nullptr) {
      this->OpenOverlay();
    } else if (this->window_ != nullptr) {
      this->window_->Init(static_cast<typename Wnd::OwnerType*>(this));
    }
    if (this->window_ != nullptr) this->window_->Show(true, true);
  }
  bool HoverOverlay(const ControlEventUI&) override { return true; }
};

template <class Wnd>
void CNativeOverlayUI<Wnd>::HandleEvent(ControlEventUI& event) {
  if (HandleOverlayEvent(*this, event, window_ != nullptr, text_cursor_)) return;
  switch (event.Type) {
    case UIEVENT_SETFOCUS:
      if (!IsEnabled()) break;
      FocusOverlay();
      return;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_RBUTTONDOWN:
    case UIEVENT_DBLCLICK:
      if (!IsEnabled()) return;
      if (manager_ != nullptr) manager_->ReleaseMouseCapture();
      PressOverlay(event);
      return;
    case UIEVENT_MOUSEENTER:
    case UIEVENT_MOUSELEAVE:
      if (HoverOverlay(event)) return;
      break;
    default:
      break;
  }
  CLabelUI::HandleEvent(event);
}

}  // namespace SkinUI
