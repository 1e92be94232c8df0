#include "ui_toolkit/core/dpi_helper.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace SkinUI {
namespace {

CDpiHelperUI AtScale(int scale) {
  CDpiHelperUI dpi;
  dpi.SetScaleFromDpi(::MulDiv(scale, 96, 100));
  EXPECT_EQ(scale, dpi.GetScale());
  return dpi;
}

TEST(DpiHelperTest, ScaleNeverCollapsesNonZeroValues) {
  struct Case {
    int scale, in, out;
  } cases[] = {
      {150, 1, 2}, {150, 0, 0}, {150, -1, -2}, {150, 10, 15}, {25, 1, 1},
      {25, -1, -1}, {25, 3, 1}, {100, 7, 7}, {200, -3, -6}, {125, 4, 5},
  };
  for (const Case& c : cases) EXPECT_EQ(c.out, AtScale(c.scale).Scale(c.in)) << c.scale << " " << c.in;
}

TEST(DpiHelperTest, RectanglesScaleTheirSizeOnTheirOwn) {
  RECT r{0, 0, 1, 1};
  AtScale(125).ScaleRect(&r);
  EXPECT_EQ((RECT{0, 0, 1, 1}).right, r.right);
  EXPECT_EQ(1, r.bottom);
  const RECT s = AtScale(150).ScaledRect(RECT{10, 10, 20, 30});
  EXPECT_EQ(15, s.left);
  EXPECT_EQ(15, s.top);
  EXPECT_EQ(30, s.right);
  EXPECT_EQ(45, s.bottom);
  RECT u = s;
  AtScale(150).UnscaleRect(&u);
  EXPECT_EQ(10, u.left);
  EXPECT_EQ(20, u.right);
  EXPECT_EQ(30, u.bottom);
  const SIZE z = AtScale(150).ScaledSize(SIZE{16, 1});
  EXPECT_EQ(24, z.cx);
  EXPECT_EQ(2, z.cy);
}

// Skin numbers near the ends of the int range: each edge saturates as a
// single value does, and a rectangle never turns inside out or wraps round.
TEST(DpiHelperTest, HugeRectanglesSaturateInsteadOfWrapping) {
  struct Case {
    int scale;
    RECT in, scaled, unscaled;
  } const cases[] = {
      {150, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
       {-1431655765, -1431655765, 1431655765, 1431655765}},
      {150, {0, 0, INT_MAX, INT_MAX}, {0, 0, INT_MAX, INT_MAX}, {0, 0, 1431655765, 1431655765}},
      {150, {INT_MAX - 10, 5, INT_MAX, 25}, {INT_MAX, 8, INT_MAX, 38}, {1431655758, 3, 1431655765, 16}},
      {150, {INT_MIN, -30, INT_MIN + 10, -10}, {INT_MIN, -45, INT_MIN + 15, -15}, {-1431655765, -20, -1431655758, -7}},
      {150, {-100, -100, 100, 100}, {-150, -150, 150, 150}, {-67, -67, 66, 66}},
      {150, {1000000000, 0, 2000000000, 1}, {1500000000, 0, INT_MAX, 2}, {666666667, 0, 1333333334, 1}},
      {50, {INT_MIN, 0, INT_MAX, 1}, {-1073741824, 0, 1073741824, 1}, {INT_MIN, 0, INT_MAX, 2}},
      {50, {1500000000, -1500000000, 1600000000, 1500000000}, {750000000, -750000000, 800000000, 750000000},
       {INT_MAX, INT_MIN, INT_MAX, INT_MAX}},
      {200, {INT_MAX, INT_MAX, INT_MAX, INT_MAX}, {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
       {1073741824, 1073741824, 1073741824, 1073741824}},
      {100, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
       {INT_MIN, INT_MIN, INT_MAX, INT_MAX}},
  };
  auto text = [](const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
  };
  for (const Case& c : cases) {
    const CDpiHelperUI dpi = AtScale(c.scale);
    EXPECT_EQ(text(c.scaled), text(dpi.ScaledRect(c.in))) << "scaling " << text(c.in) << " at " << c.scale;
    RECT unscaled = c.in;
    dpi.UnscaleRect(&unscaled);
    EXPECT_EQ(text(c.unscaled), text(unscaled)) << "unscaling " << text(c.in) << " at " << c.scale;
  }
  // Single values at the ends of the range, both ways.
  EXPECT_EQ(INT_MAX, AtScale(50).Unscale(INT_MAX));
  EXPECT_EQ(INT_MIN, AtScale(50).Unscale(INT_MIN));
  EXPECT_EQ(INT_MIN, AtScale(150).Scale(INT_MIN));
  EXPECT_EQ(INT_MAX, AtScale(150).Scale(INT_MAX));
}

TEST(DpiHelperTest, ScaleFromDpi) {
  CDpiHelperUI dpi;
  EXPECT_EQ(100, dpi.GetScale());
  EXPECT_EQ(96, dpi.GetDpi());
  EXPECT_EQ(150, dpi.SetScaleFromDpi(144));
  EXPECT_EQ(144, dpi.GetDpi());
  EXPECT_EQ(10, dpi.Unscale(15));
  // A nonsensical DPI would make every later division by the scale fail.
  EXPECT_EQ(100, dpi.SetScaleFromDpi(0));
  EXPECT_EQ(15, dpi.Unscale(15));
}

}  // namespace
}  // namespace SkinUI
