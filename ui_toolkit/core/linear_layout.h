// Lines children up along one axis: fixed sizes are kept (within their
// limits), the rest share what remains, the cross axis follows the fixed size
// or fills; an optional separator band on the far or near edge lets the user
// resize the layout itself. The vertical and the horizontal layout are this
// one algorithm over their own axis.
#pragma once

#include "ui_toolkit/core/container.h"

namespace SkinUI {

enum class LayoutAxis { kHorizontal, kVertical };

template <LayoutAxis kAxis>
class CLinearLayoutUI : public CContainerUI {
 public:
  UINT GetControlFlags() const override;
  void SetPos(RECT rc, bool invalidate = true) override;
  void HandleEvent(ControlEventUI& event) override;
  void SetAttribute(const wchar_t* name, const wchar_t* value) override;
  void PaintAfterChildren(HDC dc, const RECT& paint) override;

  void SetSepImmMode(bool immediate);
  bool IsSepImmMode() const { return immediate_; }
  RECT GetSeparatorRect(bool use_new_pos) const;

 protected:
  CLinearLayoutUI() = default;

  // The band's thickness: positive at the far edge, negative at the near one.
  int sep_size_ = 0;

 private:
  UINT button_state_ = 0;
  POINT last_mouse_{};
  RECT new_pos_{};
  bool immediate_ = false;
};

extern template class CLinearLayoutUI<LayoutAxis::kHorizontal>;
extern template class CLinearLayoutUI<LayoutAxis::kVertical>;

}  // namespace SkinUI
