// The list's scrolling band of rows: every row is as wide as the header's
// columns together, and the body drags header and columns along when it
// scrolls sideways; a plain list whose first row has a fixed width has its
// rows laid out in lines of cells instead. Created by the list only.
//
// A list may hold a great many rows, so a scroll must not cost a walk over
// all of them: the rows follow one offset that a scroll moves (each catches up
// when its position is read), and painting and hit testing find the rows in
// view by a search over where the last layout put them.
#pragma once

#include <vector>

#include "ui_toolkit/core/vertical_layout.h"

namespace SkinUI {

class CListUI;

class CListBodyUI : public CVerticalLayoutUI {
 public:
  explicit CListBodyUI(CListUI* owner);
  ~CListBodyUI() override;

  void SetPos(RECT rc, bool invalidate = true) override;
  bool Add(CControlUI* control) override;
  bool AddAt(CControlUI* control, int index) override;
  bool Remove(CControlUI* control) override;
  void RemoveAll() override;
  bool SetItemIndex(CControlUI* control, int index) override;
  void SetScrollPos(SIZE pos, bool notify = true) override;
  int GetScrollStepSize() const override;
  void HandleEvent(ControlEventUI& event) override;

 protected:
  ChildRange ChildrenInBand(int top, int bottom) const override;
  void ShiftChildren(int dx, int dy) override;

 private:
  // Where the last layout put one row, vertically, less the offset of then.
  struct PlacedRow {
    int index;
    int top;
    int bottom;
  };
  // True while the rows are as the last layout left them and lie in order.
  bool PlacesHold() const;

  CListUI* owner_;
  SIZE shift_{};
  std::vector<PlacedRow> placed_;
  bool places_valid_ = false;
};

}  // namespace SkinUI
