// Stacks children from top to bottom, with an optional separator band on the
// bottom or top edge that lets the user resize the layout's height.
#pragma once

#include "ui_toolkit/core/linear_layout.h"

namespace SkinUI {

class CVerticalLayoutUI : public CLinearLayoutUI<LayoutAxis::kVertical> {
 public:
  CVerticalLayoutUI() = default;

  const wchar_t* GetClassName() const override;
  void* QueryInterfaceByName(const wchar_t* name) override;

  void SetSepHeight(int height) { sep_size_ = height; }
  int GetSepHeight() const { return sep_size_; }
};

}  // namespace SkinUI
