// The paint manager seen from a real window: mouse and key messages become
// control events, notifications reach the window in order, focus and Tab
// navigation, timers and the asynchronous queue.
#include "ui_toolkit/core/paint_manager.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include "ui_toolkit/controls/button.h"
#include "ui_toolkit/core/container.h"
#include "ui_toolkit/core/tests/skin_window.h"

namespace SkinUI {
namespace {

using testing::PumpPosted;
using testing::PumpUntil;
using testing::SkinWindow;

// Three buttons side by side, 100 pixels wide each, in a 300 x 100 window;
// single-line controls in a horizontal layout keep their measured height.
constexpr wchar_t kThreeButtons[] =
    L"<Window size=\"300,100\"><HorizontalLayout bkcolor=\"#FFFFFFFF\">"
    L"<Button name=\"a\" width=\"100\" height=\"100\" text=\"A\"/><Button name=\"b\" width=\"100\" height=\"100\" text=\"B\"/>"
    L"<Button name=\"c\" width=\"100\" height=\"100\" text=\"C\"/></HorizontalLayout></Window>";

TEST(PaintManagerTest, PressAndReleaseOnAButtonSendsOneClick) {
  SkinWindow w(kThreeButtons);
  ASSERT_TRUE(w.Open());
  w.ClearSeen();
  w.MouseDown(150, 50);
  EXPECT_TRUE(w.SeenTypes(L"b").empty() || w.SeenTypes(L"b") == std::vector<std::wstring>{L"setfocus"});
  // Moved out and back in while pressed, then released inside: one click.
  w.MouseMove(250, 50);
  EXPECT_EQ(0u, static_cast<CButtonUI*>(w.Find(L"b"))->GetButtonState() & UISTATE_PUSHED);
  w.MouseMove(150, 50);
  EXPECT_NE(0u, static_cast<CButtonUI*>(w.Find(L"b"))->GetButtonState() & UISTATE_PUSHED);
  w.MouseUp(150, 50);
  int clicks = 0;
  for (const auto& s : w.Seen()) clicks += (s.type == L"click" && s.sender == L"b");
  EXPECT_EQ(1, clicks);
}

TEST(PaintManagerTest, ReleaseOutsideTheButtonSendsNoClick) {
  SkinWindow w(kThreeButtons);
  ASSERT_TRUE(w.Open());
  w.ClearSeen();
  w.MouseDown(50, 50);
  // The capture holds the button: its button-up still arrives, outside it.
  w.MouseMove(250, 50);
  w.MouseUp(250, 50);
  for (const auto& s : w.Seen()) EXPECT_NE(L"click", s.type) << testing::Narrow(s.sender);
  EXPECT_EQ(0u, static_cast<CButtonUI*>(w.Find(L"a"))->GetButtonState() & (UISTATE_PUSHED | UISTATE_CAPTURED));
}

TEST(PaintManagerTest, HoverFollowsTheMouseAndLeavesThroughTheSyntheticMove) {
  SkinWindow w(kThreeButtons);
  ASSERT_TRUE(w.Open());
  auto* a = static_cast<CButtonUI*>(w.Find(L"a"));
  auto* b = static_cast<CButtonUI*>(w.Find(L"b"));
  w.MouseMove(50, 50);
  EXPECT_NE(0u, a->GetButtonState() & UISTATE_HOT);
  w.MouseMove(150, 50);
  EXPECT_EQ(0u, a->GetButtonState() & UISTATE_HOT);
  EXPECT_NE(0u, b->GetButtonState() & UISTATE_HOT);
  // The mouse leaving the window arrives as a move to (-1, -1).
  ::SendMessageW(w.Hwnd(), WM_MOUSEMOVE, 0, static_cast<LPARAM>(-1));
  EXPECT_EQ(0u, b->GetButtonState() & UISTATE_HOT);
}

// The tooltip window of this thread that |owner| owns, or null.
HWND FindOwnedTooltip(HWND owner) {
  struct Search {
    HWND owner;
    HWND found = nullptr;
  } search{owner};
  ::EnumThreadWindows(
      ::GetCurrentThreadId(),
      [](HWND window, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        wchar_t name[64] = {};
        ::GetClassNameW(window, name, 64);
        if (::_wcsicmp(name, TOOLTIPS_CLASSW) != 0 || ::GetWindow(window, GW_OWNER) != s->owner) return TRUE;
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

TEST(PaintManagerTest, HoveringAControlWithATooltipShowsItsText) {
  SkinWindow w(L"<Window size=\"300,100\"><HorizontalLayout bkcolor=\"#FFFFFFFF\">"
               L"<Button name=\"a\" width=\"100\" height=\"100\" text=\"A\" tooltip=\"the tip\"/>"
               L"<Button name=\"b\" width=\"100\" height=\"100\" text=\"B\"/></HorizontalLayout></Window>");
  ASSERT_TRUE(w.Open());
  // A control without a tooltip makes none.
  w.MouseMove(150, 50);
  ::SendMessageW(w.Hwnd(), WM_MOUSEHOVER, 0, MAKELPARAM(150, 50));
  EXPECT_EQ(nullptr, FindOwnedTooltip(w.Hwnd()));

  w.MouseMove(50, 50);
  ::SendMessageW(w.Hwnd(), WM_MOUSEHOVER, 0, MAKELPARAM(50, 50));
  const HWND tooltip = FindOwnedTooltip(w.Hwnd());
  ASSERT_NE(nullptr, tooltip);
  TOOLINFOW tool{};
  tool.cbSize = sizeof(tool);
  tool.hwnd = w.Hwnd();
  tool.uId = reinterpret_cast<UINT_PTR>(w.Hwnd());
  wchar_t text[64] = {};
  tool.lpszText = text;
  ::SendMessageW(tooltip, TTM_GETTEXTW, 64, reinterpret_cast<LPARAM>(&tool));
  EXPECT_STREQ(L"the tip", text);
}

TEST(PaintManagerTest, TabWrapsForwardAndShiftTabWrapsBackward) {
  SkinWindow w(kThreeButtons);
  ASSERT_TRUE(w.Open(true));
  CPaintManagerUI& pm = w.GetPaintManager();
  // The first paint moved the focus to the first tab stop.
  EXPECT_EQ(w.Find(L"a"), pm.GetFocusControl());
  pm.SetNextTabControl(true);
  EXPECT_EQ(w.Find(L"b"), pm.GetFocusControl());
  pm.SetNextTabControl(true);
  pm.SetNextTabControl(true);
  EXPECT_EQ(w.Find(L"a"), pm.GetFocusControl());
  pm.SetNextTabControl(false);
  EXPECT_EQ(w.Find(L"c"), pm.GetFocusControl());
  w.ClearSeen();
  pm.SetFocus(w.Find(L"b"));
  EXPECT_EQ((std::vector<std::wstring>{L"killfocus"}), w.SeenTypes(L"c"));
  EXPECT_EQ((std::vector<std::wstring>{L"setfocus"}), w.SeenTypes(L"b"));
}

TEST(PaintManagerTest, SpaceOnTheFocusedButtonClicksItUnlessDisabled) {
  SkinWindow w(kThreeButtons);
  ASSERT_TRUE(w.Open(true));
  w.GetPaintManager().SetFocus(w.Find(L"b"));
  w.ClearSeen();
  w.Key(VK_SPACE);
  EXPECT_EQ((std::vector<std::wstring>{L"click"}), w.SeenTypes(L"b"));
  w.Find(L"b")->SetEnabled(false);
  w.ClearSeen();
  ::SendMessageW(w.Hwnd(), WM_KEYDOWN, VK_SPACE, 1);
  EXPECT_TRUE(w.SeenTypes(L"b").empty());
}

TEST(PaintManagerTest, AsynchronousNotificationsCostOneMessageAndKeepTheirOrder) {
  SkinWindow w(kThreeButtons);
  ASSERT_TRUE(w.Open());
  ASSERT_TRUE(PumpPosted());
  CPaintManagerUI& pm = w.GetPaintManager();
  w.ClearSeen();
  bool queued_more = false;
  w.on_notify = [&](NotifyMsgUI& msg) {
    if (msg.sType == L"first" && !queued_more) {
      queued_more = true;
      pm.SendNotify(w.Find(L"c"), L"third", 0, 0, true);  // queued during the drain
    }
  };
  pm.SendNotify(w.Find(L"a"), L"first", 0, 0, true);
  pm.SendNotify(w.Find(L"b"), L"second", 0, 0, true);
  EXPECT_TRUE(w.Seen().empty());
  MSG msg{};
  ASSERT_TRUE(::PeekMessageW(&msg, w.Hwnd(), WM_APP + 1, WM_APP + 1, PM_REMOVE));
  MSG second{};
  EXPECT_FALSE(::PeekMessageW(&second, w.Hwnd(), WM_APP + 1, WM_APP + 1, PM_NOREMOVE));
  ::DispatchMessageW(&msg);  // one drain delivers all three
  std::vector<std::wstring> types;
  for (const auto& s : w.Seen()) types.push_back(s.type);
  EXPECT_EQ((std::vector<std::wstring>{L"first", L"second", L"third"}), types);
}

TEST(PaintManagerTest, TimersRearmWithTheirNativeIdAndNewOnesSkipIdsInUse) {
  SkinWindow w(kThreeButtons);
  ASSERT_TRUE(w.Open());
  CPaintManagerUI& pm = w.GetPaintManager();
  CControlUI* a = w.Find(L"a");
  ASSERT_TRUE(pm.SetTimer(a, 1, 10));
  EXPECT_FALSE(pm.SetTimer(a, 1, 10));  // already running
  w.ClearSeen();
  ASSERT_TRUE(PumpUntil([&] { return !w.SeenTypes(L"a").empty(); }));
  EXPECT_EQ(L"timer", w.Seen().front().type);
  EXPECT_EQ(1u, w.Seen().front().wparam);
  EXPECT_TRUE(pm.KillTimer(a, 1));
  EXPECT_FALSE(pm.KillTimer(a, 1));
  ASSERT_TRUE(pm.SetTimer(a, 1, 100000));  // re-armed, slow now
  // 240 native ids in all, held by running and killed (re-armable) timers
  // alike: once they are all taken a new timer is refused, and a freed id is
  // found again however far the ring has turned.
  CControlUI* b = w.Find(L"b");
  CControlUI* c = w.Find(L"c");
  for (UINT id = 0; id < 237; ++id) ASSERT_TRUE(pm.SetTimer(b, 100 + id, 100000)) << id;
  ASSERT_TRUE(pm.SetTimer(b, 99, 100000));
  ASSERT_TRUE(pm.KillTimer(b, 99));
  ASSERT_TRUE(pm.SetTimer(c, 7, 100000));
  EXPECT_FALSE(pm.SetTimer(b, 999, 10)) << "every native id is taken";
  pm.KillTimersOfControl(c);
  ASSERT_TRUE(pm.SetTimer(b, 1000, 10));
  EXPECT_TRUE(pm.SetTimer(b, 99, 100000)) << "the killed timer keeps its id for re-arming";
  w.ClearSeen();
  ASSERT_TRUE(PumpUntil([&] { return !w.SeenTypes(L"b").empty(); }));
  EXPECT_EQ(1000u, w.Seen().front().wparam);
  EXPECT_TRUE(w.SeenTypes(L"a").empty());
  pm.KillTimersOfControl(b);
  pm.KillTimersOfControl(a);
}

TEST(PaintManagerTest, DestroyedControlIsForgottenAndItsQueuedNotificationStillArrives) {
  SkinWindow w(kThreeButtons);
  ASSERT_TRUE(w.Open());
  CPaintManagerUI& pm = w.GetPaintManager();
  auto* row = static_cast<CContainerUI*>(w.Find(L"a")->GetParent());
  pm.SetFocus(w.Find(L"a"));
  pm.SendNotify(w.Find(L"a"), L"late", 0, 0, true);
  row->SetDelayedDestroy(false);
  ASSERT_TRUE(row->Remove(w.Find(L"a")));
  EXPECT_EQ(nullptr, pm.FindControlByName(L"a"));
  EXPECT_EQ(nullptr, pm.GetFocusControl());
  w.ClearSeen();
  PumpUntil([&] { return !w.Seen().empty(); }, 1000);
  ASSERT_FALSE(w.Seen().empty());
  EXPECT_EQ(L"late", w.Seen().front().type);
  EXPECT_EQ(L"", w.Seen().front().sender);
}

// A control that a click handler removes, with delayed destroy off, is still
// inside its own event (and its parents are still passing it on): it is
// destroyed once that event is done, not under the feet of its own code.
bool g_destroyed = false;
bool NoteDestroyed(void*) {
  g_destroyed = true;
  return true;
}

TEST(PaintManagerTest, ControlRemovedInsideItsOwnClickIsDestroyedAfterIt) {
  struct Case {
    const char* name;
    bool remove_row;
  } cases[] = {{"the clicked button", false}, {"the row that holds it", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SkinWindow w(L"<Window size=\"300,100\"><VerticalLayout name=\"root\"><HorizontalLayout name=\"row\">"
                 L"<Button name=\"a\" width=\"100\" height=\"100\"/><Button name=\"b\" width=\"100\" height=\"100\"/>"
                 L"</HorizontalLayout></VerticalLayout></Window>");
    ASSERT_TRUE(w.Open());
    auto* root = static_cast<CContainerUI*>(w.Find(L"root")->QueryInterfaceByName(L"Container"));
    auto* row = static_cast<CContainerUI*>(w.Find(L"row")->QueryInterfaceByName(L"Container"));
    CControlUI* b = w.Find(L"b");
    CContainerUI* owner = c.remove_row ? root : row;
    CControlUI* removed = c.remove_row ? static_cast<CControlUI*>(row) : b;
    owner->SetDelayedDestroy(false);
    g_destroyed = false;
    removed->OnDestroy += MakeDelegate(&NoteDestroyed);
    bool removed_in_click = false;
    bool destroyed_in_click = false;
    w.on_notify = [&](NotifyMsgUI& msg) {
      if (std::wstring(msg.sType.GetData()) != L"click" || msg.pSender != b) return;
      removed_in_click = owner->Remove(removed);
      destroyed_in_click = g_destroyed;
    };
    w.Click(150, 50);
    w.on_notify = nullptr;
    EXPECT_TRUE(removed_in_click);
    EXPECT_FALSE(destroyed_in_click);
    ASSERT_TRUE(PumpPosted());
    EXPECT_TRUE(g_destroyed);
    EXPECT_EQ(nullptr, w.Find(L"b"));
    EXPECT_EQ(c.remove_row ? 0 : 1, c.remove_row ? root->GetCount() : row->GetCount());
  }
}

TEST(PaintManagerTest, SharedColourFollowsOnlyWindowsThatKeptTheOldValue) {
  SkinWindow a(L"<Window><Control/></Window>");
  SkinWindow b(L"<Window><Control/></Window>");
  ASSERT_TRUE(a.Open());
  ASSERT_TRUE(b.Open());
  const DWORD old = a.GetPaintManager().GetDefaultTextColor();
  b.GetPaintManager().SetDefaultTextColor(0xFF112233);
  a.GetPaintManager().SetDefaultTextColor(0xFF445566, true);
  EXPECT_EQ(0xFF445566u, a.GetPaintManager().GetDefaultTextColor());
  EXPECT_EQ(0xFF112233u, b.GetPaintManager().GetDefaultTextColor());
  a.GetPaintManager().SetDefaultTextColor(old, true);
}

TEST(PaintManagerTest, FontTableKeepsTheLastFontOfAnIdAndFallsBackToTheDefault) {
  SkinWindow w(L"<Window><Control/></Window>");
  ASSERT_TRUE(w.Open());
  CPaintManagerUI& pm = w.GetPaintManager();
  ASSERT_NE(nullptr, pm.AddFont(1, L"Tahoma", 12, false, false, false));
  const HFONT second = pm.AddFont(1, L"Tahoma", 14, true, false, false);
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(second, pm.GetFontById(1));
  EXPECT_EQ(pm.GetDefaultFontRecord()->hFont, pm.GetFontById(5));
  EXPECT_EQ(second, pm.GetFontByAttributes(L"Tahoma", 14, true, false, false));
  LOGFONTW lf{};
  ::GetObjectW(second, sizeof(lf), &lf);
  EXPECT_EQ(FW_BOLD, lf.lfWeight);
  pm.SetDefaultFont(L"Tahoma", 13, true, false, false);
  ::GetObjectW(pm.GetDefaultFontRecord()->hFont, sizeof(lf), &lf);
  EXPECT_EQ(FW_BOLD, lf.lfWeight);
  EXPECT_EQ(-13, lf.lfHeight);
}

TEST(PaintManagerTest, StylesKeepTheFirstAndDefaultsTheLast) {
  CPaintManagerUI pm;
  pm.AddStyle(L"s", L"text=\"one\"");
  pm.AddStyle(L"s", L"text=\"two\"");
  EXPECT_STREQ(L"text=\"one\"", pm.GetStyle(L"s"));
  pm.AddDefaultAttributes(L"Button", L"width=\"1\"");
  pm.AddDefaultAttributes(L"Button", L"width=\"2\"");
  EXPECT_STREQ(L"width=\"2\"", pm.FindDefaultAttributes(L"Button"));
  EXPECT_EQ(nullptr, pm.GetStyle(L"missing"));
}

TEST(PaintManagerTest, ResourcePathGetsItsSeparator) {
  const CUiString saved = CPaintManagerUI::GetResourcePath();
  struct Case {
    const wchar_t* in;
    const wchar_t* want;
  } cases[] = {{L"C:\\skins", L"C:\\skins\\"}, {L"C:/skins/", L"C:/skins/"}, {L"", L""}};
  for (const Case& c : cases) {
    CPaintManagerUI::SetResourcePath(c.in);
    EXPECT_STREQ(c.want, CPaintManagerUI::GetResourcePath().GetData());
  }
  CPaintManagerUI::SetResourcePath(saved.GetData());
}

}  // namespace
}  // namespace SkinUI
