// A control that owns an ordered list of children: inner margins and the
// spacing and alignment that the layouts read, the rules for adding, removing
// and destroying children, clipped painting, hit testing over the children,
// and float children placed by their float position.
#pragma once

#include <memory>

#include "ui_toolkit/core/control.h"
#include "ui_toolkit/core/ui_ptr_array.h"

namespace SkinUI {

class CScrollBarUI;

// One step of the keys, the wheel or a bar's arrows and track. The steps
// across come in the same order as the steps down, so that Across maps one
// onto the other.
enum class ScrollStep {
  kLineUp,
  kLineDown,
  kPageUp,
  kPageDown,
  kHomeUp,
  kEndDown,
  kLineLeft,
  kLineRight,
  kPageLeft,
  kPageRight,
  kHomeLeft,
  kEndRight,
};

// The step across that matches a step down (a line up is a line left).
constexpr ScrollStep Across(ScrollStep down) {
  return static_cast<ScrollStep>(static_cast<int>(down) + static_cast<int>(ScrollStep::kLineLeft));
}

class IContainerUI {
 public:
  virtual CControlUI* GetItemAt(int index) const = 0;
  virtual int GetItemIndex(CControlUI* control) const = 0;
  virtual bool SetItemIndex(CControlUI* control, int index) = 0;
  virtual int GetCount() const = 0;
  virtual bool Add(CControlUI* control) = 0;
  virtual bool AddAt(CControlUI* control, int index) = 0;
  virtual bool Remove(CControlUI* control) = 0;
  virtual bool RemoveAt(int index) = 0;
  virtual void RemoveAll() = 0;

 protected:
  ~IContainerUI() = default;
};

class CContainerUI : public CControlUI, public IContainerUI {
 public:
  CContainerUI();
  ~CContainerUI() override;

  const wchar_t* GetClassName() const override;
  void* QueryInterfaceByName(const wchar_t* name) override;
  void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true) override;
  RECT GetClientPos() const override;
  void SetPos(RECT rc, bool invalidate = true) override;
  void MoveBy(SIZE delta, bool invalidate = true) override;
  void SetVisible(bool visible = true) override;
  void SetVisibleByParent(bool visible) override;
  void SetEnabled(bool enabled = true) override;
  void SetMouseEnabled(bool enabled = true) override;
  CControlUI* FindControl(FindControlProc proc, void* data, UINT flags) override;
  void HandleEvent(ControlEventUI& event) override;
  void SetAttribute(const wchar_t* name, const wchar_t* value) override;
  bool PaintContent(HDC dc, const RECT& paint, CControlUI* stop) override;

  // IContainerUI
  CControlUI* GetItemAt(int index) const override;
  int GetItemIndex(CControlUI* control) const override;
  bool SetItemIndex(CControlUI* control, int index) override;
  int GetCount() const override;
  bool Add(CControlUI* control) override;
  bool AddAt(CControlUI* control, int index) override;
  bool Remove(CControlUI* control) override;
  bool RemoveAt(int index) override;
  void RemoveAll() override;

  virtual RECT GetInset() const;
  virtual void SetInset(RECT rc);
  virtual int GetChildPadding() const;
  virtual void SetChildPadding(int padding);
  virtual UINT GetChildAlign() const;
  virtual void SetChildAlign(UINT align);
  virtual UINT GetChildVAlign() const;
  virtual void SetChildVAlign(UINT align);
  virtual bool IsAutoDestroy() const;
  virtual void SetAutoDestroy(bool on);
  virtual bool IsDelayedDestroy() const;
  virtual void SetDelayedDestroy(bool on);
  virtual bool IsMouseChildEnabled() const;
  virtual void SetMouseChildEnabled(bool on = true);
  virtual int FindSelectable(int index, bool forward = true) const;
  // Scrolling: positions and ranges come from the visible bars (0 otherwise).
  virtual SIZE GetScrollPos() const;
  virtual SIZE GetScrollRange() const;
  virtual void SetScrollPos(SIZE pos, bool notify = true);
  virtual void SetScrollStepSize(int size);
  virtual int GetScrollStepSize() const;
  // Takes one scroll step. Every step goes through here, so a container
  // whose scrolling is another's (a list's body, a text engine) hands them
  // all on in one place.
  virtual void Scroll(ScrollStep step);
  virtual void EnableScrollBar(bool vertical = true, bool horizontal = false);
  virtual CScrollBarUI* GetVerticalScrollBar() const;
  virtual CScrollBarUI* GetHorizontalScrollBar() const;
  virtual void SetFloatChildPos(int index);
  // Called by the layouts once the children are placed: shows, hides, sizes
  // and places the bars for the space the children need.
  virtual void ProcessScrollBar(RECT rc, int cx_required, int cy_required);
  bool IsFixedScrollbar() const { return fixed_scrollbar_; }
  void SetFixedScrollbar(bool fixed);
  void SetShowScrollbar(bool show);

 protected:
  // The position minus the scaled inset and the visible bars.
  RECT GetInnerRect() const;
  bool IsVerticalBarVisible() const;
  bool IsHorizontalBarVisible() const;
  // Keys and the wheel as scroll steps; true when consumed.
  bool HandleScrollEvent(ControlEventUI& event);
  void ApplyBarStyle(CScrollBarUI* bar, const wchar_t* style);
  bool PaintScrollBars(HDC dc, const RECT& paint, CControlUI* stop);
  void DestroyChild(CControlUI* control);
  // The children [first, last) that may meet the band from |top| to |bottom|
  // (window coordinates); a container that knows where its children lie
  // names fewer than all of them.
  struct ChildRange {
    int first;
    int last;
  };
  virtual ChildRange ChildrenInBand(int top, int bottom) const;
  // Moves the laid-out children by a scroll of (dx, dy).
  virtual void ShiftChildren(int dx, int dy);
  // The layouts' walk over their children when they place them: a hidden
  // child is passed over, a floating one keeps its place relative to this
  // container, and every other one goes to `place(index, child)` in order.
  template <typename Place>
  void PlaceChildren(Place&& place) {
    for (int i = 0; i < items_.GetSize(); ++i) {
      auto* child = static_cast<CControlUI*>(items_.GetAt(i));
      if (!child->IsVisible()) continue;
      if (child->IsFloat()) {
        SetFloatChildPos(i);
        continue;
      }
      place(i, child);
    }
  }
  // The children that take part in the flow: visible and not floating.
  template <typename Visit>
  void ForEachFlowChild(Visit&& visit) const {
    for (int i = 0; i < items_.GetSize(); ++i) {
      auto* child = static_cast<CControlUI*>(items_.GetAt(i));
      if (child->IsVisible() && !child->IsFloat()) visit(child);
    }
  }

  CUiPtrArray items_;
  RECT inset_{};
  int child_padding_ = 0;
  UINT child_align_ = 0;
  UINT child_valign_ = 0;
  bool auto_destroy_ = true;
  bool delayed_destroy_ = true;
  bool mouse_child_ = true;
  int scroll_step_size_ = 0;
  bool fixed_scrollbar_ = false;
  bool show_scrollbar_ = true;
  std::unique_ptr<CScrollBarUI> vertical_bar_;
  std::unique_ptr<CScrollBarUI> horizontal_bar_;
  CUiString vertical_bar_style_;
  CUiString horizontal_bar_style_;

 private:
  // How deep ProcessScrollBar's relayouts are nested: content whose needs
  // change with the bars must not relayout without end.
  int scroll_relayout_depth_ = 0;
};

}  // namespace SkinUI
