// The round loops of the toolkit benches: each figure is the median of a
// number of timed rounds, so that one slow round (a page fault, Wine's
// server busy elsewhere) does not become the figure.
#pragma once

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "ui_toolkit/core/paint_manager.h"
#include "ui_toolkit/core/tests/skin_window.h"

namespace bench {

inline double NowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The median time of `rounds` calls of `round`; whatever `prepare` does
// before each is not timed.
template <typename Prepare, typename Round>
double MedianMs(int rounds, Prepare prepare, Round round) {
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    prepare();
    const double start = NowMs();
    round();
    times.push_back(NowMs() - start);
  }
  return Median(times);
}

template <typename Round>
double MedianMs(int rounds, Round round) {
  return MedianMs(rounds, [] {}, round);
}

// A full repaint of the window: all of it invalidated (not timed), then painted.
inline double RepaintMs(SkinUI::testing::SkinWindow& w, int rounds) {
  return MedianMs(rounds, [&] { w.GetPaintManager().InvalidateAll(); }, [&] { ::UpdateWindow(w.Hwnd()); });
}

// The yardstick: `draw` paints a width x height area with plain GDI calls
// into an off-screen bitmap, which then goes to the window in one BitBlt, as
// the toolkit's double buffering does; no toolkit code runs.
template <typename Draw>
double GdiYardstickMs(HWND hwnd, int width, int height, int rounds, Draw draw) {
  const HDC screen = ::GetDC(hwnd);
  const HDC mem = ::CreateCompatibleDC(screen);
  const HBITMAP bitmap = ::CreateCompatibleBitmap(screen, width, height);
  const HGDIOBJ old = ::SelectObject(mem, bitmap);
  const double ms = MedianMs(rounds, [&] {
    draw(mem);
    ::BitBlt(screen, 0, 0, width, height, mem, 0, 0, SRCCOPY);
  });
  ::SelectObject(mem, old);
  ::DeleteObject(bitmap);
  ::DeleteDC(mem);
  ::ReleaseDC(hwnd, screen);
  return ms;
}

}  // namespace bench
