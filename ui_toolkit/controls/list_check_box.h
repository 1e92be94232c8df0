// The check box that an extended list's header column and its rows draw in
// their own rectangle: the seven state images, the box size and the state
// bits, with the attribute names both share.
#pragma once

#include <windows.h>

#include <functional>

#include "ui_toolkit/core/notify.h"
#include "ui_toolkit/core/ui_string.h"

namespace SkinUI {

class CControlUI;
class CPaintManagerUI;

class ListCheckBoxUI {
 public:
  // True when |name| is one of the check box attributes (and it was stored).
  bool SetAttribute(const wchar_t* name, const wchar_t* value);

  // Paints the box for |owner| into |box|; |focused| and |enabled| are the
  // owner's. Answers true when a state or normal image was drawn, which ends
  // the painting before the fore image.
  bool Paint(HDC dc, CControlUI* owner, const RECT& box, const RECT& paint, bool focused, bool enabled);

  // Follows press, hover and release of the box at |box| through one mouse
  // event; |on_click| runs when a press ends inside the box, before the press
  // state is cleared. |hover_unpressed| lights the box under a mouse that is
  // not pressing it. Answers whether the box's look may have changed.
  // Sets the mark and the selected state with it; true when it changed.
  bool SetChecked(bool check) {
    if (checked == check) return false;
    checked = check;
    if (check) {
      state |= UISTATE_SELECTED;
    } else {
      state &= ~UISTATE_SELECTED;
    }
    return true;
  }
  bool TrackMouse(const ControlEventUI& event, const RECT& box, bool hover_unpressed,
                  const std::function<void()>& on_click);

  // The box inside |item|: 6 pixels in from the left, centred vertically.
  RECT BoxIn(const RECT& item, int width, int height) const;

  UINT state = 0;
  bool checked = false;
  CUiString normal_image;
  CUiString hot_image;
  CUiString pushed_image;
  CUiString focused_image;
  CUiString disabled_image;
  CUiString selected_image;
  CUiString fore_image;
  int width = 0;
  int height = 0;
};

// A list part that carries a check box (the extended list's header column
// and its text row): the box's mark, size and images as the part's own.
class ListCheckBoxHolder {
 public:
  bool GetCheck() const { return box_.checked; }
  UINT GetCheckBoxState() const { return box_.state; }
  int GetCheckBoxWidth() const { return box_.width; }
  int GetCheckBoxHeight() const { return box_.height; }
  void SetCheckBoxWidth(int width) { if (width >= 0) box_.width = width; }
  void SetCheckBoxHeight(int height) { if (height >= 0) box_.height = height; }
  void SetCheckBoxNormalImage(const wchar_t* image) { box_.normal_image = image; }
  void SetCheckBoxHotImage(const wchar_t* image) { box_.hot_image = image; }
  void SetCheckBoxPushedImage(const wchar_t* image) { box_.pushed_image = image; }
  void SetCheckBoxFocusedImage(const wchar_t* image) { box_.focused_image = image; }
  void SetCheckBoxDisabledImage(const wchar_t* image) { box_.disabled_image = image; }
  void SetCheckBoxSelectedImage(const wchar_t* image) { box_.selected_image = image; }
  void SetCheckBoxForeImage(const wchar_t* image) { box_.fore_image = image; }

 protected:
  ~ListCheckBoxHolder() = default;

  ListCheckBoxUI box_;
};

}  // namespace SkinUI
