// A header column of the extended list: the list header column with an
// optional check box that checks every row, and the column's edit mode (its
// cells open the list's in-place edit or combo).
#pragma once

#include "ui_toolkit/controls/list_check_box.h"
#include "ui_toolkit/controls/list_header.h"

namespace SkinUI {

class CListContainerHeaderItemUI : public CListHeaderItemUI, public ListCheckBoxHolder {
 public:
  CListContainerHeaderItemUI() = default;

  const wchar_t* GetClassName() const override;
  void* QueryInterfaceByName(const wchar_t* name) override;
  void HandleEvent(ControlEventUI& event) override;
  void SetAttribute(const wchar_t* name, const wchar_t* value) override;
  void PaintStateImage(HDC dc) override;
  void PaintText(HDC dc) override;

  RECT GetCheckBoxRect() const;
  void SetCheck(bool check);

  bool IsEditable() const { return editable_; }
  void SetEditable(bool on) { editable_ = on; }
  bool IsComboable() const { return comboable_; }
  void SetComboable(bool on) { comboable_ = on; }
  bool IsCheckable() const { return checkable_; }
  void SetCheckable(bool on) { checkable_ = on; }

 protected:
  const wchar_t* ClickNotification() const override { return L"listheaderclick"; }

 private:
  void HandleCheckBoxEvent(ControlEventUI& event);

  bool editable_ = false;
  bool comboable_ = false;
  bool checkable_ = false;
};

}  // namespace SkinUI
