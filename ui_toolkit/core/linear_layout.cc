#include "ui_toolkit/core/linear_layout.h"

#include <algorithm>

#include "ui_toolkit/core/clamp.h"
#include "ui_toolkit/core/dpi_helper.h"
#include "ui_toolkit/core/draw_engine.h"
#include "ui_toolkit/core/paint_manager.h"

namespace SkinUI {
namespace {

// Names the sides and measures of rectangles, sizes, points and controls
// along one axis, so that a single algorithm serves both layouts: the near
// side is left or top, the far side right or bottom.
template <LayoutAxis kAxis>
struct Axis {
  static constexpr bool kVertical = kAxis == LayoutAxis::kVertical;
  // Child alignment values that centre or push to the far side.
  static constexpr UINT kCenter = kVertical ? DT_VCENTER : DT_CENTER;
  static constexpr UINT kFar = kVertical ? DT_BOTTOM : DT_RIGHT;

  template <class T>
  static auto& Near(T& r) {
    return kVertical ? r.top : r.left;
  }
  template <class T>
  static auto& Far(T& r) {
    return kVertical ? r.bottom : r.right;
  }
  static int Length(const RECT& r) { return Far(r) - Near(r); }
  template <class T>
  static auto& Of(T& s) {
    return kVertical ? s.cy : s.cx;
  }
  static LONG Coord(POINT p) { return kVertical ? p.y : p.x; }

  static int Fixed(const CControlUI& c) { return kVertical ? c.GetFixedHeight() : c.GetFixedWidth(); }
  static int Min(const CControlUI& c) { return kVertical ? c.GetMinHeight() : c.GetMinWidth(); }
  static int Max(const CControlUI& c) { return kVertical ? c.GetMaxHeight() : c.GetMaxWidth(); }
  // The limit a child is measured against: its fixed size, else its maximum.
  static int Limit(const CControlUI& c) {
    const int fixed = Fixed(c);
    return fixed > 0 ? fixed : Max(c);
  }

  // Builds a size or rectangle from its measures along this axis (main) and
  // across it (cross).
  static SIZE Size(int main, int cross) { return kVertical ? SIZE{cross, main} : SIZE{main, cross}; }
  static RECT Rect(int main_near, int main_far, int cross_near, int cross_far) {
    return kVertical ? RECT{cross_near, main_near, cross_far, main_far}
                     : RECT{main_near, cross_near, main_far, cross_far};
  }

  static LPCWSTR ResizeCursor() { return kVertical ? IDC_SIZENS : IDC_SIZEWE; }
};

constexpr LayoutAxis Across(LayoutAxis axis) {
  return axis == LayoutAxis::kVertical ? LayoutAxis::kHorizontal : LayoutAxis::kVertical;
}

}  // namespace

template <LayoutAxis kAxis>
UINT CLinearLayoutUI<kAxis>::GetControlFlags() const {
  return (IsEnabled() && sep_size_ != 0) ? UIFLAG_SETCURSOR : 0;
}

template <LayoutAxis kAxis>
void CLinearLayoutUI<kAxis>::SetPos(RECT rc, bool invalidate) {
  using M = Axis<kAxis>;
  using X = Axis<Across(kAxis)>;
  CControlUI::SetPos(rc, invalidate);
  const RECT inner = GetInnerRect();
  if (items_.IsEmpty()) {
    ProcessScrollBar(inner, 0, 0);
    return;
  }
  const int p = GetChildPadding();
  const bool main_bar = M::kVertical ? IsVerticalBarVisible() : IsHorizontalBarVisible();
  const bool cross_bar = X::kVertical ? IsVerticalBarVisible() : IsHorizontalBarVisible();
  const UINT main_align = M::kVertical ? child_valign_ : child_align_;
  const UINT cross_align = X::kVertical ? child_valign_ : child_align_;
  const SIZE range = GetScrollRange();
  const SIZE scroll = GetScrollPos();
  // The vertical layout shares out the whole scrolled height; the horizontal
  // one only the visible width. Across, both reach over the scrolled range.
  int avail = M::Length(inner);
  if (main_bar && M::kVertical) avail += M::Of(range);
  int avail_cross = X::Length(inner);
  if (cross_bar) avail_cross += X::Of(range);
  int needed_cross = 0;

  // Estimate: how much the fixed children need, how many stretch.
  int n = 0;
  int stretch = 0;
  int fixed = 0;
  ForEachFlowChild([&](CControlUI* c) {
    ++n;
    RECT pad = c->GetPadding();
    const int cross_room = avail_cross - X::Near(pad) - X::Far(pad);
    const SIZE limit = M::Size(std::min(avail, M::Limit(*c)), std::min(cross_room, X::Limit(*c)));
    SIZE s = c->MeasureSize(limit);
    if (M::Of(s) == 0) {
      ++stretch;
    } else {
      M::Of(s) = ClampTo(M::Of(s), M::Min(*c), std::max(M::Min(*c), M::Max(*c)));
    }
    fixed += M::Near(pad) + M::Of(s) + M::Far(pad);
    const int across = ClampTo(std::max<int>(X::Of(s), 0), X::Min(*c), std::max(X::Min(*c), X::Max(*c)));
    needed_cross = std::max<int>(needed_cross, X::Near(pad) + across + X::Far(pad));
  });
  if (n > 1) fixed += (n - 1) * p;
  const int share = stretch > 0 ? std::max<int>(0, (avail - fixed) / stretch) : 0;

  int at = M::Near(inner);
  if (main_bar) {
    at -= M::Of(scroll);
  } else if (stretch == 0) {
    if (main_align == M::kCenter) {
      at += (avail - fixed) / 2;
    } else if (main_align == M::kFar) {
      at += avail - fixed;
    }
  }

  int remaining = avail;
  int remaining_fixed = fixed;
  int placed = 0;
  int stretch_seen = 0;
  int needed = 0;
  PlaceChildren([&](int, CControlUI* c) {
    ++placed;
    RECT pad = c->GetPadding();
    remaining -= M::Near(pad);
    const int cross_room = avail_cross - X::Near(pad) - X::Far(pad);
    const SIZE limit = M::Size(std::min(remaining, M::Limit(*c)), std::min(cross_room, X::Limit(*c)));
    remaining_fixed -= M::Near(pad) + M::Far(pad);
    if (placed > 1) remaining_fixed -= p;
    SIZE s = c->MeasureSize(limit);
    const int max_main = std::max(M::Min(*c), M::Max(*c));
    int length = 0;
    if (M::Of(s) == 0) {
      ++stretch_seen;
      length = stretch_seen == stretch ? std::max<int>(0, remaining - remaining_fixed - M::Far(pad)) : share;
      length = ClampTo(length, M::Min(*c), max_main);
    } else {
      length = ClampTo(M::Of(s), M::Min(*c), max_main);
      remaining_fixed -= length;
    }
    int across = std::max<int>(X::Of(s), 0);
    if (across == 0) across = cross_room;
    across = std::min<int>(across, X::Of(limit));
    across = std::max<int>(across, X::Min(*c));
    int cross_near = 0;
    if (cross_align == X::kCenter) {
      const int middle = (X::Near(inner) + X::Far(inner)) / 2 + (cross_bar ? X::Of(range) / 2 - X::Of(scroll) : 0);
      cross_near = middle - across / 2;
    } else if (cross_align == X::kFar) {
      cross_near = X::Far(inner) + (cross_bar ? X::Of(range) - X::Of(scroll) : 0) - X::Far(pad) - across;
    } else {
      cross_near = X::Near(inner) - (cross_bar ? X::Of(scroll) : 0) + X::Near(pad);
    }
    const int main_near = at + M::Near(pad);
    c->SetPos(M::Rect(main_near, main_near + length, cross_near, cross_near + across), false);
    needed += length + M::Near(pad) + M::Far(pad);
    at += length + M::Near(pad) + M::Far(pad) + p;
    remaining -= length + M::Far(pad) + p;
  });
  const SIZE required = M::Size(needed + (n > 0 ? (n - 1) * p : 0), needed_cross);
  ProcessScrollBar(inner, required.cx, required.cy);
}

template <LayoutAxis kAxis>
void CLinearLayoutUI<kAxis>::SetAttribute(const wchar_t* name, const wchar_t* value) {
  if (attr::Equals(name, Axis<kAxis>::kVertical ? L"sepheight" : L"sepwidth")) {
    sep_size_ = attr::ParseInt(value);
  } else if (attr::Equals(name, L"sepimm")) {
    SetSepImmMode(attr::IsTrue(value));
  } else {
    CContainerUI::SetAttribute(name, value);
  }
}

template <LayoutAxis kAxis>
void CLinearLayoutUI<kAxis>::SetSepImmMode(bool immediate) {
  if (immediate_ == immediate) return;
  if ((button_state_ & UISTATE_CAPTURED) != 0 && !immediate_ && manager_ != nullptr) {
    manager_->RemovePostPaint(this);
  }
  immediate_ = immediate;
}

// The band never reaches outside the layout: the ghost band is painted after
// every control, unclipped, and would otherwise cover a neighbour.
template <LayoutAxis kAxis>
RECT CLinearLayoutUI<kAxis>::GetSeparatorRect(bool use_new_pos) const {
  using M = Axis<kAxis>;
  const RECT base = (use_new_pos && (button_state_ & UISTATE_CAPTURED) != 0) ? new_pos_ : pos_;
  RECT rc = base;
  if (sep_size_ < 0) {
    M::Far(rc) = std::min<LONG>(M::Near(base) - sep_size_, M::Far(base));
  } else {
    M::Near(rc) = std::max<LONG>(M::Far(base) - sep_size_, M::Near(base));
  }
  return rc;
}

template <LayoutAxis kAxis>
void CLinearLayoutUI<kAxis>::HandleEvent(ControlEventUI& event) {
  using M = Axis<kAxis>;
  if (sep_size_ == 0) {
    CContainerUI::HandleEvent(event);
    return;
  }
  const bool dragging = (button_state_ & UISTATE_CAPTURED) != 0;
  if (event.Type == UIEVENT_BUTTONDOWN && IsEnabled()) {
    const RECT sep = GetSeparatorRect(false);
    if (::PtInRect(&sep, event.ptMouse)) {
      button_state_ |= UISTATE_CAPTURED;
      last_mouse_ = event.ptMouse;
      new_pos_ = pos_;
      if (!immediate_ && manager_ != nullptr) manager_->AddPostPaint(this);
      return;
    }
  } else if (event.Type == UIEVENT_BUTTONUP && dragging) {
    button_state_ &= ~UISTATE_CAPTURED;
    pos_ = new_pos_;
    if (!immediate_ && manager_ != nullptr) manager_->RemovePostPaint(this);
    MarkParentNeedsLayout();
    return;
  } else if (event.Type == UIEVENT_MOUSEMOVE && dragging) {
    const LONG at = M::Coord(event.ptMouse);
    const LONG delta = at - M::Coord(last_mouse_);
    last_mouse_ = event.ptMouse;
    RECT band = GetSeparatorRect(true);
    bool ignored = false;
    if constexpr (M::kVertical) {
      // Down a vertical layout the edge is pulled away from the layout only
      // by a mouse a whole band's height beyond it, and pushed into the
      // layout only by a mouse at or inside it: a press in the band and the
      // first small moves leave the edge where it is.
      const LONG edge = sep_size_ >= 0 ? new_pos_.bottom : new_pos_.top;
      ignored = sep_size_ >= 0 ? (delta > 0 && at < edge + sep_size_) || (delta < 0 && at > edge)
                               : (delta > 0 && at < edge) || (delta < 0 && at > edge + sep_size_);
    } else {
      // Across a horizontal layout the edge follows a mouse inside the band:
      // a mouse left behind by a clamped drag must come back to the band
      // before it pulls.
      ignored = (delta > 0 && at < M::Near(band)) || (delta < 0 && at > M::Far(band));
    }
    if (ignored) return;
    const bool far_edge = sep_size_ >= 0;
    RECT rc = new_pos_;
    LONG& edge = far_edge ? M::Far(rc) : M::Near(rc);
    edge += delta;
    // Pins the moving edge so that the layout is |size| long.
    const auto pin = [&](int size) { edge = far_edge ? M::Near(rc) + size : M::Far(rc) - size; };
    const int length = M::Length(rc);
    const int current = M::Length(new_pos_);
    const int min_length = M::Min(*this);
    const int max_length = M::Max(*this);
    if (length <= min_length) {
      if (current <= min_length) return;
      pin(min_length);
    }
    if (length >= max_length) {
      if (current >= max_length) return;
      pin(max_length);
    }
    new_pos_ = rc;
    const int new_length = M::Length(rc);
    M::Of(fixed_size_) = manager_ != nullptr ? manager_->GetDpiHelper()->Unscale(new_length) : new_length;
    if (immediate_) {
      pos_ = new_pos_;
      MarkParentNeedsLayout();
    } else if (manager_ != nullptr) {
      const RECT new_band = GetSeparatorRect(true);
      const RECT now_band = GetSeparatorRect(false);
      ::UnionRect(&band, &band, &new_band);
      ::UnionRect(&band, &band, &now_band);
      manager_->InvalidateRect(band);
    }
    return;
  } else if (event.Type == UIEVENT_SETCURSOR && IsEnabled()) {
    const RECT sep = GetSeparatorRect(false);
    if (::PtInRect(&sep, event.ptMouse)) {
      ::SetCursor(::LoadCursorW(nullptr, M::ResizeCursor()));
      return;
    }
  }
  CContainerUI::HandleEvent(event);
}

template <LayoutAxis kAxis>
void CLinearLayoutUI<kAxis>::PaintAfterChildren(HDC dc, const RECT&) {
  if ((button_state_ & UISTATE_CAPTURED) != 0 && !immediate_) {
    CUiDrawEngine::FillColor(dc, GetSeparatorRect(true), 0xAA000000);
  }
}

template class CLinearLayoutUI<LayoutAxis::kHorizontal>;
template class CLinearLayoutUI<LayoutAxis::kVertical>;

}  // namespace SkinUI
