// The rich edit over the platform's windowless text services: typing,
// selection, undo, clipboard and the text read back through real input in a
// window, its notifications, its host's answers to the engine, and goldens.
#include <gtest/gtest.h>
#include <ole2.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui_toolkit/controls/rich_edit.h"
#include "ui_toolkit/controls/scroll_bar.h"
#include "ui_toolkit/controls/tests/key_input.h"
#include "ui_toolkit/controls/txt_win_host.h"
#include "ui_toolkit/core/paint_manager.h"
#include "ui_toolkit/core/tests/golden_image.h"
#include "ui_toolkit/core/tests/skin_window.h"

namespace SkinUI {
namespace {

using testing::KeyPressInputs;
using testing::PumpFor;
using testing::PumpUntil;
using testing::SkinWindow;
using testing::TextInputs;

// A white window with one rich edit at (10,10)-(290,110).
std::wstring RichEditSkin(const std::wstring& attributes) {
  return L"<Window size=\"300,160\"><Font id=\"0\" name=\"Liberation Sans\" size=\"14\" default=\"true\"/>"
         L"<VerticalLayout bkcolor=\"#FFFFFFFF\" inset=\"10,10,10,10\">"
         L"<RichEdit name=\"re\" height=\"100\" textcolor=\"#FF000000\" " +
         attributes + L"/><Button name=\"other\" height=\"30\"/></VerticalLayout></Window>";
}

// Sends keys as the keyboard would, so the engine sees real key states for
// Shift and Ctrl, and waits until the window has taken them.
void SendRichEditKeys(const std::vector<INPUT>& inputs) {
  std::vector<INPUT> copy = inputs;
  ::SendInput(static_cast<UINT>(copy.size()), copy.data(), sizeof(INPUT));
  PumpUntil([] { return ::GetQueueStatus(QS_ALLINPUT) == 0; }, 2000);
  PumpFor(10);
}

// A key pressed with the modifiers held down around it.
void RichEditPress(WORD vk, const std::vector<WORD>& modifiers = {}) { SendRichEditKeys(KeyPressInputs(vk, modifiers)); }

void RichEditType(const std::wstring& text) { SendRichEditKeys(TextInputs(text)); }

std::wstring ClipboardText(HWND owner) {
  std::wstring text;
  if (!::OpenClipboard(owner)) return L"<clipboard busy>";
  if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT); data != nullptr) {
    if (const auto* p = static_cast<const wchar_t*>(::GlobalLock(data)); p != nullptr) {
      text = p;
      ::GlobalUnlock(data);
    }
  }
  ::CloseClipboard();
  return text;
}

void SetClipboardText(HWND owner, const std::wstring& text) {
  ASSERT_TRUE(::OpenClipboard(owner));
  ::EmptyClipboard();
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes);
  memcpy(::GlobalLock(memory), text.c_str(), bytes);
  ::GlobalUnlock(memory);
  ::SetClipboardData(CF_UNICODETEXT, memory);  // the clipboard owns it now
  ::CloseClipboard();
}

// How many of the window's pixels |match|.
template <typename Match>
int CountPixels(SkinWindow& w, Match match) {
  int width = 0;
  int height = 0;
  const std::vector<std::uint32_t> pixels = w.Pixels(&width, &height);
  return static_cast<int>(std::count_if(pixels.begin(), pixels.end(), match));
}

class RichEditInputTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(::OleInitialize(nullptr))); }
  void TearDown() override { ::OleUninitialize(); }

  // Opens an active window and clicks into the rich edit.
  void OpenFocused(SkinWindow& w) {
    ASSERT_TRUE(w.Open(true));
    re_ = static_cast<CRichEditUI*>(w.Find(L"re"));
    ASSERT_NE(nullptr, re_);
    ASSERT_NE(nullptr, re_->GetTextHost()) << "no text services";
    // The caret's blink timer is the cases' own (CaretTick): on a loaded
    // machine the real one fires while a case still works and hides the
    // caret under its checks.
    ASSERT_TRUE(re_->GetManager()->KillTimer(re_, CRichEditUI::kCaretTimerId)) << "the control set no blink timer";
    // Wine's text services count clicks across all their instances, by the
    // engine's address, the spot and the message time: a case's engine at
    // the last case's freed address, clicked at its spot within the
    // double-click time, took a double click and selected the paragraph
    // mark. Each case clicks away from the last one's spot (both past the
    // end of any text the cases start with).
    static bool shifted = false;
    shifted = !shifted;
    w.Click(150 + (shifted ? 2 * ::GetSystemMetrics(SM_CXDOUBLECLK) : 0), 40);
    ASSERT_EQ(std::pair(Sel().second, Sel().second), Sel()) << "the click was taken as a double click";
    ASSERT_TRUE(re_->IsFocused());
    ASSERT_EQ(w.Hwnd(), ::GetFocus());
  }

  // One tick of the caret's blink timer.
  void CaretTick() {
    ControlEventUI tick;
    tick.Type = UIEVENT_TIMER;
    tick.pSender = re_;
    tick.wParam = CRichEditUI::kCaretTimerId;
    re_->DispatchEvent(tick);
  }

  std::wstring Text() const { return re_->GetText().GetData(); }
  std::pair<long, long> Sel() const {
    long a = 0;
    long b = 0;
    re_->GetSel(&a, &b);
    return {a, b};
  }

  CRichEditUI* re_ = nullptr;
};

TEST_F(RichEditInputTest, TypedTextIsReadBackAndEachChangeIsNotified) {
  SkinWindow w(RichEditSkin(L""));
  OpenFocused(w);
  w.ClearSeen();
  RichEditType(L"Hello");
  EXPECT_EQ(L"Hello", Text());
  EXPECT_EQ(5, re_->GetTextLength());
  EXPECT_EQ(std::pair(5L, 5L), Sel());  // the caret after the last letter
  EXPECT_EQ(5u, w.SeenTypes(L"re").size());
  for (const auto& type : w.SeenTypes(L"re")) EXPECT_EQ(L"textchanged", type);
  RichEditPress(VK_BACK);
  EXPECT_EQ(L"Hell", Text());
}

TEST_F(RichEditInputTest, ShiftArrowsSelectAndTypingReplacesTheSelection) {
  SkinWindow w(RichEditSkin(L""));
  OpenFocused(w);
  RichEditType(L"abcdef");
  RichEditPress(VK_LEFT, {VK_SHIFT});
  RichEditPress(VK_LEFT, {VK_SHIFT});
  EXPECT_EQ(std::pair(4L, 6L), Sel());
  EXPECT_EQ(SEL_TEXT, re_->GetSelectionType() & SEL_TEXT);
  RichEditType(L"X");
  EXPECT_EQ(L"abcdX", Text());
  RichEditPress(VK_HOME);
  EXPECT_EQ(std::pair(0L, 0L), Sel());
  EXPECT_EQ(SEL_EMPTY, re_->GetSelectionType());
  // Select all also takes the engine's closing paragraph mark in rich mode.
  RichEditPress('A', {VK_CONTROL});
  EXPECT_EQ(0L, Sel().first);
  EXPECT_GE(Sel().second, 5L);
}

// A drag from the left edge of the typed text's first line to |to| (from the
// text's rectangle): the engine holds the mouse throughout, and the selection
// runs from the start to between |min_end| and |max_end|.
struct DragCase {
  const char* what;
  const wchar_t* text;
  std::function<POINT(const RECT& text_rect)> to;
  long min_end;
  long max_end;
};

void PrintTo(const DragCase& c, std::ostream* os) { *os << c.what; }

class RichEditDragTest : public RichEditInputTest, public ::testing::WithParamInterface<DragCase> {};

TEST_P(RichEditDragTest, ADragSelectsFromWhereItStarted) {
  const DragCase& c = GetParam();
  SkinWindow w(RichEditSkin(L""));
  OpenFocused(w);
  RichEditType(c.text);
  const RECT client = re_->GetTextHost()->GetControlRect();
  const POINT to = c.to(client);
  w.MouseDown(client.left + 1, client.top + 8);
  EXPECT_TRUE(re_->GetTextHost()->IsCaptured());
  ::SendMessageW(w.Hwnd(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(to.x, to.y));
  w.MouseUp(to.x, to.y);
  EXPECT_FALSE(re_->GetTextHost()->IsCaptured());
  EXPECT_EQ(0L, Sel().first);
  EXPECT_GE(Sel().second, c.min_end);
  EXPECT_LE(Sel().second, c.max_end);
  EXPECT_TRUE(w.SeenTypes(L"other").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RichEditDragTest,
    ::testing::Values(
        // Well past the end on the same line: exactly the text.
        DragCase{"along_the_line_past_its_end", L"one two three",
                 [](const RECT& r) { return POINT{r.right - 5, r.top + 8}; }, 13, 13},
        // Down over the button below, which would otherwise take the mouse.
        DragCase{"out_of_the_control_over_the_button", L"alpha beta", [](const RECT&) { return POINT{150, 130}; },
                 10, LONG_MAX}),
    [](const ::testing::TestParamInfo<DragCase>& info) { return std::string(info.param.what); });

TEST_F(RichEditInputTest, AClickPlacesTheCaretAndEndsTheSelection) {
  SkinWindow w(RichEditSkin(L""));
  OpenFocused(w);
  RichEditType(L"one two three");
  re_->SetSel(0, 13);
  ASSERT_EQ(std::pair(0L, 13L), Sel());
  // A single click away from the last press (which the engine would count as
  // a double click) leaves an empty selection after "one ".
  const RECT client = re_->GetTextHost()->GetControlRect();
  w.Click(client.left + 40, client.top + 8);
  EXPECT_GT(Sel().first, 2L);
  EXPECT_EQ(Sel().first, Sel().second);
}

TEST_F(RichEditInputTest, DoubleClickSelectsAWord) {
  SkinWindow w(RichEditSkin(L""));
  OpenFocused(w);
  RichEditType(L"alpha beta");
  const RECT client = re_->GetTextHost()->GetControlRect();
  const POINT at{client.left + 10, client.top + 8};
  w.Click(at.x, at.y);
  ::SendMessageW(w.Hwnd(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(at.x, at.y));
  w.MouseUp(at.x, at.y);
  EXPECT_EQ(0L, Sel().first);
  EXPECT_GE(Sel().second, 5L);
  EXPECT_LE(Sel().second, 6L);  // "alpha" and perhaps its trailing space
}

TEST_F(RichEditInputTest, ADisabledControlTakesNoInput) {
  SkinWindow w(RichEditSkin(L"text=\"still\""));
  OpenFocused(w);
  re_->SetEnabled(false);
  RichEditType(L"x");
  EXPECT_EQ(L"still", Text());
  bool handled = false;
  re_->MessageHandler(WM_CHAR, L'y', 0, handled);
  EXPECT_FALSE(handled);
  EXPECT_EQ(L"still", Text());
  re_->SetEnabled(true);
  re_->SetFocus();
  RichEditPress(VK_END, {VK_CONTROL});
  RichEditType(L"!");
  EXPECT_EQ(L"still!", Text());
}

TEST_F(RichEditInputTest, TabIsTypedIntoTheTextAndKeepsTheFocus) {
  SkinWindow w(RichEditSkin(L""));
  OpenFocused(w);
  RichEditType(L"a");
  RichEditPress(VK_TAB);
  RichEditType(L"b");
  EXPECT_EQ(L"a\tb", Text());
  EXPECT_TRUE(re_->IsFocused());
}

TEST_F(RichEditInputTest, UndoAndRedoWalkTheTypedSteps) {
  SkinWindow w(RichEditSkin(L""));
  OpenFocused(w);
  EXPECT_FALSE(re_->CanUndo());
  RichEditType(L"abc");
  ASSERT_TRUE(re_->CanUndo());
  RichEditPress('Z', {VK_CONTROL});
  EXPECT_EQ(L"", Text());
  EXPECT_TRUE(re_->CanRedo());
  EXPECT_TRUE(re_->Redo());
  EXPECT_EQ(L"abc", Text());
  EXPECT_TRUE(re_->Undo());
  EXPECT_EQ(L"", Text());
}

TEST_F(RichEditInputTest, CopyAndPasteGoThroughTheClipboard) {
  SkinWindow w(RichEditSkin(L""));
  OpenFocused(w);
  SetClipboardText(w.Hwnd(), L"stale");
  RichEditType(L"copy me");
  // Shift+Home rather than select-all, which would take the closing paragraph mark along.
  RichEditPress(VK_HOME, {VK_SHIFT});
  RichEditPress('C', {VK_CONTROL});
  EXPECT_EQ(L"copy me", ClipboardText(w.Hwnd()));
  RichEditPress(VK_END, {VK_CONTROL});
  RichEditPress('V', {VK_CONTROL});
  EXPECT_EQ(L"copy mecopy me", Text());
  // Text put there by another program is pasted as well.
  SetClipboardText(w.Hwnd(), L"!");
  re_->Paste();
  EXPECT_EQ(L"copy mecopy me!", Text());
  re_->SetSel(0, 4);
  re_->Cut();
  EXPECT_EQ(L"copy", ClipboardText(w.Hwnd()));
  EXPECT_EQ(L" mecopy me!", Text());
}

struct ReturnCase {
  const char* what;
  const wchar_t* attributes;
  std::vector<WORD> modifiers;
  bool notified;  // "return" sent instead of a new line
};

// Rows print as their names, in the case list as in failures.
void PrintTo(const ReturnCase& c, std::ostream* os) { *os << c.what; }

class RichEditReturnTest : public RichEditInputTest, public ::testing::WithParamInterface<ReturnCase> {};

TEST_P(RichEditReturnTest, EnterEitherBreaksTheLineOrNotifies) {
  const ReturnCase& c = GetParam();
  SkinWindow w(RichEditSkin(c.attributes));
  OpenFocused(w);
  RichEditType(L"ab");
  w.ClearSeen();
  RichEditPress(VK_RETURN, c.modifiers);
  const auto types = w.SeenTypes(L"re");
  const bool got_return = std::find(types.begin(), types.end(), L"return") != types.end();
  EXPECT_EQ(c.notified, got_return);
  EXPECT_EQ(c.notified ? L"ab" : L"ab\r", Text());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RichEditReturnTest,
    ::testing::Values(ReturnCase{"PlainEnterBreaks", L"", {}, false},
                      ReturnCase{"WantReturnOff", L"wantreturn=\"false\"", {}, true},
                      ReturnCase{"CtrlEnterWithCtrlReturnOff", L"wantctrlreturn=\"false\"", {VK_CONTROL}, true},
                      ReturnCase{"PlainEnterWithCtrlReturnOff", L"wantctrlreturn=\"false\"", {}, false}),
    [](const ::testing::TestParamInfo<ReturnCase>& info) { return std::string(info.param.what); });

TEST_F(RichEditInputTest, SetTextReplacesEverythingWithoutAnUndoStep) {
  SkinWindow w(RichEditSkin(L"text=\"first\""));
  OpenFocused(w);
  EXPECT_EQ(L"first", Text());
  re_->SetText(L"second");
  EXPECT_EQ(L"second", Text());
  EXPECT_FALSE(re_->CanUndo());
}

TEST_F(RichEditInputTest, ReadOnlyControlTakesNoTypingAndGreysTheEditingCommands) {
  SkinWindow w(RichEditSkin(L"text=\"fixed\" readonly=\"true\""));
  OpenFocused(w);
  RichEditType(L"zz");
  EXPECT_EQ(L"fixed", Text());
  re_->SetSel(0, 2);
  HMENU menu = re_->BuildContextMenu();
  ASSERT_NE(nullptr, menu);
  struct Item {
    UINT id;
    bool grey;
  };
  for (const Item& item : {Item{CRichEditUI::kMenuUndo, true}, Item{CRichEditUI::kMenuRedo, true},
                           Item{CRichEditUI::kMenuCut, true}, Item{CRichEditUI::kMenuCopy, false},
                           Item{CRichEditUI::kMenuPaste, true}, Item{CRichEditUI::kMenuClear, true},
                           Item{CRichEditUI::kMenuSelectAll, false}}) {
    const UINT state = ::GetMenuState(menu, item.id, MF_BYCOMMAND);
    EXPECT_EQ(item.grey, (state & MF_GRAYED) != 0) << item.id;
  }
  EXPECT_EQ(9, ::GetMenuItemCount(menu));
  ::DestroyMenu(menu);
}

TEST_F(RichEditInputTest, MenuCommandsActOnlyOnTheFocusedControl) {
  SkinWindow w(RichEditSkin(L"text=\"words\""));
  OpenFocused(w);
  re_->SetSel(0, 0);
  bool handled = true;
  re_->MessageHandler(WM_COMMAND, CRichEditUI::kMenuSelectAll, 0, handled);
  EXPECT_EQ(0L, Sel().first);
  EXPECT_GE(Sel().second, 5L);
  // Focus elsewhere: the command is left to the window.
  w.Find(L"other")->SetFocus();
  ASSERT_FALSE(re_->IsFocused());
  re_->SetSel(1, 1);
  handled = true;
  re_->MessageHandler(WM_COMMAND, CRichEditUI::kMenuSelectAll, 0, handled);
  EXPECT_FALSE(handled);
  EXPECT_EQ(std::pair(1L, 1L), Sel());
  // Keys no longer reach the engine either.
  RichEditType(L"q");
  EXPECT_EQ(L"words", Text());
}

// A message at the focused control's middle, and whether the control takes it.
struct MessageCase {
  const char* what;
  UINT message;
  std::function<WPARAM(HWND window)> wparam;
  bool handled;
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.what; }

class RichEditMessageTest : public RichEditInputTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(RichEditMessageTest, TheControlTakesTheMessageOrLeavesIt) {
  const MessageCase& c = GetParam();
  SkinWindow w(RichEditSkin(L""));
  OpenFocused(w);
  POINT pt{150, 40};
  ::ClientToScreen(w.Hwnd(), &pt);
  bool handled = false;
  re_->MessageHandler(c.message, c.wparam(w.Hwnd()), MAKELPARAM(pt.x, pt.y), handled);
  EXPECT_EQ(c.handled, handled);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RichEditMessageTest,
    ::testing::Values(
        MessageCase{"plain_wheel_is_left_to_the_container", WM_MOUSEWHEEL,
                    [](HWND) { return MAKEWPARAM(0, WHEEL_DELTA); }, false},
        MessageCase{"ctrl_wheel_goes_to_the_engine", WM_MOUSEWHEEL,
                    [](HWND) { return MAKEWPARAM(MK_CONTROL, WHEEL_DELTA); }, true},
        MessageCase{"no_context_menu_without_the_menu_attribute", WM_CONTEXTMENU,
                    [](HWND window) { return reinterpret_cast<WPARAM>(window); }, false}),
    [](const ::testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.what); });

// A window with a rich edit of the given attributes, not activated, and the
// engine's host behind the control.
class RichEditTest : public ::testing::Test {
 protected:
  void Open(const std::wstring& attributes) {
    window_ = std::make_unique<SkinWindow>(RichEditSkin(attributes));
    ASSERT_TRUE(window_->Open());
    re_ = static_cast<CRichEditUI*>(window_->Find(L"re"));
    ASSERT_NE(nullptr, re_);
    host_ = re_->GetTextHost();
    ASSERT_NE(nullptr, host_) << "no text services";
  }

  std::unique_ptr<SkinWindow> window_;
  CRichEditUI* re_ = nullptr;
  CTxtWinHost* host_ = nullptr;
};

TEST_F(RichEditTest, StyleAttributesReachTheHostAtInitialisation) {
  Open(L"multiline=\"false\" readonly=\"true\" password=\"true\" align=\"right\" autohscroll=\"true\""
       L" maxchar=\"0\" rich=\"false\"");
  CRichEditUI* re = re_;
  CTxtWinHost* host = host_;
  EXPECT_EQ(static_cast<DWORD>(ES_READONLY | ES_PASSWORD | ES_RIGHT | ES_AUTOHSCROLL), host->GetStyle());
  EXPECT_EQ(PFA_RIGHT, host->GetParaFormat().wAlignment);
  EXPECT_FALSE(host->IsWordWrap());
  EXPECT_EQ(0, host->GetMaxLength());  // copied unchanged at start
  DWORD bits = 0;
  host->TxGetPropertyBits(0xFFFFFFFF, &bits);
  EXPECT_EQ(static_cast<DWORD>(TXTBIT_READONLY | TXTBIT_USEPASSWORD | TXTBIT_HIDESELECTION), bits);
  host->TxGetPropertyBits(TXTBIT_READONLY, &bits);
  EXPECT_EQ(static_cast<DWORD>(TXTBIT_READONLY), bits);
  re->SetLimitText(0);
  EXPECT_EQ(32767, host->GetMaxLength());
  re->SetRich(true);
  host->TxGetPropertyBits(TXTBIT_RICHTEXT, &bits);
  EXPECT_EQ(static_cast<DWORD>(TXTBIT_RICHTEXT), bits);
}

TEST_F(RichEditTest, DefaultsGiveAWrappingMultiLineRichHost) {
  Open(L"align=\"center\" textcolor=\" #FF112233\"");
  CRichEditUI* re = re_;
  CTxtWinHost* host = host_;
  DWORD bits = 0;
  host->TxGetPropertyBits(0xFFFFFFFF, &bits);
  EXPECT_EQ(static_cast<DWORD>(TXTBIT_RICHTEXT | TXTBIT_MULTILINE | TXTBIT_HIDESELECTION | TXTBIT_WORDWRAP), bits);
  EXPECT_EQ(PFA_CENTER, host->GetParaFormat().wAlignment);
  EXPECT_EQ(RGB(0x11, 0x22, 0x33), host->GetCharFormat().crTextColor);
  TXTBACKSTYLE back{};
  host->TxGetBackStyle(&back);
  EXPECT_EQ(TXTBACK_TRANSPARENT, back);
  re->SetTransparent(false);
  host->TxGetBackStyle(&back);
  EXPECT_EQ(TXTBACK_OPAQUE, back);
  // Disabled text takes the window's disabled colour, and the text colour comes back after.
  re->SetEnabled(false);
  EXPECT_EQ(0u, re->GetControlFlags());
  const DWORD disabled = re->GetManager()->GetDisabledTextColor();
  EXPECT_EQ(RGB((disabled >> 16) & 0xFF, (disabled >> 8) & 0xFF, disabled & 0xFF), host->GetCharFormat().crTextColor);
  re->SetEnabled(true);
  EXPECT_EQ(RGB(0x11, 0x22, 0x33), host->GetCharFormat().crTextColor);
}

TEST_F(RichEditTest, HostAnswersTheEngineAboutGeometryAndInterfaces) {
  Open(L"textpadding=\"4,3,2,1\"");
  CTxtWinHost* host = host_;
  // The client rectangle is the control less its text padding.
  const RECT client = host->GetControlRect();
  EXPECT_EQ(14, client.left);
  EXPECT_EQ(13, client.top);
  EXPECT_EQ(288, client.right);
  EXPECT_EQ(109, client.bottom);
  const SIZEL extent = host->GetExtent();
  EXPECT_EQ(MulDiv(274, 2540, 96), extent.cx);
  // A resize request keeps the corner and takes the asked size.
  host->SetClientRect(RECT{10, 20, 50, 60});
  REQRESIZE request{};
  request.rc = RECT{0, 0, 200, 30};
  EXPECT_EQ(S_OK, host->TxNotify(EN_REQUESTRESIZE, &request));
  const RECT resized = host->GetControlRect();
  EXPECT_EQ((RECT{10, 20, 210, 50}.right), resized.right);
  EXPECT_EQ(50, resized.bottom);
  EXPECT_EQ(10, resized.left);
  EXPECT_EQ(MulDiv(200, 2540, 96), host->GetExtent().cx);
  EXPECT_EQ(MulDiv(30, 2540, 96), host->GetExtent().cy);

  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(E_NOINTERFACE, host->QueryInterface(IID_IDispatch, &out));
  EXPECT_EQ(nullptr, out);
  ASSERT_EQ(S_OK, host->QueryInterface(kIidTextHost, &out));
  EXPECT_EQ(static_cast<ITextHost*>(host), out);
  host->Release();
  LONG accelerator = 0;
  host->TxGetAcceleratorPos(&accelerator);
  EXPECT_EQ(-1, accelerator);
}

TEST_F(RichEditTest, AHostOutlivingItsControlNoLongerReachesIt) {
  Open(L"text=\"x\"");
  CTxtWinHost* host = host_;
  host->AddRef();  // as the engine or a caller might
  window_.reset();
  // The control and its window are gone: the host answers without them.
  EXPECT_EQ(nullptr, host->GetTextServices());
  EXPECT_FALSE(host->TxSetTimer(5, 10));
  host->TxViewChange(TRUE);
  EXPECT_EQ(S_OK, host->TxNotify(EN_CHANGE, nullptr));
  host->TxSetFocus();
  host->TxInvalidateRect(nullptr, FALSE);
  EXPECT_EQ(0u, host->Release());
}

TEST_F(RichEditTest, TipShowsOnlyWhileEmptyAndUnfocused) {
  SkinWindow w(RichEditSkin(L"tipvalue=\"Type here\" tipvaluecolor=\"#FFFF0000\" textpadding=\"4,4,4,4\""));
  ASSERT_TRUE(w.Open(true));
  // The window gives its first tab stop the focus: move it away first.
  w.Find(L"other")->SetFocus();
  auto count_red = [&w] {
    return CountPixels(w, [](std::uint32_t p) {
      return ((p >> 16) & 0xFF) > 0xC0 && ((p >> 8) & 0xFF) < 0x80 && (p & 0xFF) < 0x80;
    });
  };
  EXPECT_GT(count_red(), 20);
  w.Click(150, 40);
  EXPECT_EQ(0, count_red());
  w.Find(L"other")->SetFocus();
  EXPECT_GT(count_red(), 20);
  static_cast<CRichEditUI*>(w.Find(L"re"))->SetText(L"now");
  EXPECT_EQ(0, count_red());
}

TEST_F(RichEditTest, FactoryBuildsItAndItAnswersByName) {
  SkinWindow w(RichEditSkin(L""));
  ASSERT_TRUE(w.Open());
  CControlUI* c = w.Find(L"re");
  ASSERT_NE(nullptr, c);
  EXPECT_STREQ(L"RichEditUI", c->GetClassName());
  EXPECT_EQ(static_cast<void*>(static_cast<CRichEditUI*>(c)), c->QueryInterfaceByName(L"RichEdit"));
  EXPECT_NE(nullptr, c->QueryInterfaceByName(L"Container"));
  EXPECT_EQ(3u, c->GetControlFlags());
}

TEST_F(RichEditTest, WithoutTextServicesTheControlStillPaintsAndAnswersEmpty) {
  CRichEditUI re;  // never initialised: no host
  LRESULT result = 7;
  EXPECT_EQ(S_FALSE, re.TxSendMessage(WM_CHAR, L'a', 0, &result));
  EXPECT_EQ(L"", std::wstring(re.GetText().GetData()));
  EXPECT_FALSE(re.CanUndo());
  EXPECT_FALSE(re.Undo());
  re.SetText(L"kept");
  EXPECT_EQ(L"", std::wstring(re.GetText().GetData()));
}

std::wstring Lines(int count) {
  std::wstring text;
  for (int i = 1; i <= count; ++i) text += L"line " + std::to_wstring(i) + (i < count ? L"\r" : L"");
  return text;
}

LRESULT FirstVisibleLine(CRichEditUI* re) {
  LRESULT line = -1;
  re->TxSendMessage(EM_GETFIRSTVISIBLELINE, 0, 0, &line);
  return line;
}

TEST(RichEditScrollTest, LongTextShowsTheBarAndWheelArrowsAndBarMoveTheText) {
  SkinWindow w(RichEditSkin(L"vscrollbar=\"true\" autovscroll=\"true\""));
  ASSERT_TRUE(w.Open(true));
  auto* re = static_cast<CRichEditUI*>(w.Find(L"re"));
  ASSERT_NE(nullptr, re->GetTextHost());
  CScrollBarUI* bar = re->GetVerticalScrollBar();
  ASSERT_NE(nullptr, bar);
  re->SetText(L"short");
  w.Paint();
  EXPECT_FALSE(bar->IsVisible());
  re->SetText(Lines(40).c_str());
  w.Paint();
  ASSERT_TRUE(bar->IsVisible());
  EXPECT_GT(bar->GetScrollRange(), 100);
  // The replaced text leaves the caret, and the view, at its end.
  EXPECT_EQ(bar->GetScrollRange(), bar->GetScrollPos());
  re->SetSel(0, 0);
  re->Scroll(ScrollStep::kHomeUp);
  EXPECT_EQ(0, bar->GetScrollPos());
  EXPECT_EQ(0, FirstVisibleLine(re));
  // The bar sits at the right edge, and the text no longer runs under it.
  EXPECT_EQ(re->GetPos().right, bar->GetPos().right);
  EXPECT_LE(re->GetTextHost()->GetControlRect().right, bar->GetPos().left);

  // A plain wheel turn over the text is the container's, which steps the engine.
  POINT pt{150, 40};
  ::ClientToScreen(w.Hwnd(), &pt);
  ::SendMessageW(w.Hwnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), MAKELPARAM(pt.x, pt.y));
  w.Paint();
  const int after_wheel = bar->GetScrollPos();
  EXPECT_GT(after_wheel, 0);
  EXPECT_GT(FirstVisibleLine(re), 0);

  // The bar's down arrow, clicked with the mouse.
  const RECT down = bar->GetButton2Rect();
  w.Click((down.left + down.right) / 2, (down.top + down.bottom) / 2);
  EXPECT_GT(bar->GetScrollPos(), after_wheel);

  re->Scroll(ScrollStep::kEndDown);
  EXPECT_EQ(bar->GetScrollRange(), bar->GetScrollPos());
  re->SetScrollPos(SIZE{0, 0});
  EXPECT_EQ(0, bar->GetScrollPos());
  EXPECT_EQ(0, FirstVisibleLine(re));
}

TEST_F(RichEditInputTest, TypingPastTheBottomScrollsTheCaretIntoView) {
  SkinWindow w(RichEditSkin(L"vscrollbar=\"true\" autovscroll=\"true\""));
  OpenFocused(w);
  for (int i = 0; i < 12; ++i) {
    RichEditType(L"row");
    RichEditPress(VK_RETURN);
  }
  RichEditType(L"last");
  w.Paint();
  CScrollBarUI* bar = re_->GetVerticalScrollBar();
  ASSERT_TRUE(bar->IsVisible());
  EXPECT_EQ(bar->GetScrollRange(), bar->GetScrollPos());
  EXPECT_GT(FirstVisibleLine(re_), 0);
  RichEditPress(VK_HOME, {VK_CONTROL});
  EXPECT_EQ(0, bar->GetScrollPos());
  EXPECT_EQ(0, FirstVisibleLine(re_));
}

TEST_F(RichEditTest, MovingTheControlKeepsTheTextPadding) {
  Open(L"textpadding=\"4,3,2,1\"");
  const RECT before = host_->GetControlRect();
  re_->MoveBy(SIZE{5, 7}, false);
  const RECT after = host_->GetControlRect();
  EXPECT_EQ(before.left + 5, after.left);
  EXPECT_EQ(before.top + 7, after.top);
  EXPECT_EQ(before.right + 5, after.right);
  EXPECT_EQ(before.bottom + 7, after.bottom);
}

TEST_F(RichEditTest, HostShowsHidesAndSizesTheControlsBars) {
  Open(L"");
  CRichEditUI* re = re_;
  CTxtWinHost* host = host_;
  // Bars the control lacks are skipped.
  EXPECT_TRUE(host->TxShowScrollBar(SB_BOTH, TRUE));
  EXPECT_EQ(nullptr, re->GetVerticalScrollBar());
  // Enabling with both arrows disabled makes the bar but leaves it hidden.
  EXPECT_TRUE(host->TxEnableScrollBar(SB_VERT, ESB_DISABLE_BOTH));
  CScrollBarUI* bar = re->GetVerticalScrollBar();
  ASSERT_NE(nullptr, bar);
  EXPECT_EQ(nullptr, re->GetHorizontalScrollBar());
  EXPECT_FALSE(bar->IsVisible());
  // Only 1 shows a bar.
  host->TxShowScrollBar(SB_VERT, 1);
  EXPECT_TRUE(bar->IsVisible());
  host->TxShowScrollBar(SB_VERT, 2);
  EXPECT_FALSE(bar->IsVisible());
  // The range is what lies beyond one client height.
  host->SetClientRect(RECT{0, 0, 100, 50});
  host->TxSetScrollRange(SB_VERT, 0, 50, TRUE);
  EXPECT_FALSE(bar->IsVisible());
  host->TxSetScrollRange(SB_VERT, 0, 51, TRUE);
  EXPECT_TRUE(bar->IsVisible());
  EXPECT_EQ(1, bar->GetScrollRange());
  host->TxSetScrollRange(SB_VERT, 10, 150, TRUE);
  EXPECT_EQ(90, bar->GetScrollRange());
  host->TxSetScrollPos(SB_VERT, 500, TRUE);
  EXPECT_EQ(90, bar->GetScrollPos());  // the bar clamps it
  host->TxEnableScrollBar(SB_HORZ, ESB_ENABLE_BOTH);
  ASSERT_NE(nullptr, re->GetHorizontalScrollBar());
  EXPECT_TRUE(re->GetHorizontalScrollBar()->IsVisible());
  EXPECT_NE(nullptr, re->GetVerticalScrollBar());
}

TEST_F(RichEditInputTest, CaretTimerShowsAndHidesTheWindowCaret) {
  SkinWindow w(RichEditSkin(L""));
  OpenFocused(w);
  CTxtWinHost* host = re_->GetTextHost();
  ASSERT_TRUE(host->IsShowCaret());
  CaretTick();
  EXPECT_FALSE(host->IsShowCaret());
  CaretTick();
  EXPECT_TRUE(host->IsShowCaret());
}

TEST_F(RichEditInputTest, InALayeredWindowTheControlDrawsAndBlinksTheCaret) {
  SkinWindow w(L"<Window size=\"300,160\" layered=\"true\"><Font id=\"0\" name=\"Liberation Sans\" size=\"14\""
               L" default=\"true\"/><VerticalLayout bkcolor=\"#FFFFFFFF\" inset=\"10,10,10,10\">"
               L"<RichEdit name=\"re\" height=\"100\" textcolor=\"#FFFF0000\"/><Button name=\"other\" height=\"30\"/>"
               L"</VerticalLayout></Window>");
  OpenFocused(w);
  ASSERT_TRUE(re_->GetTextHost()->IsShowCaret());
  auto red_pixels = [&w] { return CountPixels(w, [](std::uint32_t p) { return (p & 0xFFFFFF) == 0xFF0000; }); };
  const int shown = red_pixels();
  EXPECT_GT(shown, 5);  // an empty control: the caret line is all the red there is
  CaretTick();
  EXPECT_EQ(0, red_pixels());
  CaretTick();
  EXPECT_EQ(shown, red_pixels());
}

// Text, a selection and a tip at 100 % and 150 %.
class RichEditGoldenTest : public ::testing::TestWithParam<int> {};

TEST_P(RichEditGoldenTest, TextAndTipLookAsTheirGolden) {
  const int scale = GetParam();
  SkinWindow w(
      L"<Window size=\"240,176\"><Font id=\"0\" name=\"Liberation Sans\" size=\"14\" default=\"true\"/>"
      L"<VerticalLayout bkcolor=\"#FFFFFFFF\" inset=\"6,6,6,6\" childpadding=\"6\">"
      L"<RichEdit name=\"re\" height=\"56\" textcolor=\"#FF203040\" bkcolor=\"#FFF4F8FF\" bordercolor=\"#FF8090A0\""
      L" bordersize=\"1\" textpadding=\"4,4,4,4\" text=\"Quillorane installs\nAndroid apps\"/>"
      L"<RichEdit name=\"tip\" height=\"30\" bordercolor=\"#FF8090A0\" bordersize=\"1\" textpadding=\"4,4,4,4\""
      L" tipvalue=\"Search\" tipvaluecolor=\"#FF909090\" multiline=\"false\"/>"
      L"<RichEdit name=\"long\" height=\"60\" bordercolor=\"#FF8090A0\" bordersize=\"1\" textpadding=\"3,2,2,2\" vscrollbar=\"true\""
      L" autovscroll=\"true\"/></VerticalLayout></Window>",
      scale);
  ASSERT_TRUE(w.Open());
  static_cast<CRichEditUI*>(w.Find(L"re"))->SetSel(0, 10);
  static_cast<CRichEditUI*>(w.Find(L"long"))->SetText(Lines(12).c_str());
  int width = 0;
  int height = 0;
  const std::vector<std::uint32_t> pixels = w.Pixels(&width, &height);
  ASSERT_EQ(240 * scale / 100, width);
  const auto result = testing::MatchGolden("rich_edit_" + std::to_string(scale), pixels, width, height, false);
  EXPECT_TRUE(result.ok) << result.message;
}

INSTANTIATE_TEST_SUITE_P(Scales, RichEditGoldenTest, ::testing::Values(100, 150));

}  // namespace
}  // namespace SkinUI
