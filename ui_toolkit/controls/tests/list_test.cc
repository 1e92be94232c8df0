#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "ui_toolkit/controls/list.h"
#include "ui_toolkit/controls/list_body.h"
#include "ui_toolkit/controls/list_elements.h"
#include "ui_toolkit/controls/list_header.h"
#include "ui_toolkit/controls/scroll_bar.h"
#include "ui_toolkit/controls/tests/golden_scale.h"
#include "ui_toolkit/core/tests/golden_image.h"
#include "ui_toolkit/core/tests/skin_window.h"

namespace SkinUI {
namespace {

using testing::SkinWindow;
using Seen = std::vector<std::pair<WPARAM, LPARAM>>;

// Holds a modifier key in this thread's key state, as the system does while
// the user presses it; GetKeyState answers from that state.
class HeldKey {
 public:
  explicit HeldKey(int vk) : vk_(vk) { Set(0x80); }
  ~HeldKey() { Set(0); }

 private:
  void Set(BYTE value) {
    BYTE keys[256];
    ::GetKeyboardState(keys);
    keys[vk_] = value;
    ::SetKeyboardState(keys);
  }
  int vk_;
};

Seen ItemSelects(const SkinWindow& w) {
  Seen out;
  for (const auto& s : w.Seen()) {
    if (s.type == L"itemselect") out.push_back({s.wparam, s.lparam});
  }
  return out;
}

int Count(const SkinWindow& w, const wchar_t* type) {
  int n = 0;
  for (const auto& s : w.Seen()) n += s.type == type ? 1 : 0;
  return n;
}

constexpr WPARAM kMinus1 = static_cast<WPARAM>(-1);

// A 300 x 240 list: header band 0..20, rows of 20 pixels from y = 20.
std::wstring ListSkin(const std::wstring& list_attrs, int rows, const std::wstring& row_attrs = L"") {
  std::wstring skin = L"<Window size=\"300,240\"><VerticalLayout><List name=\"list\" " + list_attrs +
                      L"><ListHeader height=\"20\"><ListHeaderItem name=\"h0\" width=\"100\" text=\"A\"/>"
                      L"<ListHeaderItem name=\"h1\" width=\"120\" text=\"B\"/></ListHeader>";
  for (int i = 0; i < rows; ++i) {
    skin += L"<ListLabelElement name=\"r" + std::to_wstring(i) + L"\" height=\"20\" text=\"row " +
            std::to_wstring(i) + L"\" " + row_attrs + L"/>";
  }
  return skin + L"</List></VerticalLayout></Window>";
}

int RowY(int i) { return 30 + 20 * i; }

// A turn of the mouse wheel over the client point (x, y).
void Wheel(SkinWindow& w, int x, int y, bool down) {
  POINT pt{x, y};
  ::ClientToScreen(w.Hwnd(), &pt);
  ::SendMessageW(w.Hwnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(down ? -WHEEL_DELTA : WHEEL_DELTA)),
                 MAKELPARAM(pt.x, pt.y));
}

CListUI* ListOf(SkinWindow& w) { return static_cast<CListUI*>(w.Find(L"list")); }

std::vector<int> Selected(CListUI* list) {
  std::vector<int> out;
  for (int i = list->GetNextSelected(-1); i != -1; i = list->GetNextSelected(i)) out.push_back(i);
  return out;
}

TEST(ListTest, FactoryBuildsListHeaderAndRowsAndRoutesThem) {
  SkinWindow w(ListSkin(L"", 3));
  ASSERT_TRUE(w.Open());
  CListUI* list = ListOf(w);
  ASSERT_NE(nullptr, list);
  EXPECT_STREQ(L"ListUI", list->GetClassName());
  EXPECT_EQ(3, list->GetCount());  // rows only: header and body are not items
  EXPECT_EQ(2, list->GetHeader()->GetCount());
  EXPECT_EQ(2, list->GetListInfo()->nColumns);
  for (int i = 0; i < 3; ++i) {
    auto* item = static_cast<IListItemUI*>(list->GetItemAt(i)->QueryInterfaceByName(L"ListItem"));
    ASSERT_NE(nullptr, item);
    EXPECT_EQ(i, item->GetIndex());
    EXPECT_EQ(static_cast<IListOwnerUI*>(list), item->GetOwner());
  }
  EXPECT_EQ(100, list->GetListInfo()->rcColumn[0].right);
  EXPECT_EQ(100, list->GetListInfo()->rcColumn[1].left);
  EXPECT_EQ(220, list->GetListInfo()->rcColumn[1].right);
}

TEST(ListTest, ClickSelectsOneRowAndNotifiesOnce) {
  SkinWindow w(ListSkin(L"", 5));
  ASSERT_TRUE(w.Open());
  CListUI* list = ListOf(w);
  w.ClearSeen();
  w.Click(50, RowY(2));
  EXPECT_EQ((Seen{{2, 0}}), ItemSelects(w));
  EXPECT_EQ(1, Count(w, L"itemclick"));
  EXPECT_EQ(2, list->GetCurrentSelection());
  EXPECT_TRUE(static_cast<CListLabelElementUI*>(w.Find(L"r2"))->IsSelected());
  // The same row again: no second "itemselect", but another click.
  w.ClearSeen();
  w.Click(50, RowY(2));
  EXPECT_TRUE(ItemSelects(w).empty());
  EXPECT_EQ(1, Count(w, L"itemclick"));
  // Another row moves the single selection.
  w.Click(50, RowY(4));
  EXPECT_EQ((std::vector<int>{4}), Selected(list));
  EXPECT_FALSE(static_cast<CListLabelElementUI*>(w.Find(L"r2"))->IsSelected());
  // Rich-event notifications only for rows that ask for them.
  EXPECT_EQ(0, Count(w, L"buttondown"));
}

TEST(ListTest, RichRowsReportPressEnterAndLeave) {
  SkinWindow w(ListSkin(L"", 3, L"richevent=\"true\""));
  ASSERT_TRUE(w.Open());
  w.ClearSeen();
  w.MouseMove(50, RowY(0));
  w.MouseMove(50, RowY(1));
  w.Click(50, RowY(1));
  EXPECT_EQ(1, Count(w, L"buttondown"));
  EXPECT_GE(Count(w, L"mouseenter"), 2);
  EXPECT_GE(Count(w, L"mouseleave"), 1);
}

TEST(ListTest, SelectItemMinusOneClearsAndReportsFailureWithoutNotifying) {
  SkinWindow w(ListSkin(L"", 4));
  ASSERT_TRUE(w.Open());
  CListUI* list = ListOf(w);
  ASSERT_TRUE(list->SelectItem(1));
  w.ClearSeen();
  EXPECT_FALSE(list->SelectItem(-1));
  EXPECT_EQ(-1, list->GetCurrentSelection());
  EXPECT_EQ(0, list->GetSelectionCount());
  EXPECT_TRUE(w.Seen().empty());
  // Missing rows and disabled rows fail and leave the selection alone (they
  // do not clear it on the way).
  ASSERT_TRUE(list->SelectItem(0));
  EXPECT_FALSE(list->SelectItem(99));
  w.Find(L"r3")->SetEnabled(false);
  EXPECT_FALSE(list->SelectItem(3));
  EXPECT_EQ((std::vector<int>{0}), Selected(list));
}

TEST(ListTest, SelectFalseOnARowDeselectsEveryOtherRow) {
  SkinWindow w(ListSkin(L"multiselect=\"true\"", 4));
  ASSERT_TRUE(w.Open());
  CListUI* list = ListOf(w);
  list->SelectAll();
  EXPECT_EQ(4, list->GetSelectionCount());
  auto* r1 = static_cast<CListLabelElementUI*>(w.Find(L"r1"));
  EXPECT_TRUE(r1->Select(false));
  EXPECT_EQ(0, list->GetSelectionCount());
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(static_cast<CListLabelElementUI*>(list->GetItemAt(i))->IsSelected()) << i;
  }
}

TEST(ListTest, CtrlClickTogglesAndShiftClickSelectsARange) {
  SkinWindow w(ListSkin(L"multiselect=\"true\"", 8));
  ASSERT_TRUE(w.Open());
  CListUI* list = ListOf(w);
  w.Click(50, RowY(2));
  {
    HeldKey ctrl(VK_CONTROL);
    w.ClearSeen();
    w.Click(50, RowY(6));
    EXPECT_EQ((Seen{{6, 0}}), ItemSelects(w));
    EXPECT_EQ((std::vector<int>{2, 6}), Selected(list));
    w.ClearSeen();
    w.Click(50, RowY(6));  // toggled off
    EXPECT_EQ((Seen{{kMinus1, 0}}), ItemSelects(w));
    EXPECT_EQ((std::vector<int>{2}), Selected(list));
  }
  {
    HeldKey shift(VK_SHIFT);
    w.ClearSeen();
    w.Click(50, RowY(5));
    EXPECT_EQ((Seen{{5, 2}}), ItemSelects(w));
    EXPECT_EQ((std::vector<int>{2, 3, 4, 5}), Selected(list));
  }
  // Turning multi-select off clears the selection.
  list->SetMultiSelect(false);
  EXPECT_EQ(0, list->GetSelectionCount());
}

TEST(ListTest, ModifierClicksWithoutMultiSelectSelectOneRow) {
  SkinWindow w(ListSkin(L"", 5));
  ASSERT_TRUE(w.Open());
  CListUI* list = ListOf(w);
  w.Click(50, RowY(1));
  HeldKey ctrl(VK_CONTROL);
  w.Click(50, RowY(3));
  EXPECT_EQ((std::vector<int>{3}), Selected(list));
}

TEST(ListTest, ArrowKeysMoveFromTheSelectionEdges) {
  SkinWindow w(ListSkin(L"multiselect=\"true\"", 10));
  ASSERT_TRUE(w.Open());
  CListUI* list = ListOf(w);
  w.Click(50, RowY(0));
  list->DeselectAll();
  w.Key(VK_DOWN);  // nothing selected: nothing happens
  EXPECT_EQ(0, list->GetSelectionCount());
  {
    HeldKey ctrl(VK_CONTROL);
    w.Click(50, RowY(3));
    w.Click(50, RowY(7));
  }
  w.Key(VK_UP);
  EXPECT_EQ((std::vector<int>{2}), Selected(list));
  {
    HeldKey ctrl(VK_CONTROL);
    w.Click(50, RowY(7));
  }
  w.Key(VK_DOWN);
  EXPECT_EQ((std::vector<int>{8}), Selected(list));
  w.Key(VK_DOWN);
  w.Key(VK_DOWN);  // stays on the last row
  EXPECT_EQ((std::vector<int>{9}), Selected(list));
  w.Key(VK_HOME);
  EXPECT_EQ((std::vector<int>{0}), Selected(list));
  w.Key(VK_END);
  EXPECT_EQ((std::vector<int>{9}), Selected(list));
}

TEST(ListTest, CtrlASelectsVisibleEnabledRowsOnlyWithMultiSelect) {
  SkinWindow w(ListSkin(L"multiselect=\"true\"", 5));
  ASSERT_TRUE(w.Open());
  CListUI* list = ListOf(w);
  w.Find(L"r1")->SetEnabled(false);
  w.Find(L"r3")->SetVisible(false);
  w.Click(50, RowY(0));
  w.ClearSeen();
  {
    HeldKey ctrl(VK_CONTROL);
    w.Key('A');
  }
  EXPECT_EQ((std::vector<int>{0, 2, 4}), Selected(list));
  ASSERT_FALSE(ItemSelects(w).empty());
  EXPECT_EQ((std::pair<WPARAM, LPARAM>{kMinus1, -1}), ItemSelects(w).back());

  SkinWindow single(ListSkin(L"", 5));
  ASSERT_TRUE(single.Open());
  single.Click(50, RowY(0));
  HeldKey ctrl(VK_CONTROL);
  single.Key('A');
  EXPECT_EQ(1, ListOf(single)->GetSelectionCount());
}

TEST(ListTest, WheelMovesTheSelectionWithScrollSelect) {
  SkinWindow w(ListSkin(L"scrollselect=\"true\"", 5));
  ASSERT_TRUE(w.Open());
  CListUI* list = ListOf(w);
  w.Click(50, RowY(1));
  w.Find(L"r2")->SetEnabled(false);
  Wheel(w, 50, RowY(1), true);
  EXPECT_EQ((std::vector<int>{3}), Selected(list));  // the disabled row is skipped
  Wheel(w, 50, RowY(1), false);
  EXPECT_EQ((std::vector<int>{1}), Selected(list));
}

TEST(ListTest, ReturnAndDoubleClickActivateTheRow) {
  SkinWindow w(ListSkin(L"", 3));
  ASSERT_TRUE(w.Open());
  w.Click(50, RowY(1));
  w.ClearSeen();
  w.Key(VK_RETURN);
  ASSERT_EQ(1, Count(w, L"itemactivate"));
  EXPECT_EQ(L"r1", w.Seen().back().sender);
  w.ClearSeen();
  ::SendMessageW(w.Hwnd(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(50, RowY(2)));
  EXPECT_EQ(1, Count(w, L"itemactivate"));
}

TEST(ListTest, RemovingRowsKeepsIndicesAndSelectionInStep) {
  SkinWindow w(ListSkin(L"multiselect=\"true\"", 6));
  ASSERT_TRUE(w.Open());
  CListUI* list = ListOf(w);
  // Removing the current row selects the nearest selectable row before it.
  ASSERT_TRUE(list->SelectItem(3));
  ASSERT_TRUE(list->RemoveAt(3));
  EXPECT_EQ((std::vector<int>{2}), Selected(list));
  for (int i = 0; i < list->GetCount(); ++i) {
    EXPECT_EQ(i, static_cast<IListItemUI*>(list->GetItemAt(i)->QueryInterfaceByName(L"ListItem"))->GetIndex());
  }
  // Selected rows after a removed one keep their selection under their new index.
  list->DeselectAll();
  CControlUI* r5 = w.Find(L"r5");
  {
    HeldKey ctrl(VK_CONTROL);
    ASSERT_TRUE(list->SelectItemMulti(4));  // r5
  }
  ASSERT_TRUE(list->Remove(w.Find(L"r0")));
  EXPECT_EQ((std::vector<int>{3}), Selected(list));
  EXPECT_EQ(r5, list->GetItemAt(3));
  EXPECT_EQ(3, list->GetLastSelection());
  // Inserting before it shifts it back.
  auto* fresh = new CListLabelElementUI();
  ASSERT_TRUE(list->AddAt(fresh, 0));
  EXPECT_EQ((std::vector<int>{4}), Selected(list));
  EXPECT_EQ(r5, list->GetItemAt(4));
  // Moving rows carries the selection and the current row along.
  ASSERT_TRUE(list->SetItemIndex(r5, 1));
  EXPECT_EQ((std::vector<int>{1}), Selected(list));
  EXPECT_EQ(1, list->GetLastSelection());
  EXPECT_EQ(1, static_cast<IListItemUI*>(r5->QueryInterfaceByName(L"ListItem"))->GetIndex());
  list->RemoveAll();
  EXPECT_EQ(0, list->GetCount());
  EXPECT_EQ(-1, list->GetCurrentSelection());
}

TEST(ListTest, HidingTheSelectedRowClearsTheSelection) {
  SkinWindow w(ListSkin(L"", 4));
  ASSERT_TRUE(w.Open());
  CListUI* list = ListOf(w);
  ASSERT_TRUE(list->SelectItem(2));
  w.Find(L"r2")->SetVisible(false);
  EXPECT_EQ(0, list->GetSelectionCount());
  EXPECT_FALSE(static_cast<CListLabelElementUI*>(w.Find(L"r2"))->IsSelected());
}

TEST(ListTest, SelectedAttributeSelectsWhateverItsValue) {
  SkinWindow w(L"<Window size=\"200,100\"><VerticalLayout><List name=\"list\">"
               L"<ListLabelElement name=\"a\" height=\"20\"/><ListLabelElement name=\"b\" height=\"20\" selected=\"false\"/>"
               L"</List></VerticalLayout></Window>");
  ASSERT_TRUE(w.Open());
  EXPECT_TRUE(static_cast<CListLabelElementUI*>(w.Find(L"b"))->IsSelected());
}

TEST(ListTest, MultiSelectAndRightSelectNamesAreExact) {
  struct Case {
    const wchar_t* name;
    const wchar_t* value;
    bool on;
  };
  const Case cases[] = {{L"multiselect", L"true", true},
                        {L"MultiSelect", L"true", false},
                        {L"multiselect", L"TRUE", false}};
  for (const Case& c : cases) {
    CListUI list;
    list.SetAttribute(c.name, c.value);
    EXPECT_EQ(c.on, list.IsMultiSelect()) << testing::Narrow(c.name);
  }
  for (const Case& c : {Case{L"itemrselected", L"true", true}, Case{L"ItemRSelected", L"true", false}}) {
    CListUI list;
    list.SetAttribute(c.name, c.value);
    EXPECT_EQ(c.on, list.GetListInfo()->bRSelected);
  }
}

TEST(ListTest, ItemAlignmentAttributes) {
  CListUI list;
  EXPECT_EQ(static_cast<UINT>(DT_VCENTER | DT_SINGLELINE), list.GetListInfo()->uTextStyle);
  list.SetAttribute(L"itemalign", L"right");
  EXPECT_EQ(static_cast<UINT>(DT_RIGHT | DT_VCENTER | DT_SINGLELINE), list.GetListInfo()->uTextStyle);
  list.SetAttribute(L"itemalign", L"center");
  EXPECT_EQ(static_cast<UINT>(DT_CENTER | DT_VCENTER | DT_SINGLELINE), list.GetListInfo()->uTextStyle);
  list.SetAttribute(L"itemvalign", L"bottom");
  EXPECT_EQ(static_cast<UINT>(DT_CENTER | DT_BOTTOM | DT_SINGLELINE), list.GetListInfo()->uTextStyle);
  list.SetAttribute(L"itemendellipsis", L"true");
  EXPECT_NE(0u, list.GetListInfo()->uTextStyle & DT_END_ELLIPSIS);
  list.SetAttribute(L"itemtextpadding", L"1,2,3,4");
  EXPECT_EQ(4, list.GetListInfo()->rcTextPadding.bottom);
}

TEST(ListTest, RightButtonSelectsOnlyWhenAsked) {
  for (const bool on : {false, true}) {
    SkinWindow w(ListSkin(on ? L"itemrselected=\"true\"" : L"", 3));
    ASSERT_TRUE(w.Open());
    ::SendMessageW(w.Hwnd(), WM_MOUSEMOVE, 0, MAKELPARAM(50, RowY(1)));
    ::SendMessageW(w.Hwnd(), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(50, RowY(1)));
    ::SendMessageW(w.Hwnd(), WM_RBUTTONUP, 0, MAKELPARAM(50, RowY(1)));
    EXPECT_EQ(on ? 1 : -1, ListOf(w)->GetCurrentSelection()) << on;
  }
}

TEST(ListTest, PlainRowsDoNotExpandAndNextSelectedWalksTheSelection) {
  SkinWindow w(ListSkin(L"multiselect=\"true\"", 5));
  ASSERT_TRUE(w.Open());
  CListUI* list = ListOf(w);
  EXPECT_FALSE(list->ExpandItem(1, true));
  EXPECT_EQ(-1, list->GetExpandedItem());
  EXPECT_EQ(-1, list->GetNextSelected(-1));
  ASSERT_TRUE(list->SelectItem(3));
  {
    HeldKey ctrl(VK_CONTROL);
    ASSERT_TRUE(list->SelectItemMulti(1));
  }
  EXPECT_EQ(3, list->GetNextSelected(-1));
  EXPECT_EQ(1, list->GetNextSelected(3));
  EXPECT_EQ(-1, list->GetNextSelected(1));
  EXPECT_EQ(-1, list->GetNextSelected(4));
  EXPECT_EQ(3, list->GetCurrentSelection());  // the first entry, not the last selected
  EXPECT_EQ(1, list->GetLastSelection());
}

TEST(ListTest, ASecondHeaderIsInsertedFirstButTheFirstStaysTheColumnHeader) {
  SkinWindow w(ListSkin(L"", 1));
  ASSERT_TRUE(w.Open());
  CListUI* list = ListOf(w);
  CListHeaderUI* first = list->GetHeader();
  auto* second = new CListHeaderUI();
  ASSERT_TRUE(list->Add(second));
  EXPECT_EQ(first, list->GetHeader());
  EXPECT_EQ(0, list->CVerticalLayoutUI::GetItemIndex(second));
  EXPECT_EQ(1, list->GetCount());
  // A header added to a list whose header has no columns replaces it.
  CListUI bare;
  auto* own = new CListHeaderUI();
  own->Add(new CListHeaderItemUI());
  ASSERT_TRUE(bare.Add(own));
  EXPECT_EQ(own, bare.GetHeader());
  EXPECT_EQ(1, bare.GetListInfo()->nColumns);
}

// ---- header, columns, body

TEST(ListHeaderTest, HiddenHeaderStillSizesTheColumns) {
  SkinWindow w(ListSkin(L"header=\"hidden\"", 2));
  ASSERT_TRUE(w.Open());
  CListUI* list = ListOf(w);
  EXPECT_FALSE(list->GetHeader()->IsVisible());
  EXPECT_EQ(2, list->GetListInfo()->nColumns);
  EXPECT_EQ(100, list->GetListInfo()->rcColumn[0].right - list->GetListInfo()->rcColumn[0].left);
  EXPECT_EQ(120, list->GetListInfo()->rcColumn[1].right - list->GetListInfo()->rcColumn[1].left);
  // The rows start at the top: the hidden header takes no band.
  EXPECT_EQ(0, w.Find(L"r0")->GetPos().top);
  EXPECT_FALSE(list->GetHeader()->GetItemAt(0)->IsVisible());
}

TEST(ListHeaderTest, OnlyTheFirst32HeaderItemsBecomeColumns) {
  std::wstring skin = L"<Window size=\"300,100\"><VerticalLayout><List name=\"list\"><ListHeader height=\"20\">";
  for (int i = 0; i < 40; ++i) skin += L"<ListHeaderItem width=\"5\"/>";
  skin += L"</ListHeader></List></VerticalLayout></Window>";
  SkinWindow w(skin);
  ASSERT_TRUE(w.Open());
  EXPECT_EQ(32, ListOf(w)->GetListInfo()->nColumns);
  EXPECT_EQ(40, ListOf(w)->GetHeader()->GetCount());
}

TEST(ListHeaderTest, ScaledColumnsShareTheWidthAndIgnoreDragging) {
  SkinWindow w(L"<Window size=\"400,100\"><VerticalLayout><List name=\"list\"><ListHeader height=\"20\" scaleheader=\"true\">"
               L"<ListHeaderItem name=\"a\" scale=\"30\"/><ListHeaderItem name=\"b\" scale=\"70\"/></ListHeader>"
               L"</List></VerticalLayout></Window>");
  ASSERT_TRUE(w.Open());
  EXPECT_EQ(120, w.Find(L"a")->GetWidth());
  EXPECT_EQ(280, w.Find(L"b")->GetWidth());
  w.MouseDown(118, 10);
  w.MouseMove(60, 10);
  w.MouseUp(60, 10);
  w.Paint();
  EXPECT_EQ(120, w.Find(L"a")->GetWidth());
}

TEST(ListHeaderTest, DraggingTheSeparatorResizesTheColumnAndTheRows) {
  SkinWindow w(ListSkin(L"", 2));
  ASSERT_TRUE(w.Open());
  CListUI* list = ListOf(w);
  w.ClearSeen();
  w.MouseDown(97, 10);  // inside the 4-pixel separator plus 4 pixels
  w.MouseMove(137, 10);
  w.MouseUp(137, 10);
  w.Paint();
  EXPECT_EQ(0, Count(w, L"headerclick"));
  EXPECT_EQ(140, w.Find(L"h0")->GetWidth());
  EXPECT_EQ(140, list->GetListInfo()->rcColumn[1].left);
  EXPECT_EQ(260, list->GetListInfo()->rcColumn[1].right);
  // Below the minimum width (16) the drag leaves the width alone.
  w.MouseDown(137, 10);
  w.MouseMove(5, 10);
  w.MouseUp(5, 10);
  w.Paint();
  EXPECT_EQ(140, w.Find(L"h0")->GetWidth());
  // Elsewhere on the item a press is a click.
  w.ClearSeen();
  w.Click(40, 10);
  EXPECT_EQ(1, Count(w, L"headerclick"));
}

TEST(ListHeaderTest, NotDraggableItemsAreClickedOnTheirSeparator) {
  SkinWindow w(L"<Window size=\"300,100\"><VerticalLayout><List name=\"list\"><ListHeader height=\"20\">"
               L"<ListHeaderItem name=\"a\" width=\"100\" dragable=\"false\"/></ListHeader></List></VerticalLayout></Window>");
  ASSERT_TRUE(w.Open());
  w.ClearSeen();
  w.MouseDown(98, 10);
  w.MouseMove(150, 10);
  w.MouseUp(150, 10);
  w.Paint();
  EXPECT_EQ(100, w.Find(L"a")->GetWidth());
  EXPECT_EQ(0, Count(w, L"headerclick"));  // the strip is not a click area either
  auto* a = static_cast<CListHeaderItemUI*>(w.Find(L"a"));
  EXPECT_EQ((RECT{96, 0, 100, 20}).left, a->GetSeparatorRect().left);
  a->SetSepWidth(-6);
  EXPECT_EQ(6, a->GetSeparatorRect().right - a->GetSeparatorRect().left);
  EXPECT_EQ(a->GetPos().left, a->GetSeparatorRect().left);
}

TEST(ListBodyTest, RowsTakeTheHeadersTotalWidthWhenWider) {
  SkinWindow w(L"<Window size=\"200,100\"><VerticalLayout><List name=\"list\"><ListHeader height=\"20\">"
               L"<ListHeaderItem width=\"150\"/><ListHeaderItem width=\"150\"/></ListHeader>"
               L"<ListLabelElement name=\"r\" height=\"20\"/></List></VerticalLayout></Window>");
  ASSERT_TRUE(w.Open());
  EXPECT_EQ(300, w.Find(L"r")->GetWidth());
  SkinWindow narrow(ListSkin(L"", 1));
  ASSERT_TRUE(narrow.Open());
  EXPECT_EQ(300, narrow.Find(L"r0")->GetWidth());  // the body's width wins over 220 of columns
}

TEST(ListBodyTest, FixedWidthContainerRowsFormAGrid) {
  std::wstring skin = L"<Window size=\"350,200\"><VerticalLayout><List name=\"list\" header=\"hidden\">";
  for (int i = 0; i < 7; ++i) {
    skin += L"<ListContainerElement name=\"t" + std::to_wstring(i) + L"\" width=\"100\" height=\"30\"/>";
  }
  skin += L"</List></VerticalLayout></Window>";
  SkinWindow w(skin);
  ASSERT_TRUE(w.Open());
  const RECT expected[] = {{0, 0, 100, 30},   {100, 0, 200, 30},   {200, 0, 300, 30}, {0, 30, 100, 60},
                           {100, 30, 200, 60}, {200, 30, 300, 60}, {0, 60, 100, 90}};
  for (int i = 0; i < 7; ++i) {
    const RECT pos = w.Find((L"t" + std::to_wstring(i)).c_str())->GetPos();
    EXPECT_EQ(expected[i].left, pos.left) << i;
    EXPECT_EQ(expected[i].top, pos.top) << i;
    EXPECT_EQ(expected[i].right, pos.right) << i;
    EXPECT_EQ(expected[i].bottom, pos.bottom) << i;
  }
}

TEST(ListBodyTest, ContainerRowChildrenFollowTheColumns) {
  SkinWindow w(L"<Window size=\"300,100\"><VerticalLayout><List name=\"list\"><ListHeader height=\"20\">"
               L"<ListHeaderItem width=\"80\"/><ListHeaderItem width=\"150\"/></ListHeader>"
               L"<ListContainerElement height=\"24\"><Label name=\"c0\"/><Label name=\"c1\"/></ListContainerElement>"
               L"</List></VerticalLayout></Window>");
  ASSERT_TRUE(w.Open());
  EXPECT_EQ(0, w.Find(L"c0")->GetPos().left);
  EXPECT_EQ(80, w.Find(L"c0")->GetPos().right);
  EXPECT_EQ(80, w.Find(L"c1")->GetPos().left);
  EXPECT_EQ(230, w.Find(L"c1")->GetPos().right);
}

// ---- scrolling

TEST(ListScrollTest, SelectingARowOutOfViewScrollsItIn) {
  SkinWindow w(ListSkin(L"vscrollbar=\"true\"", 50));
  ASSERT_TRUE(w.Open());
  CListUI* list = ListOf(w);
  ASSERT_NE(nullptr, list->GetVerticalScrollBar());
  EXPECT_TRUE(list->GetVerticalScrollBar()->IsVisible());
  EXPECT_EQ(50 * 20 - 220, list->GetScrollRange().cy);
  w.Click(50, RowY(0));
  w.Key(VK_END);
  w.Paint();
  const RECT body = list->GetBody()->GetPos();
  const RECT last = w.Find(L"r49")->GetPos();
  EXPECT_EQ(body.bottom, last.bottom);
  EXPECT_EQ(list->GetScrollRange().cy, list->GetScrollPos().cy);
  w.Key(VK_HOME);
  w.Paint();
  EXPECT_EQ(0, list->GetScrollPos().cy);
  EXPECT_EQ(body.top, w.Find(L"r0")->GetPos().top);
  // Page keys scroll without selecting.
  w.Key(VK_NEXT);
  EXPECT_GT(list->GetScrollPos().cy, 0);
  EXPECT_EQ((std::vector<int>{0}), Selected(list));
  // The wheel scrolls when the selection does not follow it.
  const int before = list->GetScrollPos().cy;
  Wheel(w, 50, RowY(3), true);
  EXPECT_GT(list->GetScrollPos().cy, before);
}

// A list of |count| rows named r<i>, row i |height(i)| pixels high, in a
// 300 x 240 window: header 0..20, body 20..240.
template <typename Height>
std::wstring TallListSkin(int count, Height height, const std::wstring& list_attrs = L"") {
  std::wstring skin = L"<Window size=\"300,240\"><VerticalLayout><List name=\"list\" vscrollbar=\"true\" " + list_attrs +
                      L"><ListHeader height=\"20\"><ListHeaderItem width=\"100\" text=\"A\"/></ListHeader>";
  for (int i = 0; i < count; ++i) {
    skin += L"<ListLabelElement name=\"r" + std::to_wstring(i) + L"\" height=\"" + std::to_wstring(height(i)) +
            L"\" text=\"row " + std::to_wstring(i) + L"\"/>";
  }
  return skin + L"</List></VerticalLayout></Window>";
}

// Every row stands at its place in |places| (an empty place is a hidden
// row's and is not asked), and the control hit at each point of the body on
// the columns |xs|, every 7 pixels down, is the row whose place holds the
// point, or no row at all. The hit tests come first: rows in view must catch
// up with the scroll when hit, rows far from it when asked for their place.
void ExpectRowsAt(SkinWindow& w, CListUI* list, const std::vector<RECT>& places, std::initializer_list<int> xs) {
  CListBodyUI* body = list->GetBody();
  const RECT band = body->GetPos();
  for (int x : xs) {
    for (int y = band.top; y < band.bottom; y += 7) {
      const POINT pt{x, y};
      const auto held = std::find_if(places.begin(), places.end(), [pt](const RECT& rc) { return ::PtInRect(&rc, pt) != 0; });
      const int expected = held == places.end() ? -1 : static_cast<int>(held - places.begin());
      EXPECT_EQ(expected, body->GetItemIndex(w.GetPaintManager().FindControlAtPoint(pt))) << "x " << x << " y " << y;
    }
  }
  for (int i = 0; i < static_cast<int>(places.size()); ++i) {
    if (::IsRectEmpty(&places[i])) continue;
    const RECT pos = list->GetItemAt(i)->GetPos();
    EXPECT_EQ(places[i].left, pos.left) << "row " << i;
    EXPECT_EQ(places[i].top, pos.top) << "row " << i;
    EXPECT_EQ(places[i].right, pos.right) << "row " << i;
    EXPECT_EQ(places[i].bottom, pos.bottom) << "row " << i;
  }
}

// Every row lies right under the one before it, the first at the body's top
// less the scroll, as wide as the body.
void ExpectRowsWhereTheScrollPutsThem(SkinWindow& w, CListUI* list, const std::vector<int>& heights) {
  const RECT body = list->GetBody()->GetPos();
  const int right = body.right - list->GetVerticalScrollBar()->GetFixedWidth();
  int top = body.top - list->GetScrollPos().cy;
  std::vector<RECT> places;
  for (int height : heights) {
    places.push_back(RECT{body.left, top, right, top + height});
    top += height;
  }
  ExpectRowsAt(w, list, places, {50});
}

struct DeepScrollCase {
  const char* name;
  int rows;
  int (*height)(int);
  int scroll;
};

class ListDeepScrollTest : public ::testing::TestWithParam<DeepScrollCase> {};

TEST_P(ListDeepScrollTest, RowsHitTestsAndPositionsFollowTheScroll) {
  const DeepScrollCase c = GetParam();
  SkinWindow w(TallListSkin(c.rows, c.height));
  ASSERT_TRUE(w.Open());
  CListUI* list = ListOf(w);
  std::vector<int> heights;
  for (int i = 0; i < c.rows; ++i) heights.push_back(c.height(i));
  // Before and after the scroll is painted, and back again.
  list->SetScrollPos(SIZE{0, c.scroll});
  ASSERT_EQ(std::min<LONG>(c.scroll, list->GetScrollRange().cy), list->GetScrollPos().cy);
  ExpectRowsWhereTheScrollPutsThem(w, list, heights);
  w.Paint();
  ExpectRowsWhereTheScrollPutsThem(w, list, heights);
  list->Scroll(ScrollStep::kLineUp);
  list->Scroll(ScrollStep::kPageDown);
  w.Paint();
  ExpectRowsWhereTheScrollPutsThem(w, list, heights);
  list->Scroll(ScrollStep::kHomeUp);
  ExpectRowsWhereTheScrollPutsThem(w, list, heights);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListDeepScrollTest,
    ::testing::Values(DeepScrollCase{"even", 3000, [](int) { return 20; }, 20 * 1500 + 7},
                      DeepScrollCase{"uneven", 3000, [](int i) { return 9 + (i * 7) % 23; }, 12345},
                      DeepScrollCase{"to_the_end", 500, [](int i) { return 15 + i % 4; }, 500 * 20}),
    [](const ::testing::TestParamInfo<DeepScrollCase>& info) { return std::string(info.param.name); });

TEST(ListScrollTest, DeepScrollPaintsTheRowsInViewEdgeToEdge) {
  // Even rows red over a blue list: a row painted a place off shows at once.
  SkinWindow w(TallListSkin(2000, [](int) { return 20; }, L"bkcolor=\"#FF0000FF\" itembkcolor=\"#FFFF0000\" itemaltbk=\"true\""));
  ASSERT_TRUE(w.Open());
  CListUI* list = ListOf(w);
  list->SetScrollPos(SIZE{0, 20 * 1233 + 13});  // row 1233 shows its last 7 pixels at the top
  w.Paint();
  const RECT body = list->GetBody()->GetPos();
  for (int y = body.top; y < body.bottom; ++y) {
    const int row = (y - body.top + 20 * 1233 + 13) / 20;
    EXPECT_EQ(row % 2 == 0 ? 0xFF0000u : 0x0000FFu, w.PixelAt(50, y) & 0xFFFFFF) << "y " << y;
  }
}

TEST(ListScrollTest, SelectingAFarRowAfterADeepScrollBringsItIntoView) {
  SkinWindow w(TallListSkin(3000, [](int i) { return 10 + i % 5; }));
  ASSERT_TRUE(w.Open());
  CListUI* list = ListOf(w);
  const RECT body = list->GetBody()->GetPos();
  list->SetScrollPos(SIZE{0, 20000});
  for (int target : {2990, 17, 1500}) {
    ASSERT_TRUE(list->SelectItem(target));
    w.Paint();
    const RECT pos = list->GetItemAt(target)->GetPos();
    EXPECT_GE(pos.top, body.top) << target;
    EXPECT_LE(pos.bottom, body.bottom) << target;
    EXPECT_EQ(list->GetItemAt(target), w.GetPaintManager().FindControlAtPoint(POINT{50, (pos.top + pos.bottom) / 2}));
  }
  // A click on a row in view selects that very row.
  const RECT pos = list->GetItemAt(1499)->GetPos();
  w.Click(50, pos.top + 2);
  EXPECT_EQ(1499, list->GetCurrentSelection());
}

TEST(ListScrollTest, RowsThatChangeAppearOrGoWhileScrolledMoveTheRowsBelow) {
  SkinWindow w(TallListSkin(400, [](int) { return 20; }));
  ASSERT_TRUE(w.Open());
  CListUI* list = ListOf(w);
  std::vector<int> heights(400, 20);
  list->SetScrollPos(SIZE{0, 2000});
  w.Paint();
  // A row above the view grows, one in view shrinks.
  list->GetItemAt(10)->SetFixedHeight(65);
  heights[10] = 65;
  list->GetItemAt(103)->SetFixedHeight(4);
  heights[103] = 4;
  w.Paint();
  ExpectRowsWhereTheScrollPutsThem(w, list, heights);
  // Rows removed above and inside the view, one added above it.
  ASSERT_TRUE(list->RemoveAt(104));
  heights.erase(heights.begin() + 104);
  ASSERT_TRUE(list->RemoveAt(3));
  heights.erase(heights.begin() + 3);
  auto* added = new CListLabelElementUI();
  added->SetFixedHeight(33);
  ASSERT_TRUE(list->AddAt(added, 0));
  heights.insert(heights.begin(), 33);
  w.Paint();
  ExpectRowsWhereTheScrollPutsThem(w, list, heights);
  // A hidden row takes no room; shown again, it does.
  list->GetItemAt(50)->SetVisible(false);
  w.Paint();
  std::vector<int> without = heights;
  without[50] = 0;
  ExpectRowsWhereTheScrollPutsThem(w, list, without);
  list->GetItemAt(50)->SetVisible(true);
  w.Paint();
  ExpectRowsWhereTheScrollPutsThem(w, list, heights);
  list->SetScrollPos(SIZE{0, 900});
  ExpectRowsWhereTheScrollPutsThem(w, list, heights);
}

TEST(ListScrollTest, ContainerRowChildrenFollowADeepScroll) {
  std::wstring skin = L"<Window size=\"300,240\"><VerticalLayout><List name=\"list\" vscrollbar=\"true\">"
                      L"<ListHeader height=\"20\"><ListHeaderItem width=\"80\"/><ListHeaderItem width=\"150\"/>"
                      L"</ListHeader>";
  for (int i = 0; i < 500; ++i) {
    const std::wstring n = std::to_wstring(i);
    skin += L"<ListContainerElement name=\"r" + n + L"\" height=\"24\"><Label name=\"a" + n + L"\"/>"
            L"<Button name=\"b" + n + L"\"/></ListContainerElement>";
  }
  SkinWindow w(skin + L"</List></VerticalLayout></Window>");
  ASSERT_TRUE(w.Open());
  CListUI* list = ListOf(w);
  list->SetScrollPos(SIZE{0, 24 * 300 + 5});
  // A child asked before its row still answers where the row now lies.
  for (int i : {0, 305, 499}) {
    const std::wstring n = std::to_wstring(i);
    const RECT child = w.Find((L"b" + n).c_str())->GetPos();
    const RECT row = w.Find((L"r" + n).c_str())->GetPos();
    EXPECT_EQ(20 + 24 * i - (24 * 300 + 5), row.top) << i;
    EXPECT_EQ(row.top, child.top) << i;
    EXPECT_EQ(80, child.left) << i;
  }
  w.Paint();
  const RECT b = w.Find(L"b302")->GetPos();
  EXPECT_EQ(w.Find(L"b302"), w.GetPaintManager().FindControlAtPoint(POINT{b.left + 3, b.top + 3}));
}

TEST(ListScrollTest, RowsTakenOutOfAListDoNotFollowItsScroll) {
  SkinWindow w(TallListSkin(200, [](int) { return 20; }));
  ASSERT_TRUE(w.Open());
  CListUI* list = ListOf(w);
  CControlUI* kept = list->GetItemAt(150);
  list->GetBody()->SetAutoDestroy(false);
  const RECT before = kept->GetPos();
  ASSERT_TRUE(list->Remove(kept));
  list->GetBody()->SetAutoDestroy(true);
  list->SetScrollPos(SIZE{0, 700});
  w.Paint();
  EXPECT_EQ(before.top, kept->GetPos().top);
  EXPECT_EQ(before.bottom, kept->GetPos().bottom);
  delete kept;
}

// A 320 x 200 list with no header band, a vertical bar and |count| container
// rows of 100 x 30 (at 100 %) named t<i>: the body's 304 pixels beside the bar
// hold three rows per line. Row i is filled with its own colour i + 1 over a
// white list, so a pixel names the row painted there.
std::wstring GridListSkin(int count, const std::wstring& list_attrs = L"", const std::wstring& row_attrs = L"") {
  std::wstring skin = L"<Window size=\"320,200\"><VerticalLayout><List name=\"list\" header=\"hidden\" "
                      L"vscrollbar=\"true\" bkcolor=\"#FFFFFFFF\" " + list_attrs + L">";
  for (int i = 0; i < count; ++i) {
    wchar_t color[16];
    swprintf(color, 16, L"#FF%06X", i + 1);
    skin += L"<ListContainerElement name=\"t" + std::to_wstring(i) + L"\" width=\"100\" height=\"30\" bkcolor=\"" +
            color + L"\" " + row_attrs + L"/>";
  }
  return skin + L"</List></VerticalLayout></Window>";
}

// Where the rows of a grid list of |cell| cells, three per line, stand at the
// list's scroll: the shown rows fill the cells in order, a hidden row takes
// none (and has no place to check).
std::vector<RECT> GridPlaces(CListUI* list, SIZE cell, const std::vector<bool>& shown) {
  const RECT body = list->GetBody()->GetPos();
  const int top = body.top - list->GetScrollPos().cy;
  std::vector<RECT> places;
  int k = 0;
  for (bool on : shown) {
    if (!on) {
      places.push_back(RECT{});
      continue;
    }
    const int left = body.left + cell.cx * (k % 3);
    const int y = top + cell.cy * (k / 3);
    places.push_back(RECT{left, y, left + cell.cx, y + cell.cy});
    ++k;
  }
  return places;
}

// The painted body shows each row's colour in its place and the list's white
// where no row is, on the columns |xs| and every 5 pixels down.
void ExpectGridPainted(SkinWindow& w, CListUI* list, const std::vector<RECT>& places, std::initializer_list<int> xs) {
  int width = 0;
  int height = 0;
  const std::vector<std::uint32_t> pixels = w.Pixels(&width, &height);
  const RECT band = list->GetBody()->GetPos();
  ASSERT_LE(band.bottom, height);
  for (int x : xs) {
    for (int y = band.top; y < band.bottom; y += 5) {
      const POINT pt{x, y};
      const auto held = std::find_if(places.begin(), places.end(), [pt](const RECT& rc) { return ::PtInRect(&rc, pt) != 0; });
      const std::uint32_t expected = held == places.end() ? 0xFFFFFFu : static_cast<std::uint32_t>(held - places.begin()) + 1;
      EXPECT_EQ(expected, pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF) << "x " << x << " y " << y;
    }
  }
}

// One way of scrolling a grid list, by a user's message or by a call.
struct GridScrollStep {
  const char* name;
  void (*scroll)(SkinWindow& w, CListUI* list);
};

// The steps run in this order on one list; each moves the scroll.
const GridScrollStep kGridScrollSteps[] = {
    {"wheel down", [](SkinWindow& w, CListUI*) { Wheel(w, 150, 100, true); }},
    {"page down key", [](SkinWindow& w, CListUI*) { w.Key(VK_NEXT); }},
    {"bar button down",
     [](SkinWindow& w, CListUI* list) {
       const RECT b = list->GetVerticalScrollBar()->GetButton2Rect();
       w.Click((b.left + b.right) / 2, (b.top + b.bottom) / 2);
     }},
    {"bar rail below the thumb",
     [](SkinWindow& w, CListUI* list) {
       const RECT thumb = list->GetVerticalScrollBar()->GetThumbRect();
       w.Click((thumb.left + thumb.right) / 2, thumb.bottom + 10);
     }},
    {"deep, into a line", [](SkinWindow&, CListUI* list) { list->SetScrollPos(SIZE{0, 30 * 250 + 17}); }},
    {"wheel up", [](SkinWindow& w, CListUI*) { Wheel(w, 50, 60, false); }},
    {"end key selects the last row", [](SkinWindow& w, CListUI*) { w.Key(VK_END); }},
    {"deep, back up", [](SkinWindow&, CListUI* list) { list->SetScrollPos(SIZE{0, 30 * 101 + 3}); }},
    {"home key selects the first row", [](SkinWindow& w, CListUI*) { w.Key(VK_HOME); }},
    {"deep, to the end", [](SkinWindow&, CListUI* list) { list->Scroll(ScrollStep::kEndDown); }},
};

TEST(ListGridTest, GridRowsKeepTheirCellsWhileScrolling) {
  constexpr int kRows = 1500;  // 500 lines
  SkinWindow w(GridListSkin(kRows));
  ASSERT_TRUE(w.Open());
  CListUI* list = ListOf(w);
  ASSERT_TRUE(list->GetVerticalScrollBar()->IsVisible());
  EXPECT_EQ(30 * 500 - 200, list->GetScrollRange().cy);
  const std::vector<bool> shown(kRows, true);
  w.Click(150, 10);  // the list takes the keys
  ASSERT_EQ(1, list->GetCurrentSelection());
  for (const GridScrollStep& step : kGridScrollSteps) {
    SCOPED_TRACE(step.name);
    const int before = list->GetScrollPos().cy;
    step.scroll(w, list);
    ASSERT_NE(before, list->GetScrollPos().cy);
    // 302 lies beside the last column, left of the bar.
    ExpectRowsAt(w, list, GridPlaces(list, SIZE{100, 30}, shown), {1, 50, 150, 250, 299, 302});
    w.Paint();
    const std::vector<RECT> places = GridPlaces(list, SIZE{100, 30}, shown);
    ExpectRowsAt(w, list, places, {1, 50, 150, 250, 299, 302});
    ExpectGridPainted(w, list, places, {0, 99, 100, 199, 200, 299, 300, 302});
  }
}

// A grid list of 600 rows laid out with something that must not disturb the
// cells: three per line, in the order of the rows shown.
struct GridLayoutCase {
  const char* name;
  const wchar_t* list_attrs;
  const wchar_t* row_attrs;
  std::vector<int> hidden;
};

class ListGridLayoutTest : public ::testing::TestWithParam<GridLayoutCase> {};

TEST_P(ListGridLayoutTest, RowsFillTheCellsInOrder) {
  const GridLayoutCase& c = GetParam();
  constexpr int kRows = 600;
  SkinWindow w(GridListSkin(kRows, c.list_attrs, c.row_attrs));
  ASSERT_TRUE(w.Open());
  CListUI* list = ListOf(w);
  std::vector<bool> shown(kRows, true);
  for (int i : c.hidden) {
    list->GetItemAt(i)->SetVisible(false);
    shown[i] = false;
  }
  w.Paint();
  const int lines = (kRows - static_cast<int>(c.hidden.size()) + 2) / 3;
  EXPECT_EQ(30 * lines - 200, list->GetScrollRange().cy);
  for (int scroll : {0, 30 * 99 + 11, 30 * lines}) {
    list->SetScrollPos(SIZE{0, scroll});
    ExpectRowsAt(w, list, GridPlaces(list, SIZE{100, 30}, shown), {50, 150, 250, 302});
    const std::vector<RECT> places = GridPlaces(list, SIZE{100, 30}, shown);
    ExpectGridPainted(w, list, places, {50, 150, 250, 302});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListGridLayoutTest,
    ::testing::Values(GridLayoutCase{"hidden_rows_take_no_cell", L"", L"", {1, 302, 303, 304, 305}},
                      GridLayoutCase{"child_padding", L"childpadding=\"4\"", L"", {}},
                      GridLayoutCase{"rows_allowed_wider_than_a_cell", L"", L"maxwidth=\"150\"", {}}),
    [](const ::testing::TestParamInfo<GridLayoutCase>& info) { return std::string(info.param.name); });

TEST(ListGridTest, GridCellsScaleWithTheWindow) {
  constexpr int kRows = 300;
  SkinWindow w(GridListSkin(kRows), 150);  // cells of 150 x 45, three beside a 24-pixel bar
  ASSERT_TRUE(w.Open());
  CListUI* list = ListOf(w);
  const std::vector<bool> shown(kRows, true);
  list->SetScrollPos(SIZE{0, 45 * 40 + 20});
  ExpectRowsAt(w, list, GridPlaces(list, SIZE{150, 45}, shown), {75, 225, 375, 452});
  const std::vector<RECT> places = GridPlaces(list, SIZE{150, 45}, shown);
  ExpectGridPainted(w, list, places, {0, 149, 150, 299, 300, 449, 450, 453});
}

TEST(ListScrollTest, SideScrollingMovesHeaderAndColumnsWithTheRows) {
  SkinWindow w(L"<Window size=\"200,120\"><VerticalLayout><List name=\"list\" hscrollbar=\"true\"><ListHeader height=\"20\">"
               L"<ListHeaderItem name=\"h0\" width=\"150\"/><ListHeaderItem name=\"h1\" width=\"150\"/></ListHeader>"
               L"<ListLabelElement name=\"r\" height=\"20\"/></List></VerticalLayout></Window>");
  ASSERT_TRUE(w.Open());
  CListUI* list = ListOf(w);
  ASSERT_NE(nullptr, list->GetHorizontalScrollBar());
  EXPECT_TRUE(list->GetHorizontalScrollBar()->IsVisible());
  EXPECT_EQ(100, list->GetScrollRange().cx);
  EXPECT_EQ(300, w.Find(L"r")->GetWidth());
  list->SetScrollPos(SIZE{40, 0});
  w.Paint();
  EXPECT_EQ(40, list->GetScrollPos().cx);
  EXPECT_EQ(-40, w.Find(L"r")->GetPos().left);
  EXPECT_EQ(-40, w.Find(L"h0")->GetPos().left);
  EXPECT_EQ(110, w.Find(L"h1")->GetPos().left);
  EXPECT_EQ(110, list->GetListInfo()->rcColumn[1].left);
}

// ---- row painting

TEST(ListPaintTest, RowBackgroundFollowsTheState) {
  SkinWindow w(ListSkin(L"itembkcolor=\"#FF102030\" itemaltbk=\"true\" itemselectedbkcolor=\"#FF00FF00\""
                        L" itemhotbkcolor=\"#FFFF0000\" itemlinecolor=\"#FF0000FF\" itemshowrowline=\"true\"",
                        4));
  ASSERT_TRUE(w.Open());
  CListUI* list = ListOf(w);
  w.MouseMove(299, 239);  // away from the rows
  EXPECT_EQ(0x102030u, w.PixelAt(250, RowY(0)) & 0xFFFFFF);
  EXPECT_NE(0x102030u, w.PixelAt(250, RowY(1)) & 0xFFFFFF);  // odd rows: no colour
  EXPECT_EQ(0x0000FFu, w.PixelAt(250, RowY(0) + 9) & 0xFFFFFF);  // row line at the bottom
  ASSERT_TRUE(list->SelectItem(2));
  EXPECT_EQ(0x00FF00u, w.PixelAt(250, RowY(2)) & 0xFFFFFF);
  w.MouseMove(250, RowY(3));
  EXPECT_EQ(0xFF0000u, w.PixelAt(250, RowY(3)) & 0xFFFFFF);
  w.Find(L"r3")->SetEnabled(false);  // disabled: the disabled colour, hot state gone
  EXPECT_EQ(0xFFFFFFu, w.PixelAt(250, RowY(3)) & 0xFFFFFF);
}

// Header, alternate rows, a selected row, a hot row, a disabled row, grid
// lines and a text row with per-column texts.
constexpr wchar_t kGoldenList[] =
    L"<Window size=\"240,140\"><VerticalLayout bkcolor=\"#FFFFFFFF\"><List name=\"list\" bkcolor=\"#FFFFFFFF\""
    L" itembkcolor=\"#FFF4F6F8\" itemaltbk=\"true\" itemlinecolor=\"#FFB0B8C0\" itemshowrowline=\"true\""
    L" itemshowcolumnline=\"true\" itemtextcolor=\"#FF202020\" itemtextpadding=\"4,0,0,0\">"
    L"<ListHeader height=\"22\" bkcolor=\"#FFDDE4EA\"><ListHeaderItem width=\"90\" text=\"Name\" textcolor=\"#FF102040\""
    L" bkcolor=\"#FFC8D4E0\"/><ListHeaderItem width=\"110\" text=\"Size\" textcolor=\"#FF102040\"/>"
    L"</ListHeader>"
    L"<ListLabelElement name=\"r0\" height=\"20\" text=\"first\"/>"
    L"<ListLabelElement name=\"r1\" height=\"20\" text=\"second\"/>"
    L"<ListLabelElement name=\"r2\" height=\"20\" text=\"third\"/>"
    L"<ListLabelElement name=\"r3\" height=\"20\" text=\"fourth\" enabled=\"false\"/>"
    L"<ListTextElement name=\"t\" height=\"20\"/>"
    L"</List></VerticalLayout></Window>";

class ListGoldenTest : public ::testing::TestWithParam<testing::GoldenScale> {};

TEST_P(ListGoldenTest, ListStatesLookAsTheirGolden) {
  if (!GetParam().Here()) return;
  const int scale = GetParam().percent;
  SkinWindow w(kGoldenList, GetParam().WindowScale());
  ASSERT_TRUE(w.Open());
  ASSERT_EQ(scale, w.GetPaintManager().GetDpiHelper()->GetScale());
  auto* t = static_cast<CListTextElementUI*>(w.Find(L"t"));
  t->SetColumnText(0, L"cell");
  t->SetColumnText(1, L"12 KB");
  ASSERT_TRUE(ListOf(w)->SelectItem(1));
  const RECT r2 = w.Find(L"r2")->GetPos();
  w.MouseMove(r2.left + 5, (r2.top + r2.bottom) / 2);
  int width = 0;
  int height = 0;
  const std::vector<std::uint32_t> pixels = w.Pixels(&width, &height);
  ASSERT_EQ(240 * scale / 100, width);
  const auto result = GetParam().Match("list", pixels, width, height);
  EXPECT_TRUE(result.ok) << result.message;
}

INSTANTIATE_TEST_SUITE_P(Scales, ListGoldenTest, testing::GoldenScales());

TEST(ListPaintTest, GridLinesFollowAListBackgroundImageOnlyOnContainerRows) {
  char dir[MAX_PATH] = {};
  ::GetTempPathA(MAX_PATH, dir);
  const std::string path = std::string(dir) + "ql_list_bk_" + std::to_string(::GetCurrentProcessId()) + ".png";
  ASSERT_TRUE(testing::WritePng(path, std::vector<std::uint32_t>(8 * 8, 0xFF20C040), 8, 8));
  const std::wstring image(path.begin(), path.end());
  SkinWindow w(L"<Window size=\"200,100\"><VerticalLayout bkcolor=\"#FFFFFFFF\"><List name=\"list\" header=\"hidden\""
               L" itembkimage=\"" + image + L"\" itemlinecolor=\"#FF0000FF\" itemshowrowline=\"true\">"
               L"<ListLabelElement name=\"label\" height=\"20\"/>"
               L"<ListContainerElement name=\"box\" height=\"20\"/></List></VerticalLayout></Window>");
  ASSERT_TRUE(w.Open());
  w.MouseMove(199, 99);
  EXPECT_EQ(0x20C040u, w.PixelAt(100, 10) & 0xFFFFFF);  // the image fills the label row
  EXPECT_EQ(0x20C040u, w.PixelAt(100, 19) & 0xFFFFFF);  // and no line follows it
  EXPECT_EQ(0x20C040u, w.PixelAt(100, 30) & 0xFFFFFF);
  EXPECT_EQ(0x0000FFu, w.PixelAt(100, 39) & 0xFFFFFF);  // the container row still draws its line
  ::DeleteFileA(path.c_str());
}

class FixedSource : public IListTextSourceUI {
 public:
  CUiString GetItemText(CControlUI*, int index, int column) override {
    return CUiString((L"s" + std::to_wstring(index) + L"." + std::to_wstring(column)).c_str());
  }
  DWORD GetItemTextColor(CControlUI*, int, int, int state) override {
    states.push_back(state);
    return 0xFFFF0000;
  }
  std::vector<int> states;
};

TEST(ListTextElementTest, ColumnTextsAndColours) {
  SkinWindow w(L"<Window size=\"300,100\"><VerticalLayout><List name=\"list\" itemtextcolor=\"#FF0000FF\">"
               L"<ListHeader height=\"20\"><ListHeaderItem width=\"100\"/><ListHeaderItem width=\"100\"/>"
               L"<ListHeaderItem width=\"100\"/></ListHeader>"
               L"<ListTextElement name=\"t\" height=\"20\"/></List></VerticalLayout></Window>");
  ASSERT_TRUE(w.Open());
  auto* t = static_cast<CListTextElementUI*>(w.Find(L"t"));
  EXPECT_EQ(nullptr, t->GetColumnText(0));
  t->SetColumnText(0, L"first");
  t->SetColumnText(2, L"third");
  EXPECT_STREQ(L"first", t->GetColumnText(0));
  EXPECT_EQ(nullptr, t->GetColumnText(1));  // skipped: no entry
  EXPECT_EQ(nullptr, t->GetColumnText(3));
  // A colour list shorter than the columns: the rest keep the list's colour.
  t->SetColumnTextColor(0, 0xFF00FF00);
  EXPECT_EQ(0xFF00FF00u, t->GetColumnTextColor(0));
  EXPECT_EQ(0xFF0000FFu, t->GetColumnTextColor(2));
  EXPECT_EQ(0xFF0000FFu, t->GetColumnTextColor(7));

  // Text lands in its column.
  int width = 0;
  int height = 0;
  auto pixels = w.Pixels(&width, &height);
  auto dark_in = [&](int x0, int x1) {
    for (int y = 20; y < 40; ++y)
      for (int x = x0; x < x1; ++x)
        if ((pixels[y * width + x] & 0xFFFFFF) != 0xFFFFFF && (pixels[y * width + x] & 0xFFFFFF) != 0) return true;
    return false;
  };
  EXPECT_TRUE(dark_in(0, 100));
  EXPECT_FALSE(dark_in(100, 200));
  EXPECT_TRUE(dark_in(200, 300));

  // A text source supplies texts and colours; its colours are final.
  FixedSource source;
  ListOf(w)->SetTextSource(&source);
  ListOf(w)->SelectItem(0);
  w.Find(L"list")->Invalidate();
  w.Paint();
  ASSERT_FALSE(source.states.empty());
  EXPECT_EQ(2, source.states.back());
}

TEST(ListTextElementTest, MarkupLinksAreNumberedAcrossColumns) {
  SkinWindow w(L"<Window size=\"300,100\"><VerticalLayout><List name=\"list\" itemshowhtml=\"true\">"
               L"<ListHeader height=\"20\"><ListHeaderItem width=\"150\"/><ListHeaderItem width=\"150\"/></ListHeader>"
               L"<ListTextElement name=\"t\" height=\"20\"/></List></VerticalLayout></Window>");
  ASSERT_TRUE(w.Open());
  auto* t = static_cast<CListTextElementUI*>(w.Find(L"t"));
  t->SetColumnText(0, L"{a one}x{/a}");
  t->SetColumnText(1, L"{a two}y{/a} {a three}z{/a}");
  w.Paint();
  ASSERT_EQ(3, t->GetLinkCount());
  EXPECT_STREQ(L"one", t->GetLinkText(0).GetData());
  EXPECT_STREQ(L"two", t->GetLinkText(1).GetData());
  EXPECT_STREQ(L"three", t->GetLinkText(2).GetData());
  EXPECT_GE(t->GetLinkRect(1).left, 150);
  const RECT second = t->GetLinkRect(1);
  w.ClearSeen();
  w.Click((second.left + second.right) / 2, (second.top + second.bottom) / 2);
  ASSERT_EQ(1, Count(w, L"link"));
  for (const auto& s : w.Seen()) {
    if (s.type == L"link") {
      EXPECT_EQ(1u, s.wparam);
    }
  }
  EXPECT_EQ(0, Count(w, L"itemclick"));
}

TEST(ListTest, TenThousandRowsSelectByKeyAndMouse) {
  SkinWindow w(ListSkin(L"multiselect=\"true\"", 0));
  ASSERT_TRUE(w.Open());
  CListUI* list = ListOf(w);
  for (int i = 0; i < 10000; ++i) {
    auto* row = new CListLabelElementUI();
    row->SetFixedHeight(20);
    row->SetText((L"row " + std::to_wstring(i)).c_str());
    ASSERT_TRUE(list->Add(row));
  }
  w.Paint();
  EXPECT_EQ(10000, list->GetCount());
  EXPECT_EQ(9999, static_cast<CListLabelElementUI*>(list->GetItemAt(9999))->GetIndex());
  w.Click(50, RowY(4));
  w.Key(VK_END);
  EXPECT_EQ((std::vector<int>{9999}), Selected(list));
  {
    HeldKey ctrl(VK_CONTROL);
    w.Key('A');
  }
  EXPECT_EQ(10000, list->GetSelectionCount());
}

}  // namespace
}  // namespace SkinUI
