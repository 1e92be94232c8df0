// Figures of the list control under Wine with 100,000 rows: adding the rows
// and the first layout and paint, a repaint of one page, scrolling by one
// page (scroll and paint), and select-all; and scrolling by one page of a
// grid list of 100,000 fixed-width rows, three to a line. The
// yardstick, measured in the same run, is one page of the same rows drawn
// with plain GDI calls (a fill and a DrawTextW per row), no toolkit involved.
#include <windows.h>

#include <cstdio>
#include <string>

#include "bench/ui_toolkit/bench_rounds.h"
#include "ui_toolkit/controls/list.h"
#include "ui_toolkit/controls/list_body.h"
#include "ui_toolkit/controls/list_elements.h"
#include "ui_toolkit/core/paint_manager.h"
#include "ui_toolkit/core/tests/skin_window.h"

using SkinUI::testing::SkinWindow;

namespace {

constexpr int kRows = 100000;
constexpr int kRowHeight = 20;

// One page of the rows with plain GDI calls: a fill and a DrawTextW per row.
double GdiPageMs(HWND hwnd, int rows_per_page, int rounds) {
  return bench::GdiYardstickMs(hwnd, 400, 600, rounds, [&](HDC mem) {
    for (int r = 0; r < rows_per_page; ++r) {
      RECT rc{0, r * kRowHeight, 400, (r + 1) * kRowHeight};
      ::FillRect(mem, &rc, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
      ::SetBkMode(mem, TRANSPARENT);
      const std::wstring text = L"row " + std::to_wstring(r);
      ::DrawTextW(mem, text.c_str(), -1, &rc, DT_SINGLELINE | DT_VCENTER);
    }
  });
}

// Median time of |pages| page scrolls of |list|, each painted.
double PageScrollMs(SkinWindow& w, SkinUI::CListUI* list, int pages) {
  return bench::MedianMs(pages, [&] {
    list->Scroll(SkinUI::ScrollStep::kPageDown);
    ::UpdateWindow(w.Hwnd());
  });
}

// A grid list of kRows container rows of 100 x kRowHeight in a 400-pixel
// window: three to a line beside the bar. Its page scroll, or a negative
// figure when a row is not in its cell after the scroll.
double GridPageScrollMs() {
  SkinWindow w(L"<Window size=\"400,600\"><VerticalLayout><List name=\"grid\" header=\"hidden\" vscrollbar=\"true\""
               L" itembkcolor=\"#FFFFFFFF\" itemaltbk=\"true\"/></VerticalLayout></Window>");
  if (!w.Open()) return -1;
  auto* list = static_cast<SkinUI::CListUI*>(w.Find(L"grid"));
  if (list == nullptr) return -1;
  for (int i = 0; i < kRows; ++i) {
    auto* row = new SkinUI::CListContainerElementUI();
    row->SetFixedWidth(100);
    row->SetFixedHeight(kRowHeight);
    if (!list->Add(row)) return -1;
  }
  w.Paint();
  const double ms = PageScrollMs(w, list, 20);
  const int scroll = list->GetScrollPos().cy;
  if (scroll == 0) return -1;
  const RECT body = list->GetBody()->GetPos();
  for (int i : {0, 1, 2, 3 * (scroll / kRowHeight) + 2, kRows - 1}) {
    const RECT pos = list->GetItemAt(i)->GetPos();
    if (pos.left != body.left + 100 * (i % 3) || pos.top != body.top - scroll + kRowHeight * (i / 3)) return -1;
  }
  const POINT pt{body.left + 150, body.top + kRowHeight - scroll % kRowHeight + 1};
  if (w.GetPaintManager().FindControlAtPoint(pt) != list->GetItemAt(3 * (scroll / kRowHeight + 1) + 1)) return -1;
  return ms;
}

}  // namespace

int main() {
  SkinUI::CPaintManagerUI::SetInstance(::GetModuleHandleW(nullptr));
  SkinWindow w(L"<Window size=\"400,600\"><VerticalLayout><List name=\"list\" header=\"hidden\" multiselect=\"true\" vscrollbar=\"true\""
               L" itembkcolor=\"#FFFFFFFF\" itemaltbk=\"true\"/></VerticalLayout></Window>");
  if (!w.Open()) return 1;
  auto* list = static_cast<SkinUI::CListUI*>(w.Find(L"list"));
  if (list == nullptr) return 1;

  double start = bench::NowMs();
  for (int i = 0; i < kRows; ++i) {
    auto* row = new SkinUI::CListLabelElementUI();
    row->SetFixedHeight(kRowHeight);
    row->SetText((L"row " + std::to_wstring(i)).c_str());
    if (!list->Add(row)) return 1;
  }
  const double add_ms = bench::NowMs() - start;
  start = bench::NowMs();
  w.Paint();
  const double first_layout_ms = bench::NowMs() - start;

  const double repaint_ms = bench::RepaintMs(w, 30);

  const double page_ms = PageScrollMs(w, list, 20);
  if (list->GetScrollPos().cy == 0) return 1;

  start = bench::NowMs();
  list->SelectAll();
  const double select_all_ms = bench::NowMs() - start;
  if (list->GetSelectionCount() != kRows) return 1;

  const double grid_page_ms = GridPageScrollMs();
  if (grid_page_ms < 0) return 1;

  const double yardstick = GdiPageMs(w.Hwnd(), 600 / kRowHeight, 30);

  std::printf("ui_list: add 100,000 rows: %.1f ms; first layout and paint: %.1f ms\n", add_ms, first_layout_ms);
  std::printf("ui_list: repaint of one page (30 visible rows of 100,000): %.2f ms (aim < 16 ms)\n", repaint_ms);
  std::printf("ui_list: select all 100,000 rows: %.1f ms\n", select_all_ms);
  std::printf("ui_list: scroll by one page and paint: %.2f ms (aim < 16 ms)\n", page_ms);
  std::printf("ui_list: grid of 100,000 rows, three to a line: scroll by one page and paint: %.2f ms (aim < 16 ms)\n",
              grid_page_ms);
  std::printf("ui_list: yardstick, one page of 30 plain GDI fills and texts + one BitBlt: %.2f ms\n", yardstick);
  return 0;
}
