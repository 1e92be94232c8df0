// Control base, container and box layouts without a window: positions after
// SetPos, attribute parsing and the attribute-list text.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui_toolkit/controls/label.h"
#include "ui_toolkit/core/container.h"
#include "ui_toolkit/core/horizontal_layout.h"
#include "ui_toolkit/core/vertical_layout.h"
#include "ui_toolkit/core/tests/rect_text.h"

namespace SkinUI {
namespace {

using testing::Same;

using testing::Str;

CControlUI* Child(CContainerUI& box, const wchar_t* attributes) {
  auto* c = new CControlUI();
  c->ApplyAttributeString(attributes);
  box.Add(c);
  return c;
}

TEST(BoxLayoutTest, VerticalStretchChildrenShareWhatIsLeft) {
  struct Case {
    int height;
    int want_last;
  } cases[] = {{250, 100}, {251, 101}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    CVerticalLayoutUI box;
    CControlUI* fixed = Child(box, L"height=\"50\"");
    CControlUI* s1 = Child(box, L"");
    CControlUI* s2 = Child(box, L"");
    box.SetPos(RECT{0, 0, 80, c.height});
    EXPECT_TRUE(Same(RECT{0, 0, 80, 50}, fixed->GetPos())) << Str(fixed->GetPos());
    EXPECT_TRUE(Same(RECT{0, 50, 80, 150}, s1->GetPos())) << Str(s1->GetPos());
    EXPECT_EQ(c.want_last, s2->GetHeight());
  }
}

TEST(BoxLayoutTest, StretchShareNeverGoesBelowZeroOrTheMinimum) {
  CVerticalLayoutUI box;
  Child(box, L"height=\"80\"");
  CControlUI* s = Child(box, L"");
  CControlUI* m = Child(box, L"minheight=\"7\"");
  box.SetPos(RECT{0, 0, 10, 60});
  EXPECT_EQ(0, s->GetHeight());
  EXPECT_EQ(7, m->GetHeight());
}

// A box with its attributes laid out in |rc|, and where each of its children
// (with their attributes) must land; a child without a place must be hidden.
struct PlacementCase {
  const char* name;
  enum Kind { kVertical, kHorizontal, kPlain } kind;
  const wchar_t* attributes;
  RECT rc;
  struct Child {
    const wchar_t* attributes;
    std::optional<RECT> want;
  };
  std::vector<Child> children;
};

std::unique_ptr<CContainerUI> MakeBox(PlacementCase::Kind kind) {
  switch (kind) {
    case PlacementCase::kVertical:
      return std::make_unique<CVerticalLayoutUI>();
    case PlacementCase::kHorizontal:
      return std::make_unique<CHorizontalLayoutUI>();
    case PlacementCase::kPlain:
      break;
  }
  return std::make_unique<CContainerUI>();
}

TEST(BoxLayoutTest, ChildrenLandWhereTheBoxAndTheirAttributesPlaceThem) {
  const PlacementCase cases[] = {
      // Nothing stretches, so the fixed children sit at the bottom of the
      // inner area (90 - 34 = 56 down); centred children ignore their paddings.
      {"padding, alignment and child padding",
       PlacementCase::kVertical,
       L"inset=\"5,5,5,5\" childpadding=\"4\" childvalign=\"bottom\" childalign=\"center\"",
       RECT{0, 0, 110, 100},
       {{L"height=\"20\" width=\"40\" padding=\"30,0,0,0\"", RECT{35, 61, 75, 81}},
        {L"height=\"20\" visible=\"false\"", std::nullopt},
        {L"height=\"10\"", RECT{5, 85, 105, 95}}}},
      {"horizontal aligns along and across as the vertical does",
       PlacementCase::kHorizontal,
       L"inset=\"5,5,5,5\" childpadding=\"4\" childalign=\"right\" childvalign=\"vcenter\"",
       RECT{0, 0, 100, 110},
       {{L"width=\"20\" height=\"40\" padding=\"0,30,0,0\"", RECT{61, 35, 81, 75}},
        {L"width=\"20\" visible=\"false\"", std::nullopt},
        {L"width=\"10\"", RECT{85, 5, 95, 105}}}},
      // Three stretch children share 101 as 33 each; the capped one leaves
      // its 13 to the last.
      {"vertical: far cross alignment, the last stretch child takes the rest",
       PlacementCase::kVertical,
       L"childalign=\"right\"",
       RECT{0, 0, 50, 101},
       {{L"width=\"20\" padding=\"0,0,5,0\"", RECT{25, 0, 45, 33}},
        {L"maxheight=\"20\"", RECT{0, 33, 50, 53}},
        {L"", RECT{0, 53, 50, 101}}}},
      {"horizontal: far cross alignment, the last stretch child takes the rest",
       PlacementCase::kHorizontal,
       L"childvalign=\"bottom\"",
       RECT{0, 0, 101, 50},
       {{L"height=\"20\" padding=\"0,0,0,5\"", RECT{0, 25, 33, 45}},
        {L"maxwidth=\"20\"", RECT{33, 0, 53, 50}},
        {L"", RECT{53, 0, 101, 50}}}},
      {"horizontal mirrors the vertical",
       PlacementCase::kHorizontal,
       L"childvalign=\"vcenter\"",
       RECT{0, 0, 200, 40},
       {{L"width=\"50\" height=\"10\"", RECT{0, 15, 50, 25}},
        {L"padding=\"2,0,3,0\"", RECT{52, 0, 167, 40}},
        {L"width=\"30\"", RECT{170, 0, 200, 40}}}},
      // The float child lies 30 pixels left of the right edge, 20 wide.
      {"plain container stacks children and places float children",
       PlacementCase::kPlain,
       L"",
       RECT{0, 0, 200, 100},
       {{L"maxwidth=\"50\"", RECT{0, 0, 50, 100}},
        {L"", RECT{0, 0, 200, 100}},
        {L"float=\"true\" pos=\"-10,10,-30,30\"", RECT{170, 10, 190, 30}}}},
  };
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CContainerUI> box = MakeBox(c.kind);
    box->ApplyAttributeString(c.attributes);
    std::vector<CControlUI*> children;
    for (const PlacementCase::Child& child : c.children) children.push_back(Child(*box, child.attributes));
    box->SetPos(c.rc);
    for (size_t i = 0; i < children.size(); ++i) {
      if (c.children[i].want.has_value()) {
        EXPECT_TRUE(Same(*c.children[i].want, children[i]->GetPos())) << i << ": " << Str(children[i]->GetPos());
      } else {
        EXPECT_FALSE(children[i]->IsVisible()) << i;
      }
    }
  }
}

// A separator drag on one layout, written along its axis: the layout spans
// [100, 150) on it (0..100 across), the mouse is pressed at |press| and then
// moved to each of |moves|; after the release the layout must span |want|.
struct SeparatorDragCase {
  enum Axes { kBoth, kVerticalOnly, kHorizontalOnly };
  const char* name;
  Axes axes;
  int sep;
  int min_length;  // 0: none
  int max_length;  // 0: none
  int press;
  std::vector<int> moves;
  struct Span {
    int from;
    int to;
  } band, want;
  int want_fixed;
};

class AxisBox {
 public:
  explicit AxisBox(bool vertical)
      : vertical_(vertical), box_(MakeBox(vertical ? PlacementCase::kVertical : PlacementCase::kHorizontal)) {}
  void Set(const wchar_t* height_name, const wchar_t* width_name, int value) {
    box_->SetAttribute(vertical_ ? height_name : width_name, std::to_wstring(value).c_str());
  }
  void Place(int from, int to) { box_->SetPos(vertical_ ? RECT{0, from, 100, to} : RECT{from, 0, to, 100}); }
  void Send(int type, int at) {
    ControlEventUI event;
    event.Type = type;
    event.ptMouse = vertical_ ? POINT{50, at} : POINT{at, 50};
    box_->HandleEvent(event);
  }
  RECT Band() const {
    if (vertical_) return static_cast<CVerticalLayoutUI*>(box_.get())->GetSeparatorRect(false);
    return static_cast<CHorizontalLayoutUI*>(box_.get())->GetSeparatorRect(false);
  }
  RECT Along(const SeparatorDragCase::Span& span) const {
    return vertical_ ? RECT{0, span.from, 100, span.to} : RECT{span.from, 0, span.to, 100};
  }
  int Fixed() const { return vertical_ ? box_->GetFixedHeight() : box_->GetFixedWidth(); }
  RECT Pos() const { return box_->GetPos(); }

 private:
  bool vertical_;
  std::unique_ptr<CContainerUI> box_;
};

TEST(BoxLayoutTest, SeparatorDragMovesTheEdgeWithTheMouse) {
  using C = SeparatorDragCase;
  const SeparatorDragCase cases[] = {
      {"far band shrinks", C::kBoth, 4, 0, 0, 148, {140}, {146, 150}, {100, 142}, 42},
      {"near band shrinks", C::kBoth, -4, 0, 0, 102, {110}, {100, 104}, {108, 150}, 42},
      {"the maximum stops the edge", C::kBoth, 4, 0, 60, 148, {170, 180}, {146, 150}, {100, 160}, 60},
      {"a press beside the band starts no drag", C::kBoth, 4, 0, 0, 140, {160}, {146, 150}, {100, 150}, 0},
      // Across a horizontal layout the edge follows the mouse as soon as the
      // mouse is inside the band.
      {"far band: the edge follows the first step", C::kHorizontalOnly, 4, 0, 0, 148, {153}, {146, 150}, {100, 155}, 55},
      {"far band: every step moves the edge", C::kHorizontalOnly, 4, 0, 0, 148, {153, 158}, {146, 150}, {100, 160}, 60},
      {"near band: the edge follows the first step", C::kHorizontalOnly, -4, 0, 0, 102, {98}, {100, 104}, {96, 150}, 54},
      // The minimum stops the edge at 130 while the mouse goes on to 110; the
      // way back pulls only once the mouse is in the band again (126..130).
      {"a mouse left behind by the minimum pulls again from the band", C::kHorizontalOnly,
       4, 30, 0, 148, {110, 120, 128}, {146, 150}, {100, 138}, 38},
      // A band thicker than the layout is the whole layout, never beyond it.
      {"a far band never reaches past the near edge", C::kHorizontalOnly, 80, 0, 0, 101, {111}, {100, 150}, {100, 160}, 60},
      {"a near band never reaches past the far edge", C::kHorizontalOnly, -80, 0, 0, 149, {139}, {100, 150}, {90, 150}, 60},
      // Down a vertical layout a bottom edge is pulled down only by a mouse at
      // least the band's height below it, and a top edge pulled up only by a
      // mouse at least the band's height above it.
      {"far band: a step inside the band's reach leaves the edge", C::kVerticalOnly, 4, 0, 0, 148, {153}, {146, 150}, {100, 150}, 0},
      {"far band: the edge moves once the mouse is the band's height below it", C::kVerticalOnly,
       4, 0, 0, 148, {153, 158}, {146, 150}, {100, 155}, 55},
      {"near band: a step inside the band's reach leaves the edge", C::kVerticalOnly, -4, 0, 0, 102, {98}, {100, 104}, {100, 150}, 0},
      {"near band: the edge moves once the mouse is the band's height above it", C::kVerticalOnly,
       -4, 0, 0, 102, {98, 94}, {100, 104}, {96, 150}, 54},
      {"a mouse left behind by the minimum pulls again only past the band", C::kVerticalOnly,
       4, 30, 0, 148, {110, 120, 128, 140}, {146, 150}, {100, 142}, 42},
      {"a far band thicker than the layout", C::kVerticalOnly, 80, 0, 0, 101, {111, 240}, {100, 150}, {100, 279}, 179},
  };
  for (const bool vertical : {true, false}) {
    for (const SeparatorDragCase& c : cases) {
      if (c.axes == (vertical ? C::kHorizontalOnly : C::kVerticalOnly)) continue;
      SCOPED_TRACE(std::string(vertical ? "vertical: " : "horizontal: ") + c.name);
      AxisBox box(vertical);
      box.Set(L"sepheight", L"sepwidth", c.sep);
      if (c.min_length > 0) box.Set(L"minheight", L"minwidth", c.min_length);
      if (c.max_length > 0) box.Set(L"maxheight", L"maxwidth", c.max_length);
      box.Place(100, 150);
      EXPECT_TRUE(Same(box.Along(c.band), box.Band())) << Str(box.Band());
      box.Send(UIEVENT_BUTTONDOWN, c.press);
      for (const int at : c.moves) box.Send(UIEVENT_MOUSEMOVE, at);
      box.Send(UIEVENT_BUTTONUP, c.moves.back());
      EXPECT_TRUE(Same(box.Along(c.want), box.Pos())) << Str(box.Pos());
      EXPECT_EQ(c.want_fixed, box.Fixed());
    }
  }
}

TEST(ContainerTest, HiddenContainerPassesVisibilityToChildren) {
  CContainerUI box;
  box.SetVisible(false);
  CControlUI* a = Child(box, L"");
  EXPECT_FALSE(a->IsVisible());
  box.SetVisible(true);
  EXPECT_TRUE(a->IsVisible());
}

TEST(ContainerTest, RemoveOfAStrangerDestroysNothing) {
  CContainerUI box;
  CControlUI stranger;
  EXPECT_FALSE(box.Remove(&stranger));
  EXPECT_FALSE(box.Remove(nullptr));
  EXPECT_FALSE(box.RemoveAt(0));
}

TEST(ControlAttributeTest, ValuesParseAsTheSkinsWriteThem) {
  struct Case {
    const char* what;
    std::vector<std::pair<const wchar_t*, const wchar_t*>> set;  // in this order, on one control
    std::function<void(const CControlUI&)> check;
  };
  const Case cases[] = {
      {"bkcolor skips leading blanks", {{L"bkcolor", L"  #FF102030"}},
       [](const CControlUI& c) { EXPECT_EQ(0xFF102030u, c.GetBackgroundColor()); }},
      {"bordercolor skips no blanks", {{L"bordercolor", L"  #FF102030"}},
       [](const CControlUI& c) { EXPECT_EQ(0u, c.GetBorderColor()); }},
      {"a 0x prefix", {{L"bkcolor2", L"0x80FF0000"}},
       [](const CControlUI& c) { EXPECT_EQ(0x80FF0000u, c.GetBackgroundColor2()); }},
      {"six digits: alpha 0", {{L"forecolor", L"102030"}},
       [](const CControlUI& c) { EXPECT_EQ(0x00102030u, c.GetForeColor()); }},
      {"pos gives the fixed corner and size", {{L"pos", L"-1,-1,20,30"}},
       [](const CControlUI& c) {
         EXPECT_EQ(20, c.GetFixedXY().cx);
         EXPECT_EQ(30, c.GetFixedXY().cy);
         EXPECT_EQ(21, c.GetFixedWidth());
         EXPECT_EQ(31, c.GetFixedHeight());
       }},
      {"floatalign by names", {{L"floatalign", L"right,bottom"}},
       [](const CControlUI& c) { EXPECT_EQ(10u, c.GetFloatAlign()); }},
      {"floatalign null clears it", {{L"floatalign", L"right,bottom"}, {L"floatalign", L"null"}},
       [](const CControlUI& c) { EXPECT_EQ(0u, c.GetFloatAlign()); }},
      {"float with fractions", {{L"float", L"0.5,0,0.5,0"}},
       [](const CControlUI& c) {
         EXPECT_TRUE(c.IsFloat());
         EXPECT_DOUBLE_EQ(0.5, c.GetFloatPercent().left);
       }},
      {"visible TRUE in any case", {{L"visible", L"false"}, {L"visible", L"TRUE"}},
       [](const CControlUI& c) { EXPECT_TRUE(c.IsVisible()); }},
      {"visible yes is not true", {{L"visible", L"TRUE"}, {L"visible", L"yes"}},
       [](const CControlUI& c) { EXPECT_FALSE(c.IsVisible()); }},
      {"one bordersize number replaces the sides", {{L"bordersize", L"0,1,0,1"}, {L"bordersize", L"2"}},
       [](const CControlUI& c) {
         EXPECT_EQ(2, c.GetBorderSize());
         EXPECT_TRUE(Same(RECT{}, c.GetBorderRect()));
       }},
      {"bordersize sides keep the number",
       {{L"bordersize", L"0,1,0,1"}, {L"bordersize", L"2"}, {L"bordersize", L"0,1,0,1"}},
       [](const CControlUI& c) { EXPECT_EQ(2, c.GetBorderSize()); }},
      {"cursor by name", {{L"cursor", L"hand"}}, [](const CControlUI& c) { EXPECT_EQ(32649, c.GetCursor()); }},
      {"an unknown style is kept as it stands", {{L"style", L"nosuchstyle"}},
       [](const CControlUI& c) { EXPECT_STREQ(L"nosuchstyle", c.GetCustomAttribute(L"style")); }},
      {"a custom attribute keeps its first value", {{L"mydata", L"x"}, {L"mydata", L"y"}},
       [](const CControlUI& c) { EXPECT_STREQ(L"x", c.GetCustomAttribute(L"mydata")); }},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    CControlUI c;
    for (const auto& [name, value] : row.set) c.SetAttribute(name, value);
    row.check(c);
  }
}

TEST(ControlAttributeTest, ShortOrMalformedValuesNeverReadPastTheirEnd) {
  CControlUI c;
  for (const wchar_t* value : {L"", L"1", L"1,", L"1,2,", L",,,,,,", L"-", L"#", L"0x"}) {
    c.SetAttribute(L"pos", value);
    c.SetAttribute(L"padding", value);
    c.SetAttribute(L"bordersize", value);
    c.SetAttribute(L"borderround", value);
    c.SetAttribute(L"float", value);
    c.SetAttribute(L"bkcolor", value);
  }
  c.SetAttribute(L"padding", L"1,2");
  EXPECT_TRUE(Same(RECT{1, 2, 0, 0}, c.GetPadding()));
}

TEST(ControlAttributeTest, AttributeListStopsAtTheFirstMalformedPair) {
  CControlUI c;
  c.ApplyAttributeString(L"name=\"a\"text=\"b\"");
  EXPECT_STREQ(L"a", c.GetName().GetData());
  EXPECT_STREQ(L"", c.GetText().GetData());
  CControlUI d;
  d.ApplyAttributeString(L"\r\n\tname=\"a\",  text=\"x &quot;y&quot;\" tooltip=\"one<n>two\"");
  EXPECT_STREQ(L"a", d.GetName().GetData());
  EXPECT_STREQ(L"x ", d.GetText().GetData());  // a quote ends the value
  CControlUI e;
  e.SetText(L"one{\\n}two");
  EXPECT_STREQ(L"one\ntwo", e.GetText().GetData());
  e.SetToolTip(L"one<n>two");
  EXPECT_STREQ(L"one\r\ntwo", e.GetToolTip().GetData());
}

TEST(ControlTest, NewControlDefaultsAndSetPosNormalises) {
  CControlUI c;
  EXPECT_EQ(9999, c.GetMaxWidth());
  EXPECT_EQ(9999, c.GetMaxHeight());
  EXPECT_EQ(300, c.GetToolTipWidth());
  EXPECT_TRUE(c.IsVisible());
  EXPECT_TRUE(c.IsEnabled());
  EXPECT_TRUE(c.IsMouseEnabled());
  EXPECT_TRUE(c.IsKeyboardEnabled());
  EXPECT_FALSE(c.IsFocused());
  c.SetPos(RECT{10, 10, 5, 20});
  EXPECT_TRUE(Same(RECT{10, 10, 10, 20}, c.GetPos()));
  c.SetFixedWidth(40);
  c.SetFixedWidth(-1);
  EXPECT_EQ(40, c.GetFixedWidth());
}

TEST(LabelTest, ValignThenWordbreakWrapsAndTheOppositeOrderDoesNot) {
  const struct {
    const char* what;
    std::vector<std::pair<const wchar_t*, const wchar_t*>> set;
    UINT style;
  } cases[] = {
      {"valign then wordbreak", {{L"valign", L"vcenter"}, {L"wordbreak", L"true"}},
       DT_WORDBREAK | DT_EDITCONTROL | DT_VCENTER},
      {"wordbreak then valign", {{L"wordbreak", L"true"}, {L"valign", L"vcenter"}},
       DT_SINGLELINE | DT_VCENTER | DT_EDITCONTROL},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    CLabelUI label;
    for (const auto& [name, value] : row.set) label.SetAttribute(name, value);
    EXPECT_EQ(row.style, label.GetTextStyle());
  }
  CLabelUI c;
  c.SetAttribute(L"textcolor", L"#FF00FF00");
  CLabelUI d;
  d.SetAttribute(L"textcolor", L"FF00FF00");
  EXPECT_EQ(c.GetTextColor(), d.GetTextColor());
}

}  // namespace
}  // namespace SkinUI
