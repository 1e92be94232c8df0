#include "ui_toolkit/core/dpi_helper.h"

#include <algorithm>
#include <climits>

#include "base/newer_windows_api.h"

namespace SkinUI {

int CDpiHelperUI::GetDpi() const { return ::MulDiv(scale_, 96, 100); }

namespace {

// |n| × |mul| / |div| rounded as MulDiv rounds (half away from zero), in 64
// bits; the caller saturates. |div| is positive.
long long MulDivWide(long long n, long long mul, long long div) {
  const long long product = n * mul;
  return (product >= 0 ? product + div / 2 : product - div / 2) / div;
}

int Saturated(long long n) { return static_cast<int>(std::clamp<long long>(n, INT_MIN, INT_MAX)); }

// The minimum rule of Scale: a non-zero value never scales to 0.
long long KeepNonZero(long long n, long long scaled) {
  if (scaled == 0 && n > 0) return 1;
  if (scaled == 0 && n < 0) return -1;
  return scaled;
}

}  // namespace

int CDpiHelperUI::Scale(int n) const {
  // Rounded as MulDiv rounds, but a product beyond the int range saturates
  // (MulDiv answers -1 there, which turns a huge size into a negative one).
  return Saturated(KeepNonZero(n, MulDivWide(n, scale_, 100)));
}

void CDpiHelperUI::ScaleRect(RECT* rect) const {
  if (rect == nullptr) return;
  // The size is taken and scaled in 64 bits: a skin's rectangle can span more
  // than the int range (a width from INT_MIN to INT_MAX), and the far edge
  // saturates like a single value instead of wrapping round to the other side.
  const long long width = static_cast<long long>(rect->right) - rect->left;
  const long long height = static_cast<long long>(rect->bottom) - rect->top;
  const int left = Scale(rect->left);
  const int top = Scale(rect->top);
  rect->left = left;
  rect->top = top;
  rect->right = Saturated(left + KeepNonZero(width, MulDivWide(width, scale_, 100)));
  rect->bottom = Saturated(top + KeepNonZero(height, MulDivWide(height, scale_, 100)));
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

int CDpiHelperUI::Unscale(int n) const {
  // Below 100 % unscaling enlarges, and MulDiv's -1 for a result beyond the
  // int range would turn a huge size negative: saturate as Scale does.
  return scale_ <= 0 ? n : Saturated(MulDivWide(n, 100, scale_));
}

void CDpiHelperUI::UnscaleRect(RECT* rect) const {
  if (rect == nullptr) return;
  const long long width = static_cast<long long>(rect->right) - rect->left;
  const long long height = static_cast<long long>(rect->bottom) - rect->top;
  const int left = Unscale(rect->left);
  const int top = Unscale(rect->top);
  rect->left = left;
  rect->top = top;
  rect->right = scale_ <= 0 ? Saturated(left + width) : Saturated(left + MulDivWide(width, 100, scale_));
  rect->bottom = scale_ <= 0 ? Saturated(top + height) : Saturated(top + MulDivWide(height, 100, scale_));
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
