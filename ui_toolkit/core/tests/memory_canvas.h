// Test support for drawing without a window: GDI+ started for the whole test
// program, and a memory device context over a top-down 32-bit bitmap whose
// pixels the test reads straight back.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "ui_toolkit/core/draw_engine.h"
#include "ui_toolkit/core/gdiplus_include.h"

namespace SkinUI::testing {

class GdiplusEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&token_, &input, nullptr);
  }
  void TearDown() override { Gdiplus::GdiplusShutdown(token_); }

 private:
  ULONG_PTR token_ = 0;
};
// One registration per program, whichever test files include this.
inline const auto* const kGdiplus = ::testing::AddGlobalTestEnvironment(new GdiplusEnvironment);

class MemoryCanvas {
 public:
  // Every pixel starts as |fill| (0xAARRGGBB).
  MemoryCanvas(int width, int height, uint32_t fill) : width_(width), height_(height) {
    dc_ = ::CreateCompatibleDC(nullptr);
    bitmap_ = CUiDrawEngine::CreateArgb32Bitmap(dc_, width, -height, &bits_);
    old_ = ::SelectObject(dc_, bitmap_);
    for (int i = 0; i < width * height; ++i) std::memcpy(bits_ + i * 4, &fill, 4);
  }
  ~MemoryCanvas() {
    ::SelectObject(dc_, old_);
    ::DeleteObject(bitmap_);
    ::DeleteDC(dc_);
  }
  MemoryCanvas(const MemoryCanvas&) = delete;
  MemoryCanvas& operator=(const MemoryCanvas&) = delete;

  HDC dc() const { return dc_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // The pixel as 0xAARRGGBB, once GDI has finished drawing.
  uint32_t Pixel(int x, int y) const {
    ::GdiFlush();
    uint32_t v;
    std::memcpy(&v, bits_ + (static_cast<size_t>(y) * width_ + x) * 4, 4);
    return v;
  }
  void SetPixel(int x, int y, uint32_t argb) {
    std::memcpy(bits_ + (static_cast<size_t>(y) * width_ + x) * 4, &argb, 4);
  }
  std::vector<uint32_t> Pixels() const {
    ::GdiFlush();
    std::vector<uint32_t> out(static_cast<size_t>(width_) * height_);
    std::memcpy(out.data(), bits_, out.size() * 4);
    return out;
  }

 private:
  int width_, height_;
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
  BYTE* bits_ = nullptr;
};

}  // namespace SkinUI::testing
