#include "ui_toolkit/controls/list_body.h"

#include <algorithm>
#include <iterator>

#include "ui_toolkit/controls/list.h"
#include "ui_toolkit/controls/list_header.h"
#include "ui_toolkit/controls/scroll_bar.h"
#include "ui_toolkit/core/clamp.h"

namespace SkinUI {

CListBodyUI::CListBodyUI(CListUI* owner) : owner_(owner) {}

CListBodyUI::~CListBodyUI() {
  // Rows that outlive the body (not destroyed with it) must not follow its offset.
  for (int i = 0; i < items_.GetSize(); ++i) static_cast<CControlUI*>(items_.GetAt(i))->FollowShift(nullptr);
}

void CListBodyUI::SetPos(RECT rc, bool invalidate) {
  CControlUI::SetPos(rc, invalidate);
  RECT inner = GetInnerRect();  // without the visible bars
  // A list with a fixed vertical bar keeps the bar's room even while it hides.
  if (owner_ != nullptr && owner_->IsFixedScrollbar() && vertical_bar_ && !IsVerticalBarVisible()) {
    inner.right -= vertical_bar_->GetFixedWidth();
  }
  const int inner_width = inner.right - inner.left;
  const int p = GetChildPadding();
  const bool vbar = IsVerticalBarVisible();
  const bool hbar = IsHorizontalBarVisible();
  const SIZE scroll = GetScrollPos();

  // Every row is as wide as the columns together, and at least as the body.
  CListHeaderUI* header = owner_ != nullptr ? owner_->GetHeader() : nullptr;
  const bool header_columns = header != nullptr && header->GetCount() > 0;
  int needed_width = 0;
  if (header_columns) {
    needed_width = std::max<int>(0, header->MeasureSize(SIZE{0, 0}).cx);
  } else {
    for (int i = 0; i < items_.GetSize(); ++i) {
      auto* c = static_cast<CControlUI*>(items_.GetAt(i));
      if (!c->IsVisible() || c->IsFloat()) continue;
      const int w = c->MeasureSize(SIZE{inner_width, inner.bottom - inner.top}).cx;
      needed_width = std::max(needed_width, ClampTo(w, c->GetMinWidth(), std::max(c->GetMinWidth(), c->GetMaxWidth())));
    }
  }
  if (header_columns && hbar) {
    // The header scrolls sideways with the rows.
    RECT header_pos = header->GetPos();
    header_pos.left = inner.left - scroll.cx;
    header->SetPos(header_pos, true);
  }

  // Tiles: the rows of a plain list whose first row has a fixed width fill
  // lines of cells of that row's fixed size, as many per line as the body's
  // width holds, in the order of the rows shown. The cell is decided here,
  // once per layout: a row placed again later (catching up with a scroll) is
  // told its cell, not a stacked place to move into one.
  SIZE cell{};
  int per_line = 0;
  if (owner_ != nullptr && owner_->GetListKind() == 0 && !items_.IsEmpty()) {
    auto* first = static_cast<CControlUI*>(items_.GetAt(0));
    cell = SIZE{first->GetFixedWidth(), first->GetFixedHeight()};
    if (cell.cx > 0) per_line = inner_width / cell.cx;
  }

  const int x = inner.left - (hbar ? scroll.cx : 0);
  const int top = inner.top - (vbar ? scroll.cy : 0);
  int y = top;
  int needed_height = 0;
  int placed = 0;
  placed_.clear();
  places_valid_ = true;
  for (int i = 0; i < items_.GetSize(); ++i) {
    auto* c = static_cast<CControlUI*>(items_.GetAt(i));
    if (!c->IsVisible()) continue;
    if (c->IsFloat()) {
      // A floating row may lie anywhere: the search by place cannot skip rows.
      places_valid_ = false;
      c->FollowShift(nullptr);
      SetFloatChildPos(i);
      continue;
    }
    const RECT pad = c->GetPadding();
    const SIZE s = c->MeasureSize(SIZE{inner_width, inner.bottom - inner.top});
    const int height = ClampTo(s.cy, c->GetMinHeight(), std::max(c->GetMinHeight(), c->GetMaxHeight()));
    RECT rc{};
    if (per_line > 0) {
      const int left = x + pad.left + cell.cx * (placed % per_line);
      const int row_top = top + pad.top + cell.cy * (placed / per_line);
      rc = RECT{left, row_top, left + cell.cx, row_top + height + pad.bottom};
    } else {
      int width = std::max<int>(inner_width - pad.left - pad.right, needed_width);
      width = ClampTo(width, c->GetMinWidth(), std::max(c->GetMinWidth(), c->GetMaxWidth()));
      rc = RECT{x + pad.left, y + pad.top, x + pad.left + width, y + pad.top + height + pad.bottom};
    }
    c->SetPos(rc, invalidate);
    c->FollowShift(&shift_);
    const RECT& at = c->GetPos();
    const PlacedRow row{i, static_cast<int>(at.top - shift_.cy), static_cast<int>(at.bottom - shift_.cy)};
    // Negative paddings can put a row above the one before it.
    if (!placed_.empty() && (row.top < placed_.back().top || row.bottom < placed_.back().bottom)) places_valid_ = false;
    placed_.push_back(row);
    y += height + pad.top + pad.bottom + p;
    needed_height += height + pad.top + pad.bottom + (placed > 0 ? p : 0);
    ++placed;
  }
  if (per_line > 0) needed_height = placed > 0 ? cell.cy * ((placed - 1) / per_line + 1) : 0;
  ProcessScrollBar(inner, needed_width, needed_height);
}

void CListBodyUI::SetScrollPos(SIZE pos, bool) {
  const SIZE before = GetScrollPos();
  // The body reports no "scroll" of its own.
  CVerticalLayoutUI::SetScrollPos(pos, false);
  const int dx = GetScrollPos().cx - before.cx;
  if (dx == 0 || owner_ == nullptr) return;
  CListHeaderUI* header = owner_->GetHeader();
  if (header == nullptr) return;
  ListInfoUI* info = owner_->GetListInfo();
  info->nColumns = std::min(header->GetCount(), kListMaxColumns);
  const bool hidden = !header->IsVisible();
  if (hidden) {
    for (int i = 0; i < header->GetCount(); ++i) header->GetItemAt(i)->SetVisibleByParent(true);
  }
  for (int i = 0; i < info->nColumns; ++i) {
    CControlUI* column = header->GetItemAt(i);
    if (!column->IsVisible() || column->IsFloat()) continue;
    RECT rc = column->GetPos();
    rc.left -= dx;
    rc.right -= dx;
    column->SetPos(rc, true);
    info->rcColumn[i] = column->GetPos();
  }
  if (hidden) {
    for (int i = 0; i < header->GetCount(); ++i) header->GetItemAt(i)->SetVisibleByParent(false);
  }
}

bool CListBodyUI::PlacesHold() const { return places_valid_ && !IsUpdateNeeded(); }

CListBodyUI::ChildRange CListBodyUI::ChildrenInBand(int top, int bottom) const {
  if (!PlacesHold()) return CVerticalLayoutUI::ChildrenInBand(top, bottom);
  const long long from = static_cast<long long>(top) - shift_.cy;
  const long long to = static_cast<long long>(bottom) - shift_.cy;
  const auto first = std::partition_point(placed_.begin(), placed_.end(),
                                          [from](const PlacedRow& r) { return r.bottom <= from; });
  const auto last = std::partition_point(first, placed_.end(), [to](const PlacedRow& r) { return r.top < to; });
  if (first == last) return ChildRange{0, 0};
  return ChildRange{first->index, std::prev(last)->index + 1};
}

void CListBodyUI::ShiftChildren(int dx, int dy) {
  if (!PlacesHold()) {
    CVerticalLayoutUI::ShiftChildren(dx, dy);
    return;
  }
  // Every placed row follows this offset; the whole body is repainted after a scroll.
  shift_.cx -= dx;
  shift_.cy -= dy;
}

bool CListBodyUI::Add(CControlUI* control) {
  places_valid_ = false;
  return CVerticalLayoutUI::Add(control);
}

bool CListBodyUI::AddAt(CControlUI* control, int index) {
  places_valid_ = false;
  return CVerticalLayoutUI::AddAt(control, index);
}

bool CListBodyUI::Remove(CControlUI* control) {
  if (control == nullptr || items_.Find(control) < 0) return false;
  places_valid_ = false;
  control->FollowShift(nullptr);
  return CVerticalLayoutUI::Remove(control);
}

void CListBodyUI::RemoveAll() {
  places_valid_ = false;
  for (int i = 0; i < items_.GetSize(); ++i) static_cast<CControlUI*>(items_.GetAt(i))->FollowShift(nullptr);
  CVerticalLayoutUI::RemoveAll();
}

bool CListBodyUI::SetItemIndex(CControlUI* control, int index) {
  places_valid_ = false;
  return CVerticalLayoutUI::SetItemIndex(control, index);
}

int CListBodyUI::GetScrollStepSize() const {
  return owner_ != nullptr ? owner_->CContainerUI::GetScrollStepSize() : CContainerUI::GetScrollStepSize();
}

void CListBodyUI::HandleEvent(ControlEventUI& event) {
  if (!IsMouseEnabled() && IsMouseEvent(event.Type) && owner_ != nullptr) {
    owner_->HandleEvent(event);
    return;
  }
  CVerticalLayoutUI::HandleEvent(event);
}

}  // namespace SkinUI
