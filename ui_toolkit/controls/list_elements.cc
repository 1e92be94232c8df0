#include "ui_toolkit/controls/list_elements.h"

#include <algorithm>

#include "ui_toolkit/controls/list_header.h"
#include "ui_toolkit/core/dpi_helper.h"
#include "ui_toolkit/core/draw_engine.h"
#include "ui_toolkit/core/paint_manager.h"
#include "ui_toolkit/core/text_resource_manager.h"

namespace SkinUI {
namespace {

bool ModifierHeld() { return ::GetKeyState(VK_CONTROL) < 0 || ::GetKeyState(VK_SHIFT) < 0; }

// Repaints only the part of |row| that its scrolling parent and the parent's
// ancestors show, so a row outside the viewport costs no paint.
void InvalidateRow(CControlUI* row) {
  if (!row->IsVisible()) return;
  CControlUI* parent = row->GetParent();
  auto* container = parent != nullptr ? static_cast<CContainerUI*>(parent->QueryInterfaceByName(L"Container")) : nullptr;
  CPaintManagerUI* manager = row->GetManager();
  if (container == nullptr || manager == nullptr) {
    row->Invalidate();
    return;
  }
  // The parent's inner band: its position less the inset and the visible bars.
  const RECT band = container->GetClientPos();
  RECT rc{};
  const RECT pos = row->GetPos();
  if (!::IntersectRect(&rc, &pos, &band)) return;
  for (CControlUI* up = parent->GetParent(); up != nullptr; up = up->GetParent()) {
    const RECT up_pos = up->GetPos();
    if (!::IntersectRect(&rc, &rc, &up_pos)) return;
  }
  manager->InvalidateRect(rc);
}

// The selection rules every kind of row shares; |selected| is the row's flag.
bool SelectRow(CControlUI* row, IListOwnerUI* owner, int index, bool* selected, bool select) {
  if (!row->IsEnabled()) return false;
  if (owner != nullptr) owner->DeselectItem(index, true);
  if (select == *selected) return true;
  *selected = select;
  if (owner != nullptr) {
    if (select) {
      owner->SelectItem(index, false);
    } else {
      owner->DeselectItem(index, false);
    }
  }
  InvalidateRow(row);
  return true;
}

bool SetRowSelectedFlag(CControlUI* row, bool* selected, bool select) {
  if (!row->IsEnabled()) return false;
  if (select != *selected) {
    *selected = select;
    InvalidateRow(row);
  }
  return true;
}

// A row that can no longer be seen can no longer be the selection.
void UnselectHiddenRow(CControlUI* row, IListOwnerUI* owner, bool* selected) {
  if (row->IsVisible() || !*selected) return;
  *selected = false;
  if (owner != nullptr) owner->SelectItem(-1, false);
}

// The row background from the owner's drawing record. |container_row| selects
// the container row's rules (fore images, grid lines after images).
void DrawRowBk(HDC dc, CControlUI* row, IListOwnerUI* owner, int index, bool selected, bool hot,
               bool container_row) {
  if (owner == nullptr) return;
  ListInfoUI* info = owner->GetListInfo();
  const bool disabled = !row->IsEnabled();
  const bool odd = (index % 2) != 0;
  DWORD color = (info->bAlternateBk && odd) ? 0 : info->dwBkColor;
  if (hot && info->dwHotBkColor != 0) color = info->dwHotBkColor;
  if (selected && info->dwSelectedBkColor != 0) color = info->dwSelectedBkColor;
  if (disabled && info->dwDisabledBkColor != 0) color = info->dwDisabledBkColor;
  const RECT pos = row->GetPos();
  if (color != 0) CUiDrawEngine::FillColor(dc, pos, row->AdjustColorByHsl(color));

  if (disabled) {
    if (!info->sDisabledImage.IsEmpty() && row->DrawImage(dc, info->sDisabledImage.GetData())) return;
  } else if (selected) {
    if (!info->sSelectedImage.IsEmpty()) {
      const bool drawn = row->DrawImage(dc, info->sSelectedImage.GetData());
      if (container_row && !info->sSelectedForeImage.IsEmpty()) row->DrawImage(dc, info->sSelectedForeImage.GetData());
      if (drawn) return;
    }
  } else if (hot) {
    if (!info->sHotImage.IsEmpty()) {
      const bool drawn = row->DrawImage(dc, info->sHotImage.GetData());
      if (container_row && !info->sHotForeImage.IsEmpty()) row->DrawImage(dc, info->sHotForeImage.GetData());
      if (drawn) return;
    }
  }

  const CUiString& own_image = row->GetBackgroundImage();
  if (!own_image.IsEmpty()) {
    if (!(info->bAlternateBk && odd)) {
      row->DrawImage(dc, own_image.GetData());
      if (container_row && !info->sForeImage.IsEmpty()) row->DrawImage(dc, info->sForeImage.GetData());
    }
  } else if (!info->sBkImage.IsEmpty()) {
    const bool drawn = row->DrawImage(dc, info->sBkImage.GetData());
    if (!container_row && drawn) return;
    if (container_row && !info->sForeImage.IsEmpty()) row->DrawImage(dc, info->sForeImage.GetData());
  }

  if (info->dwLineColor == 0) return;
  const DWORD line = row->AdjustColorByHsl(info->dwLineColor);
  if (info->bShowRowLine) {
    CUiDrawEngine::DrawLine(dc, RECT{pos.left, pos.bottom - 1, pos.right, pos.bottom - 1}, 1, line);
  }
  if (info->bShowColumnLine) {
    for (int i = 0; i < info->nColumns; ++i) {
      const RECT& col = info->rcColumn[i];
      CUiDrawEngine::DrawLine(dc, RECT{col.right - 1, pos.top, col.right - 1, pos.bottom}, 1, line);
    }
  }
}

// A one-text row in the record's font and state colour.
void DrawRowText(HDC dc, CControlUI* row, IListOwnerUI* owner, const RECT& rc, const CUiString& text, bool selected,
                 bool hot) {
  if (owner == nullptr || text.IsEmpty()) return;
  ListInfoUI* info = owner->GetListInfo();
  CPaintManagerUI* manager = row->GetManager();
  DWORD color = hot ? info->dwHotTextColor : info->dwTextColor;
  if (selected) color = info->dwSelectedTextColor;
  if (!row->IsEnabled()) color = info->dwDisabledTextColor;
  RECT padding = info->rcTextPadding;
  if (manager != nullptr) manager->GetDpiHelper()->ScaleRect(&padding);
  RECT area{rc.left + padding.left, rc.top + padding.top, rc.right - padding.right, rc.bottom - padding.bottom};
  if (info->bShowHtml) {
    int links = 0;
    CUiDrawEngine::DrawHtmlText(dc, manager, area, text.GetData(), color, nullptr, nullptr, links, info->nFont,
                                info->uTextStyle);
  } else {
    CUiDrawEngine::DrawText(dc, manager, area, text.GetData(), color, info->nFont, info->uTextStyle);
  }
}

int RowTextHeight(CControlUI* row, IListOwnerUI* owner) {
  ListInfoUI* info = owner->GetListInfo();
  CPaintManagerUI* manager = row->GetManager();
  return manager->GetFontRecordById(info->nFont)->tm.tmHeight + 8 + info->rcTextPadding.top +
         info->rcTextPadding.bottom;
}

}  // namespace

// ---- every row

template <class Base>
UINT CListRowUI<Base>::GetControlFlags() const {
  return 4;
}

template <class Base>
void CListRowUI<Base>::SetOwner(CControlUI* owner) {
  owner_ = owner != nullptr ? static_cast<IListOwnerUI*>(owner->QueryInterfaceByName(L"IListOwner")) : nullptr;
}

template <class Base>
bool CListRowUI<Base>::Activate() {
  if (!this->CControlUI::Activate()) return false;
  if (this->manager_ != nullptr) this->manager_->SendNotify(this, L"itemactivate");
  return true;
}

template <class Base>
void CListRowUI<Base>::SetVisible(bool visible) {
  Base::SetVisible(visible);
  UnselectHiddenRow(this, owner_, &selected_);
}

template <class Base>
void CListRowUI<Base>::SetEnabled(bool enabled) {
  Base::SetEnabled(enabled);
  if (!this->IsEnabled()) state_ = 0;
}

template <class Base>
bool CListRowUI<Base>::Select(bool select) {
  return SelectRow(this, owner_, index_, &selected_, select);
}

template <class Base>
bool CListRowUI<Base>::SetSelectedFlag(bool select) {
  return SetRowSelectedFlag(this, &selected_, select);
}

template <class Base>
void CListRowUI<Base>::InvalidateListItem() {
  InvalidateRow(this);
}

template <class Base>
bool CListRowUI<Base>::ActivateByEvent(const ControlEventUI& event) {
  if (event.Type != UIEVENT_DBLCLICK && !(event.Type == UIEVENT_KEYDOWN && event.chKey == VK_RETURN)) return false;
  if (!this->IsEnabled()) return false;
  Activate();
  InvalidateListItem();
  return true;
}

template <class Base>
bool CListRowUI<Base>::HandlePointerEvent(const ControlEventUI& event) {
  CPaintManagerUI* const manager = this->manager_;
  const bool rich = this->IsRichEvent() && manager != nullptr;
  switch (event.Type) {
    case UIEVENT_RBUTTONDOWN:
      if (owner_ == nullptr || !owner_->GetListInfo()->bRSelected) return false;
      break;
    case UIEVENT_BUTTONDOWN:
      if (this->IsEnabled() && rich) manager->SendNotify(this, L"buttondown");
      break;
    case UIEVENT_BUTTONUP:
      if (this->IsEnabled() && manager != nullptr) manager->SendNotify(this, L"itemclick");
      return true;
    case UIEVENT_MOUSEENTER:
      if (this->IsEnabled()) {
        state_ |= UISTATE_HOT;
        InvalidateListItem();
        if (rich) manager->SendNotify(this, L"mouseenter");
      }
      return true;
    case UIEVENT_MOUSELEAVE:
      if ((state_ & UISTATE_HOT) != 0) {
        state_ &= ~UISTATE_HOT;
        InvalidateListItem();
        if (rich) manager->SendNotify(this, L"mouseleave");
      }
      return true;
    default:
      return false;
  }
  // A press: only an enabled row is selected.
  if (!this->IsEnabled()) return true;
  if (ModifierHeld() && owner_ != nullptr) {
    owner_->SelectItemMulti(index_, false);
  } else {
    Select(true);
  }
  return true;
}

template <class Base>
void CListRowUI<Base>::HandToOwner(ControlEventUI& event) {
  if (owner_ != nullptr) {
    owner_->HandleOwnerEvent(event);
  } else {
    this->CControlUI::HandleEvent(event);
  }
}

template class CListRowUI<CControlUI>;
template class CListRowUI<CHorizontalLayoutUI>;

// ---- element

const wchar_t* CListElementUI::GetClassName() const { return L"ListElementUI"; }

void* CListElementUI::QueryInterfaceByName(const wchar_t* name) {
  if (attr::Equals(name, L"ListItem")) return static_cast<IListItemUI*>(this);
  if (attr::Equals(name, L"ListElement")) return static_cast<CListElementUI*>(this);
  return CControlUI::QueryInterfaceByName(name);
}

void CListElementUI::DrawItemBk(HDC dc, const RECT&) {
  DrawRowBk(dc, this, owner_, index_, selected_, IsHot(), false);
}

void CListElementUI::HandleEvent(ControlEventUI& event) {
  if (ActivateByEvent(event)) return;
  HandToOwner(event);
}

void CListElementUI::SetAttribute(const wchar_t* name, const wchar_t* value) {
  if (attr::Equals(name, L"selected")) {
    Select(true);
  } else {
    CControlUI::SetAttribute(name, value);
  }
}

// ---- label element

const wchar_t* CListLabelElementUI::GetClassName() const { return L"ListLabelElementUI"; }

void* CListLabelElementUI::QueryInterfaceByName(const wchar_t* name) {
  if (attr::Equals(name, L"ListLabelElement")) return static_cast<CListLabelElementUI*>(this);
  return CListElementUI::QueryInterfaceByName(name);
}

void CListLabelElementUI::HandleEvent(ControlEventUI& event) {
  if (ForwardMouseOfMouselessRow(*this, owner_, event, [&] { CListElementUI::HandleEvent(event); })) return;
  HandleLabelEvent(event);
}

void CListLabelElementUI::HandleLabelEvent(ControlEventUI& event) {
  if (HandlePointerEvent(event)) return;
  CListElementUI::HandleEvent(event);
}

SIZE CListLabelElementUI::MeasureSize(SIZE available) {
  if (owner_ == nullptr) return SIZE{0, 0};
  SIZE size = ScaleSizeValue(fixed_size_);
  if (size.cy == 0 && manager_ != nullptr) size.cy = RowTextHeight(this, owner_);
  if (size.cx == 0) size.cx = available.cx;
  return size;
}

bool CListLabelElementUI::PaintContent(HDC dc, const RECT& paint, CControlUI*) {
  RECT t{};
  if (!::IntersectRect(&t, &paint, &pos_)) return true;
  DrawItemBk(dc, pos_);
  DrawItemText(dc, pos_);
  return true;
}

void CListLabelElementUI::DrawItemText(HDC dc, const RECT& rc) {
  DrawRowText(dc, this, owner_, rc, GetText(), selected_, IsHot());
}

// ---- rows with links

CListLinkRowUI::~CListLinkRowUI() {
  for (int i = 0; i < texts_.GetSize(); ++i) delete static_cast<CUiString*>(texts_.GetAt(i));
}

UINT CListLinkRowUI::GetControlFlags() const {
  return (IsEnabled() && link_count_ > 0) ? (4 | UIFLAG_SETCURSOR) : 4;
}

bool CListLinkRowUI::HandleRowLinkEvent(ControlEventUI& event, IListUI* list) {
  if (ForwardMouseOfMouselessRow(*this, list, event, [&] { CListLabelElementUI::HandleEvent(event); })) return true;
  const auto link_at = [&](POINT pt) {
    for (int i = 0; i < link_count_; ++i) {
      if (::PtInRect(&links_[i], pt)) return i;
    }
    return -1;
  };
  if (event.Type == UIEVENT_SETCURSOR && link_at(event.ptMouse) >= 0) {
    ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
    return true;
  }
  if (event.Type == UIEVENT_BUTTONUP && IsEnabled()) {
    const int link = link_at(event.ptMouse);
    if (link >= 0) {
      if (manager_ != nullptr) manager_->SendNotify(this, L"link", static_cast<WPARAM>(link));
      return true;
    }
  }
  if (link_count_ > 0) {
    if (event.Type == UIEVENT_MOUSEMOVE) {
      const int now = link_at(event.ptMouse);
      if (now != hovered_link_) {
        hovered_link_ = now;
        InvalidateListItem();
      }
    } else if (event.Type == UIEVENT_MOUSELEAVE && hovered_link_ != -1) {
      InvalidateListItem();
      hovered_link_ = -1;
    }
  }
  return false;
}

void CListLinkRowUI::DrawCell(HDC dc, RECT cell, const CUiString& text, DWORD color, bool html, int font,
                              UINT style) {
  if (html) {
    int links = kMaxLinks - link_count_;
    CUiDrawEngine::DrawHtmlText(dc, manager_, cell, text.GetData(), color, &links_[link_count_],
                                &link_texts_[link_count_], links, font, style);
    link_count_ += links;
  } else {
    CUiDrawEngine::DrawText(dc, manager_, cell, text.GetData(), color, font, style);
  }
}

void CListLinkRowUI::EndCells() {
  for (int i = link_count_; i < kMaxLinks; ++i) {
    links_[i] = RECT{};
    link_texts_[i] = L"";
  }
}

// ---- text element

const wchar_t* CListTextElementUI::GetClassName() const { return L"ListTextElementUI"; }

void* CListTextElementUI::QueryInterfaceByName(const wchar_t* name) {
  if (attr::Equals(name, L"ListTextElement")) return static_cast<CListTextElementUI*>(this);
  return CListLabelElementUI::QueryInterfaceByName(name);
}

void CListTextElementUI::SetOwner(CControlUI* owner) {
  CListElementUI::SetOwner(owner);
  owner_list_ = owner != nullptr ? static_cast<IListUI*>(owner->QueryInterfaceByName(L"IList")) : nullptr;
}

const wchar_t* CListTextElementUI::GetColumnText(int column) {
  auto* text = static_cast<CUiString*>(texts_.GetAtOrNull(column));
  if (text == nullptr) return nullptr;
  if (!IsResourceText()) return text->GetData();
  resource_text_ = CTextResourceManager::GetInstance().GetText(text->GetData());
  return resource_text_.GetData();
}

DWORD CListTextElementUI::GetColumnTextColor(int column) {
  const DWORD fallback = owner_ != nullptr ? owner_->GetListInfo()->dwTextColor : 0xFF000000;
  if (owner_ == nullptr || column < 0 || column >= owner_->GetListInfo()->nColumns) return fallback;
  // A colour list shorter than the columns leaves the rest in the list's colour.
  if (column >= colors_.GetSize()) return fallback;
  return static_cast<DWORD>(reinterpret_cast<uintptr_t>(colors_.GetAt(column)));
}

void CListTextElementUI::SetColumnText(int column, const wchar_t* text) {
  if (column < 0 || column >= kListMaxColumns) return;
  while (texts_.GetSize() <= column) texts_.Add(nullptr);
  auto* old = static_cast<CUiString*>(texts_.GetAt(column));
  delete old;
  texts_.SetAt(column, new CUiString(text != nullptr ? text : L""));
  InvalidateListItem();
}

void CListTextElementUI::SetColumnTextColor(int column, DWORD color) {
  if (column < 0 || column >= kListMaxColumns) return;
  const DWORD base = owner_ != nullptr ? owner_->GetListInfo()->dwTextColor : 0xFF000000;
  while (colors_.GetSize() <= column) colors_.Add(reinterpret_cast<void*>(static_cast<uintptr_t>(base)));
  colors_.SetAt(column, reinterpret_cast<void*>(static_cast<uintptr_t>(color)));
  InvalidateListItem();
}

void CListTextElementUI::HandleEvent(ControlEventUI& event) {
  if (HandleRowLinkEvent(event, owner_list_)) return;
  CListLabelElementUI::HandleEvent(event);
}

SIZE CListTextElementUI::MeasureSize(SIZE) {
  if (fixed_size_.cy != 0) return ScaleSizeValue(fixed_size_);
  SIZE size{ScaleValue(fixed_size_.cx), 0};
  if (manager_ != nullptr && owner_ != nullptr) size.cy = RowTextHeight(this, owner_);
  return size;
}

void CListTextElementUI::DrawItemText(HDC dc, const RECT& rc) {
  BeginCells();
  if (owner_ == nullptr) return;
  ListInfoUI* info = owner_->GetListInfo();
  IListTextSourceUI* source = owner_list_ != nullptr ? owner_list_->GetTextSource() : nullptr;
  const bool disabled = !IsEnabled();
  for (int c = 0; c < info->nColumns; ++c) {
    const RECT& col = info->rcColumn[c];
    RECT cell{col.left + info->rcTextPadding.left, rc.top + info->rcTextPadding.top,
              col.right - info->rcTextPadding.right, rc.bottom - info->rcTextPadding.bottom};
    CUiString text;
    DWORD color = 0;
    if (source != nullptr) {
      const int state = disabled ? 3 : selected_ ? 2 : IsHot() ? 1 : 0;
      text = source->GetItemText(this, index_, c);
      color = source->GetItemTextColor(this, index_, c, state);
    } else {
      const wchar_t* own = GetColumnText(c);
      text = own != nullptr ? own : L"";
      color = IsHot() ? info->dwHotTextColor : GetColumnTextColor(c);
      if (selected_) color = info->dwSelectedTextColor;
      if (disabled) color = info->dwDisabledTextColor;
    }
    DrawCell(dc, cell, text, color, info->bShowHtml, info->nFont, info->uTextStyle);
  }
  EndCells();
}

// ---- container element

const wchar_t* CListContainerElementUI::GetClassName() const { return L"ListContainerElementUI"; }

void* CListContainerElementUI::QueryInterfaceByName(const wchar_t* name) {
  if (attr::Equals(name, L"ListItem")) return static_cast<IListItemUI*>(this);
  if (attr::Equals(name, L"ListContainerElement")) return static_cast<CListContainerElementUI*>(this);
  return CContainerUI::QueryInterfaceByName(name);
}

void CListContainerElementUI::SetAttribute(const wchar_t* name, const wchar_t* value) {
  if (attr::Equals(name, L"selected")) {
    Select(true);
  } else {
    CContainerUI::SetAttribute(name, value);
  }
}

void CListContainerElementUI::HandleEvent(ControlEventUI& event) {
  if (ForwardMouseOfMouselessRow(*this, owner_, event, [&] { CContainerUI::HandleEvent(event); })) return;
  if (ActivateByEvent(event)) return;
  if (HandlePointerEvent(event)) return;
  switch (event.Type) {
    case UIEVENT_TIMER:
      if (manager_ != nullptr) manager_->SendNotify(this, L"timer", event.wParam, event.lParam);
      return;
    case UIEVENT_CONTEXTMENU:
      if (IsContextMenuUsed() && manager_ != nullptr) {
        manager_->SendNotify(this, L"menu", event.wParam, event.lParam);
        return;
      }
      break;
    default:
      break;
  }
  HandToOwner(event);
}

void CListContainerElementUI::SetPos(RECT rc, bool invalidate) {
  if (owner_ == nullptr) return;
  // A tiled row is given its grid cell by the list's body, so the place
  // stands as given.
  CHorizontalLayoutUI::SetPos(rc, invalidate);
  if (owner_->GetListKind() != 0) return;
  auto* list = dynamic_cast<IListUI*>(owner_);
  CListHeaderUI* header = list != nullptr ? list->GetHeader() : nullptr;
  if (header == nullptr || !header->IsVisible()) return;
  // Children line up under the header's columns.
  for (int i = 0; i < items_.GetSize(); ++i) {
    CControlUI* column = header->GetItemAt(i);
    if (column == nullptr) break;
    const RECT col = column->GetPos();
    if (col.left == 0 && col.right == 0) continue;
    auto* child = static_cast<CControlUI*>(items_.GetAt(i));
    RECT child_pos = child->GetPos();
    child_pos.left = col.left;
    child_pos.right = col.right;
    child->SetPos(child_pos, invalidate);
  }
}

bool CListContainerElementUI::PaintContent(HDC dc, const RECT& paint, CControlUI* stop) {
  DrawItemBk(dc, pos_);
  return CContainerUI::PaintContent(dc, paint, stop);
}

void CListContainerElementUI::DrawItemBk(HDC dc, const RECT&) {
  DrawRowBk(dc, this, owner_, index_, selected_, IsHot(), true);
}

void CListContainerElementUI::DrawItemText(HDC dc, const RECT& rc) {
  DrawRowText(dc, this, owner_, rc, GetText(), selected_, IsHot());
}

}  // namespace SkinUI
