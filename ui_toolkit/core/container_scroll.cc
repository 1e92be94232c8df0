// A container's scrolling: its two bars, the scroll position they keep, the
// step operations, keys and wheel, and the bars' fit to the children's needs.
#include <algorithm>
#include <climits>
#include <optional>

#include "ui_toolkit/controls/scroll_bar.h"
#include "ui_toolkit/core/clamp.h"
#include "ui_toolkit/core/container.h"
#include "ui_toolkit/core/paint_manager.h"

namespace SkinUI {
namespace {

// How often ProcessScrollBar may relayout inside one layout pass.
constexpr int kMaxScrollRelayouts = 4;

}  // namespace

SIZE CContainerUI::GetScrollPos() const {
  SIZE pos{};
  if (IsVerticalBarVisible()) pos.cy = vertical_bar_->GetScrollPos();
  if (IsHorizontalBarVisible()) pos.cx = horizontal_bar_->GetScrollPos();
  return pos;
}

SIZE CContainerUI::GetScrollRange() const {
  SIZE range{};
  if (IsVerticalBarVisible()) range.cy = vertical_bar_->GetScrollRange();
  if (IsHorizontalBarVisible()) range.cx = horizontal_bar_->GetScrollRange();
  return range;
}

void CContainerUI::SetScrollPos(SIZE pos, bool notify) {
  int dx = 0;
  int dy = 0;
  if (IsVerticalBarVisible()) {
    const int old = vertical_bar_->GetScrollPos();
    vertical_bar_->SetScrollPos(pos.cy);
    dy = vertical_bar_->GetScrollPos() - old;
  }
  if (IsHorizontalBarVisible()) {
    const int old = horizontal_bar_->GetScrollPos();
    horizontal_bar_->SetScrollPos(pos.cx);
    dx = horizontal_bar_->GetScrollPos() - old;
  }
  if (dx == 0 && dy == 0) return;
  {
    CPaintManagerUI::InvalidateBatch batch(manager_);
    ShiftChildren(dx, dy);
    Invalidate();
  }
  if (vertical_bar_ && manager_ != nullptr && notify) {
    // A line size of 0 would divide by zero: one pixel is one line then.
    const int line = vertical_bar_->GetLineSize() > 0 ? vertical_bar_->GetLineSize() : 1;
    const long long lines = (static_cast<long long>(vertical_bar_->GetScrollPos()) + line) / line;
    manager_->SendNotify(this, L"scroll", static_cast<WPARAM>(lines), 0);
  }
}

void CContainerUI::ShiftChildren(int dx, int dy) {
  ForEachFlowChild([dx, dy](CControlUI* child) {
    RECT rc = child->GetPos();
    ::OffsetRect(&rc, -dx, -dy);
    child->SetPos(rc, true);
  });
}

void CContainerUI::SetScrollStepSize(int size) {
  if (size > 0) scroll_step_size_ = size;
}

int CContainerUI::GetScrollStepSize() const { return ScaleValue(scroll_step_size_); }

namespace {
int LineStep(const CContainerUI& container, CPaintManagerUI* manager) {
  const int step = container.GetScrollStepSize();
  if (step != 0) return step;
  return manager != nullptr ? manager->GetDefaultFontRecord()->tm.tmHeight + 8 : 8;
}

// The step down the wheel asks for: 0 up, 1 down; none for any other.
std::optional<ScrollStep> WheelStep(WORD direction) {
  if (direction == 0) return ScrollStep::kLineUp;
  if (direction == 1) return ScrollStep::kLineDown;
  return std::nullopt;
}

// The step down a key asks for; none for a key that does not scroll.
std::optional<ScrollStep> KeyStep(WPARAM key) {
  switch (key) {
    case VK_PRIOR: return ScrollStep::kPageUp;
    case VK_NEXT: return ScrollStep::kPageDown;
    case VK_HOME: return ScrollStep::kHomeUp;
    case VK_END: return ScrollStep::kEndDown;
    case VK_UP: return ScrollStep::kLineUp;
    case VK_DOWN: return ScrollStep::kLineDown;
    default: return std::nullopt;
  }
}

// Moves |pos| by |delta| without running past what an int holds.
int Moved(int pos, long long delta) { return ClampToInt(pos + delta); }

}  // namespace

void CContainerUI::Scroll(ScrollStep step) {
  using S = ScrollStep;
  // A pending layout settles the range first.
  if ((step == S::kEndDown || step == S::kEndRight) && manager_ != nullptr) {
    ::UpdateWindow(manager_->GetPaintWindow());
  }
  SIZE pos = GetScrollPos();
  // A page is the view less a visible bar across it.
  const auto page_height = [this]() -> long long {
    const RECT inset = GetInset();
    int page = GetHeight() - inset.top - inset.bottom;
    if (IsHorizontalBarVisible()) page -= horizontal_bar_->GetFixedHeight();
    return page;
  };
  const auto page_width = [this]() -> long long {
    const RECT inset = GetInset();
    int page = GetWidth() - inset.left - inset.right;
    if (IsVerticalBarVisible()) page -= vertical_bar_->GetFixedWidth();
    return page;
  };
  const int column = GetScrollStepSize() != 0 ? GetScrollStepSize() : 8;
  switch (step) {
    case S::kLineUp: pos.cy = Moved(pos.cy, -LineStep(*this, manager_)); break;
    case S::kLineDown: pos.cy = Moved(pos.cy, LineStep(*this, manager_)); break;
    case S::kPageUp: pos.cy = Moved(pos.cy, -page_height()); break;
    case S::kPageDown: pos.cy = Moved(pos.cy, page_height()); break;
    case S::kHomeUp: pos.cy = 0; break;
    case S::kEndDown: pos.cy = GetScrollRange().cy; break;
    case S::kLineLeft: pos.cx = Moved(pos.cx, -column); break;
    case S::kLineRight: pos.cx = Moved(pos.cx, column); break;
    case S::kPageLeft: pos.cx = Moved(pos.cx, -page_width()); break;
    case S::kPageRight: pos.cx = Moved(pos.cx, page_width()); break;
    case S::kHomeLeft: pos.cx = 0; break;
    case S::kEndRight: pos.cx = GetScrollRange().cx; break;
  }
  SetScrollPos(pos);
}

void CContainerUI::EnableScrollBar(bool vertical, bool horizontal) {
  if (vertical && !vertical_bar_) {
    vertical_bar_ = std::make_unique<CScrollBarUI>();
    vertical_bar_->SetOwner(this);
    vertical_bar_->SetManager(manager_, nullptr, false);
    if (manager_ != nullptr) {
      if (const wchar_t* defaults = manager_->FindDefaultAttributes(L"VScrollBar")) {
        vertical_bar_->ApplyAttributeString(defaults);
      }
      vertical_bar_->SetShowScrollBar(show_scrollbar_);
    }
  } else if (!vertical && vertical_bar_) {
    vertical_bar_.reset();
  }
  if (horizontal && !horizontal_bar_) {
    horizontal_bar_ = std::make_unique<CScrollBarUI>();
    horizontal_bar_->SetHorizontal(true);
    horizontal_bar_->SetOwner(this);
    horizontal_bar_->SetManager(manager_, nullptr, false);
    if (manager_ != nullptr) {
      if (const wchar_t* defaults = manager_->FindDefaultAttributes(L"HScrollBar")) {
        horizontal_bar_->ApplyAttributeString(defaults);
      }
      horizontal_bar_->SetShowScrollBar(show_scrollbar_);
    }
  } else if (!horizontal && horizontal_bar_) {
    horizontal_bar_.reset();
  }
  MarkNeedsLayout();
}

CScrollBarUI* CContainerUI::GetVerticalScrollBar() const { return vertical_bar_.get(); }
CScrollBarUI* CContainerUI::GetHorizontalScrollBar() const { return horizontal_bar_.get(); }

void CContainerUI::SetFixedScrollbar(bool fixed) {
  fixed_scrollbar_ = fixed;
  Invalidate();
}

void CContainerUI::SetShowScrollbar(bool show) {
  show_scrollbar_ = show;
  if (vertical_bar_) vertical_bar_->SetShowScrollBar(show);
  if (horizontal_bar_) horizontal_bar_->SetShowScrollBar(show);
}

bool CContainerUI::HandleScrollEvent(ControlEventUI& event) {
  if (event.Type != UIEVENT_KEYDOWN && event.Type != UIEVENT_SCROLLWHEEL) return false;
  const std::optional<ScrollStep> step =
      event.Type == UIEVENT_SCROLLWHEEL ? WheelStep(LOWORD(event.wParam)) : KeyStep(event.chKey);
  if (!step) return false;
  // The vertical bar takes the step when it can; else the horizontal one
  // takes it across.
  const auto usable = [](const std::unique_ptr<CScrollBarUI>& bar) {
    return bar && bar->IsVisible() && bar->IsEnabled();
  };
  if (usable(vertical_bar_)) {
    Scroll(*step);
    return true;
  }
  if (usable(horizontal_bar_)) {
    Scroll(Across(*step));
    return true;
  }
  return false;
}

void CContainerUI::ProcessScrollBar(RECT rc, int cx_required, int cy_required) {
  const bool may_relayout = scroll_relayout_depth_ < kMaxScrollRelayouts;
  const auto relayout = [this, may_relayout] {
    if (!may_relayout) return;
    ++scroll_relayout_depth_;
    SetPos(pos_, true);
    --scroll_relayout_depth_;
  };
  if (horizontal_bar_) {
    const long long overflow = static_cast<long long>(cx_required) - (rc.right - rc.left);
    if (overflow > 0 && !horizontal_bar_->IsVisible()) {
      horizontal_bar_->SetVisible(true);
      horizontal_bar_->SetScrollRange(ClampToInt(overflow));
      horizontal_bar_->SetScrollPos(0);
      relayout();
      return;
    }
    if (horizontal_bar_->IsVisible()) {
      if (overflow <= 0) {
        horizontal_bar_->SetVisible(false);
        horizontal_bar_->SetScrollPos(0);
        horizontal_bar_->SetScrollRange(0);
        relayout();
        return;
      }
      horizontal_bar_->SetPos(RECT{rc.left, rc.bottom, rc.right, rc.bottom + horizontal_bar_->GetFixedHeight()}, true);
      if (horizontal_bar_->GetScrollRange() != overflow) {
        const int old = horizontal_bar_->GetScrollPos();
        horizontal_bar_->SetScrollRange(ClampToInt(overflow));
        if (horizontal_bar_->GetScrollPos() != old) {
          relayout();
          return;
        }
      }
    }
  }
  if (vertical_bar_) {
    const long long overflow = static_cast<long long>(cy_required) - (rc.bottom - rc.top);
    if (overflow > 0 && !vertical_bar_->IsVisible()) {
      vertical_bar_->SetVisible(true);
      vertical_bar_->SetScrollRange(ClampToInt(overflow));
      vertical_bar_->SetScrollPos(0);
      relayout();
      return;
    }
    if (vertical_bar_->IsVisible()) {
      if (overflow <= 0) {
        vertical_bar_->SetVisible(false);
        vertical_bar_->SetScrollPos(0);
        vertical_bar_->SetScrollRange(0);
        relayout();
        return;
      }
      vertical_bar_->SetPos(RECT{rc.right, rc.top, rc.right + vertical_bar_->GetFixedWidth(), rc.bottom}, true);
      if (vertical_bar_->GetScrollRange() != overflow) {
        const int old = vertical_bar_->GetScrollPos();
        vertical_bar_->SetScrollRange(ClampToInt(overflow));
        if (vertical_bar_->GetScrollPos() != old) relayout();
      }
    }
  }
}

}  // namespace SkinUI
