// The rows of a list and of the other list owners: a label row, a row with a
// text per column (with clickable links), and a row that lays out arbitrary
// child controls. Each paints itself from its owner's drawing record by state
// and hands the events it does not use to its owner.
#pragma once

#include "ui_toolkit/controls/list.h"
#include "ui_toolkit/core/horizontal_layout.h"

namespace SkinUI {

// A row that takes no mouse input hands its mouse events to |owner| or, with
// none, to |fallback| (its base's handling); true when the event went there.
template <class Fallback>
bool ForwardMouseOfMouselessRow(const CControlUI& row, IListOwnerUI* owner, ControlEventUI& event,
                                Fallback&& fallback) {
  if (row.IsMouseEnabled() || !IsMouseEvent(event.Type)) return false;
  if (owner != nullptr) {
    owner->HandleOwnerEvent(event);
  } else {
    fallback();
  }
  return true;
}

// What every kind of row shares, whether it is a plain control or a layout
// of child controls (|Base|): its place in its owner, the selection, the hot
// state, activation, and the pointer handling of a selectable row.
template <class Base>
class CListRowUI : public Base, public IListItemUI {
 public:
  UINT GetControlFlags() const override;
  bool Activate() override;
  void SetVisible(bool visible = true) override;
  void SetEnabled(bool enabled = true) override;

  int GetIndex() const override { return index_; }
  void SetIndex(int index) override { index_ = index; }
  IListOwnerUI* GetOwner() override { return owner_; }
  void SetOwner(CControlUI* owner) override;
  bool IsSelected() const override { return selected_; }
  bool Select(bool select = true) override;
  bool SetSelectedFlag(bool select) override;
  bool IsExpanded() const override { return false; }
  bool Expand(bool) override { return false; }

  bool IsHot() const { return (state_ & UISTATE_HOT) != 0; }
  void InvalidateListItem();

 protected:
  // A double click or Return activates an enabled row; true when it did.
  bool ActivateByEvent(const ControlEventUI& event);
  // Presses select the row (with Ctrl or Shift held, add it to the owner's
  // selection; a right press only where the owner selects by it), a release
  // is "itemclick", entering and leaving light the row. True when the event
  // was one of these and goes no further.
  bool HandlePointerEvent(const ControlEventUI& event);
  // The event goes to the owner or, with none, to the plain control's
  // handling.
  void HandToOwner(ControlEventUI& event);

  int index_ = -1;
  bool selected_ = false;
  UINT state_ = 0;
  IListOwnerUI* owner_ = nullptr;
};

extern template class CListRowUI<CControlUI>;
extern template class CListRowUI<CHorizontalLayoutUI>;

class CListElementUI : public CListRowUI<CControlUI> {
 public:
  CListElementUI() = default;

  const wchar_t* GetClassName() const override;
  void* QueryInterfaceByName(const wchar_t* name) override;
  void HandleEvent(ControlEventUI& event) override;
  void SetAttribute(const wchar_t* name, const wchar_t* value) override;

  void DrawItemBk(HDC dc, const RECT& rc);
};

class CListLabelElementUI : public CListElementUI {
 public:
  CListLabelElementUI() = default;

  const wchar_t* GetClassName() const override;
  void* QueryInterfaceByName(const wchar_t* name) override;
  void HandleEvent(ControlEventUI& event) override;
  SIZE MeasureSize(SIZE available) override;
  bool PaintContent(HDC dc, const RECT& paint, CControlUI* stop) override;
  void DrawItemText(HDC dc, const RECT& rc) override;

 protected:
  // The label's own handling (selection, click, hot state).
  void HandleLabelEvent(ControlEventUI& event);
};

// A row with a text per column that may hold links (the list's text row and
// the extended list's row): the column texts it owns, and its links as last
// drawn, which show the hand cursor and send "link" when one is clicked.
class CListLinkRowUI : public CListLabelElementUI {
 public:
  static constexpr int kMaxLinks = 8;

  ~CListLinkRowUI() override;

  UINT GetControlFlags() const override;
  int GetLinkCount() const { return link_count_; }
  RECT GetLinkRect(int i) const { return links_[i]; }
  const CUiString& GetLinkText(int i) const { return link_texts_[i]; }
  int GetHoveredLink() const { return hovered_link_; }

 protected:
  // A row that takes no mouse input hands mouse events to |list| (or, with
  // none, to the label's own forwarding); otherwise the links take theirs:
  // the hand cursor over one, "link" when the mouse is released on one, and
  // the hovered one tracked for the next paint. True when the event goes no
  // further.
  bool HandleRowLinkEvent(ControlEventUI& event, IListUI* list);
  // A paint of the cells starts: no link is known yet.
  void BeginCells() { link_count_ = 0; }
  // Draws one cell's text, as HTML (collecting its links) or plain.
  void DrawCell(HDC dc, RECT cell, const CUiString& text, DWORD color, bool html, int font, UINT style);
  // The paint is over: links beyond those drawn this time are forgotten.
  void EndCells();

  CUiPtrArray texts_;  // a CUiString* (or null) per column, owned

 private:
  int link_count_ = 0;
  RECT links_[kMaxLinks]{};
  CUiString link_texts_[kMaxLinks];
  int hovered_link_ = -1;
};

class CListTextElementUI : public CListLinkRowUI {
 public:
  CListTextElementUI() = default;

  const wchar_t* GetClassName() const override;
  void* QueryInterfaceByName(const wchar_t* name) override;
  void HandleEvent(ControlEventUI& event) override;
  SIZE MeasureSize(SIZE available) override;
  void SetOwner(CControlUI* owner) override;
  void DrawItemText(HDC dc, const RECT& rc) override;

  // Null when the column has no text.
  const wchar_t* GetColumnText(int column);
  DWORD GetColumnTextColor(int column);
  void SetColumnText(int column, const wchar_t* text);
  void SetColumnTextColor(int column, DWORD color);

 private:
  IListUI* owner_list_ = nullptr;
  CUiPtrArray colors_;
  CUiString resource_text_;
};

class CListContainerElementUI : public CListRowUI<CHorizontalLayoutUI> {
 public:
  CListContainerElementUI() = default;

  const wchar_t* GetClassName() const override;
  void* QueryInterfaceByName(const wchar_t* name) override;
  void SetPos(RECT rc, bool invalidate = true) override;
  void HandleEvent(ControlEventUI& event) override;
  void SetAttribute(const wchar_t* name, const wchar_t* value) override;
  bool PaintContent(HDC dc, const RECT& paint, CControlUI* stop) override;
  virtual void DrawItemBk(HDC dc, const RECT& rc);
  void DrawItemText(HDC dc, const RECT& rc) override;
};

}  // namespace SkinUI
