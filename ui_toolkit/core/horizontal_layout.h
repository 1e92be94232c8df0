// Places children from left to right, with an optional separator band on the
// right or left edge that lets the user resize the layout's width.
#pragma once

#include "ui_toolkit/core/linear_layout.h"

namespace SkinUI {

class CHorizontalLayoutUI : public CLinearLayoutUI<LayoutAxis::kHorizontal> {
 public:
  CHorizontalLayoutUI() = default;

  const wchar_t* GetClassName() const override;
  void* QueryInterfaceByName(const wchar_t* name) override;

  void SetSepWidth(int width) { sep_size_ = width; }
  int GetSepWidth() const { return sep_size_; }
};

}  // namespace SkinUI
