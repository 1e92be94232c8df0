#include "ui_toolkit/core/dpi_helper.h"

#include <algorithm>
#include <climits>

#include "base/newer_windows_api.h"

namespace SkinUI {

int CDpiHelperUI::GetDpi() const { return ::MulDiv(scale_, 96, 100); }

int CDpiHelperUI::Scale(int n) const {
  // Rounded as MulDiv rounds, but a product beyond the int range saturates
  // (MulDiv answers -1 there, which turns a huge size into a negative one).
  const long long product = static_cast<long long>(n) * scale_;
  const long long rounded = (product >= 0 ? product + 50 : product - 50) / 100;
  const int scaled = static_cast<int>(std::clamp<long long>(rounded, INT_MIN, INT_MAX));
  if (scaled == 0 && n > 0) return 1;
  if (scaled == 0 && n < 0) return -1;
  return scaled;
}

void CDpiHelperUI::ScaleRect(RECT* rect) const {
  if (rect == nullptr) return;
  const int width = rect->right - rect->left;
  const int height = rect->bottom - rect->top;
  rect->left = Scale(rect->left);
  rect->top = Scale(rect->top);
  rect->right = rect->left + Scale(width);
  rect->bottom = rect->top + Scale(height);
}

RECT CDpiHelperUI::ScaledRect(RECT rect) const {
  ScaleRect(&rect);
  return rect;
}

void CDpiHelperUI::ScaleSize(SIZE* size) const {
  if (size == nullptr) return;
  size->cx = Scale(size->cx);
  size->cy = Scale(size->cy);
}

void CDpiHelperUI::ScaleSize(POINT* point) const {
  if (point == nullptr) return;
  point->x = Scale(point->x);
  point->y = Scale(point->y);
}

SIZE CDpiHelperUI::ScaledSize(SIZE size) const {
  ScaleSize(&size);
  return size;
}

POINT CDpiHelperUI::ScaledSize(POINT point) const {
  ScaleSize(&point);
  return point;
}

int CDpiHelperUI::Unscale(int n) const { return scale_ == 0 ? n : ::MulDiv(n, 100, scale_); }

void CDpiHelperUI::UnscaleRect(RECT* rect) const {
  if (rect == nullptr) return;
  const int width = rect->right - rect->left;
  const int height = rect->bottom - rect->top;
  rect->left = Unscale(rect->left);
  rect->top = Unscale(rect->top);
  rect->right = rect->left + Unscale(width);
  rect->bottom = rect->top + Unscale(height);
}

int CDpiHelperUI::SetScaleFromDpi(int dpi) {
  const int scale = ::MulDiv(dpi, 100, 96);
  // A zero or negative scale would make every size vanish and Unscale divide by 0.
  scale_ = scale > 0 ? scale : 100;
  chosen_ = true;
  return scale_;
}

int CDpiHelperUI::SetScaleFromWindow(HWND window) {
  if (chosen_) return scale_;
  const int scale = ::MulDiv(static_cast<int>(base::DpiOfWindow(window)), 100, 96);
  scale_ = scale > 0 ? scale : 100;
  return scale_;
}

}  // namespace SkinUI
