// A row of the extended list: one text per column, clickable links, and one
// check box shared by every checkable column. A click on a cell asks the
// owner list to open its in-place editor there.
#pragma once

#include "ui_toolkit/controls/list_check_box.h"
#include "ui_toolkit/controls/list_elements.h"

namespace SkinUI {

class CListExUI;

class CListTextExtElementUI : public CListLinkRowUI, public ListCheckBoxHolder {
 public:
  CListTextExtElementUI() = default;

  const wchar_t* GetClassName() const override;
  void* QueryInterfaceByName(const wchar_t* name) override;
  void HandleEvent(ControlEventUI& event) override;
  void SetAttribute(const wchar_t* name, const wchar_t* value) override;
  SIZE MeasureSize(SIZE available) override;
  bool PaintContent(HDC dc, const RECT& paint, CControlUI* stop) override;
  void PaintStateImage(HDC dc) override;
  void PaintText(HDC) override {}
  void SetOwner(CControlUI* owner) override;
  void DrawItemText(HDC dc, const RECT& rc) override;

  void SetColumnText(int column, const wchar_t* text);
  // Null when the column has no text.
  const wchar_t* GetColumnText(int column) const;
  // The first column whose cell (less the text padding) holds |pt|, else -1.
  int GetColumnAtPoint(POINT pt) const;
  // The column's cell over this row, 1 pixel in on each side, relative to the
  // owner list's top-left corner.
  RECT GetCellEditRect(int column) const;
  RECT GetCheckBoxRect() const;
  void SetCheck(bool check);

 private:
  // The owner when it is an extended list, else null.
  CListExUI* ExtendedOwner() const;
  bool AnyColumnCheckable() const;
  void HandleCheckBoxEvent(ControlEventUI& event);

  CListUI* owner_list_ = nullptr;
};

}  // namespace SkinUI
