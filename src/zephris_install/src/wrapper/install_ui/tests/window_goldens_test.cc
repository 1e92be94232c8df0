// The installer windows' cards as they look with the installer's own skins
// (the zip resource the program carries), at 100 % and 150 %, against golden
// pictures (regenerate with ui_toolkit/tools/update-goldens.sh after a
// deliberate change), and probes of each card's pixels that a golden cannot
// make: the title's and the labels' text drawn in their colour inside their
// rectangles, the icons drawn, and the progress bar filled to its value. The
// 150 % cases run in a child process with the prefix at 144 DPI, so that the
// windows take their scale from their monitor as on a user's screen.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/path_manager.h"
#include "src/zephris_install/src/global_config/global_config.h"
#include "src/zephris_install/src/global_config/tests/install_options_for_test.h"
#include "src/zephris_install/src/wrapper/install_ui/tests/window_rig.h"
#include "src/zephris_install/src/wrapper/install_wrapper/tests/fake_engine.h"
#include "ui_toolkit/controls/label.h"
#include "ui_toolkit/controls/progress.h"
#include "ui_toolkit/core/container.h"
#include "ui_toolkit/core/paint_manager.h"
#include "ui_toolkit/core/tests/golden_image.h"
#include "ui_toolkit/core/tests/prefix_dpi.h"
#include "ui_toolkit/core/tests/skin_window.h"

namespace {

using window_rig::Testable;
using window_rig::WindowRun;

// What a probe looks at: a control by name, or (for the skin's unnamed
// pictures) the child at `index` of a named container.
struct Where {
  const wchar_t* name;
  int index = -1;
};

// A control's own drawing: its text, in its text colour, or its background
// picture. The pixels it changes are found by painting the card once without
// it (text emptied, picture removed) and once as it is.
struct Ink {
  Where where;
  enum Part { kText, kPicture } part;
};

struct CardProbes {
  std::vector<Ink> inks;
  // The progress bar whose filled length is measured, if the card has one.
  const wchar_t* bar = nullptr;
};

int Channel(std::uint32_t argb, int shift) { return static_cast<int>((argb >> shift) & 0xFF); }
int Distance(std::uint32_t a, std::uint32_t b) {
  return std::max({std::abs(Channel(a, 16) - Channel(b, 16)), std::abs(Channel(a, 8) - Channel(b, 8)),
                   std::abs(Channel(a, 0) - Channel(b, 0))});
}

class WindowGoldenTest : public ::testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() {
    base::PathManager::GetInstance().Init(L"Quillorane");
    // The zip resource handed over as start-up hands it.
    const HMODULE module = ::GetModuleHandleW(nullptr);
    const HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(102), L"ZIPRES");
    ASSERT_NE(found, nullptr);
    const HGLOBAL loaded = ::LoadResource(module, found);
    ASSERT_NE(loaded, nullptr);
    SkinUI::CPaintManagerUI::SetInstance(module);
    SkinUI::CPaintManagerUI::SetResourceZipFromMemory(::LockResource(loaded), ::SizeofResource(module, found));
  }
  void SetUp() override {
    window_rig::ResetInstallConfig();
    GlobalConfig& config = GlobalConfig::Instance();
    config.source_trace = "";
    config.create_desktop_link = 1;
    config.create_start_menu_link = 1;
    config.auto_start_market = 1;
    config.install_dir = L"C:\\Program Files\\Orvalis\\Quillorane";
    config.carousel_images.clear();
  }

  // The case's body runs in this process at 100 % (the window is told its
  // scale); the 150 % case runs in a child at 144 DPI, where the window takes
  // its monitor's.
  bool Here() { return GetParam() == 100 || SkinUI::testing::AtDpi(144); }
  template <class Window>
  void UseScale(Window& window) {
    if (GetParam() == 100) window.SetScale(100);
  }

  template <class Window>
  void Expect(Window& window, WindowRun& run, const std::string& card, const CardProbes& probes = {}) {
    std::vector<std::uint32_t> pixels;
    int width = 0;
    int height = 0;
    run.OnUi([&] {
      EXPECT_EQ(GetParam(), window.GetPaintManager().GetDpiHelper()->GetScale()) << card;
      pixels = window.Pixels(&width, &height);
    });
    ASSERT_FALSE(pixels.empty());
    const std::string name = card + "_" + std::to_string(GetParam());
    const auto result = SkinUI::testing::MatchGolden(name, pixels, width, height, false);
    EXPECT_TRUE(result.ok) << name << ": " << result.message;
    for (const Ink& ink : probes.inks) ExpectInk(window, run, name, ink);
    if (probes.bar != nullptr) ExpectBar(window, run, name, probes.bar, pixels, width);
  }

  template <class Window>
  static SkinUI::CControlUI* Locate(Window& window, const Where& where) {
    SkinUI::CControlUI* control = window.Find(where.name);
    if (control == nullptr || where.index < 0) return control;
    auto* box = dynamic_cast<SkinUI::CContainerUI*>(control);
    return box != nullptr && where.index < box->GetCount() ? box->GetItemAt(where.index) : nullptr;
  }

  // The control's part changes pixels inside its rectangle only, enough of
  // them to be seen at this scale, and a text's among them are of its colour.
  template <class Window>
  void ExpectInk(Window& window, WindowRun& run, const std::string& card, const Ink& ink) {
    const std::string what = card + " " + SkinUI::testing::Narrow(WhereText(ink.where)) +
                             (ink.part == Ink::kText ? " text" : " picture");
    std::vector<std::uint32_t> without;
    std::vector<std::uint32_t> with;
    int width = 0;
    int height = 0;
    RECT rect{};
    std::uint32_t text_color = 0;
    bool found = false;
    run.OnUi([&] {
      SkinUI::CControlUI* control = Locate(window, ink.where);
      if (control == nullptr || !control->IsVisible()) return;
      found = true;
      rect = control->GetPos();
      const HWND hwnd = window.GetWindowHandle();
      if (ink.part == Ink::kText) {
        auto* label = dynamic_cast<SkinUI::CLabelUI*>(control);
        if (label != nullptr) {
          text_color = control->IsEnabled() ? label->GetTextColor() : label->GetDisabledTextColor();
        }
        const SkinUI::CUiString text = control->GetText();
        control->SetText(L"");
        ::InvalidateRect(hwnd, nullptr, FALSE);
        without = window.Pixels(&width, &height);
        control->SetText(text.GetData());
      } else {
        const SkinUI::CUiString picture = control->GetBackgroundImage();
        control->SetBackgroundImage(L"");
        ::InvalidateRect(hwnd, nullptr, FALSE);
        without = window.Pixels(&width, &height);
        control->SetBackgroundImage(picture.GetData());
      }
      ::InvalidateRect(hwnd, nullptr, FALSE);
      with = window.Pixels(&width, &height);
    });
    ASSERT_TRUE(found) << what << ": no such control showing";
    ASSERT_EQ(with.size(), without.size()) << what;
    int inside = 0;
    int outside = 0;
    int of_color = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const size_t at = static_cast<size_t>(y) * width + x;
        if (Distance(with[at], without[at]) <= 24) continue;
        const bool in = x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
        (in ? inside : outside)++;
        if (in && Distance(with[at], text_color) <= 40) ++of_color;
      }
    }
    // A glyph or a picture covers tens of pixels at 100 %, more at 150 %.
    const int enough = 20 * GetParam() * GetParam() / 10000;
    EXPECT_GE(inside, enough) << what << ": too little drawn in " << rect.left << "," << rect.top << ","
                              << rect.right << "," << rect.bottom;
    EXPECT_EQ(0, outside) << what << ": drawn outside its rectangle";
    if (ink.part == Ink::kText) {
      EXPECT_GE(of_color, enough / 2) << what << ": too few pixels of the text colour " << std::hex << text_color;
    }
  }

  // The filled part of the bar (its fore picture over its back picture) ends
  // where the bar's value puts it, within the rounding of a scaled picture.
  template <class Window>
  void ExpectBar(Window& window, WindowRun& run, const std::string& card, const wchar_t* name,
                 const std::vector<std::uint32_t>& pixels, int width) {
    RECT rect{};
    int value = 0;
    int min = 0;
    int max = 0;
    run.OnUi([&] {
      if (auto* bar = dynamic_cast<SkinUI::CProgressUI*>(window.Find(name))) {
        rect = bar->GetPos();
        value = bar->GetValue();
        min = bar->GetMinValue();
        max = bar->GetMaxValue();
      }
    });
    ASSERT_GT(max, min) << card << ": no progress bar";
    ASSERT_GT(value, min) << card << ": the bar is to show a part filled";
    ASSERT_LT(value, max) << card << ": the bar is to show a part filled";
    const int y = (rect.top + rect.bottom) / 2;
    auto at = [&](int x) { return pixels[static_cast<size_t>(y) * width + x]; };
    // Clear of the rounded ends: the filled colour at the left, the empty one
    // at the right.
    const int inset = (rect.bottom - rect.top) / 2 + 1;
    const std::uint32_t filled = at(rect.left + inset);
    const std::uint32_t empty = at(rect.right - 1 - inset);
    ASSERT_GT(Distance(filled, empty), 40) << card << ": the filled part does not show";
    int end = rect.left + inset;
    while (end < rect.right && Distance(at(end), filled) <= Distance(at(end), empty)) ++end;
    const int expected = (value - min) * (rect.right - rect.left) / (max - min);
    EXPECT_NEAR(expected, end - rect.left, 2) << card << ": filled length of " << value << " in " << min << ".."
                                              << max << " across " << rect.right - rect.left << " pixels";
  }

  static std::wstring WhereText(const Where& where) {
    return where.index < 0 ? where.name : std::wstring(where.name) + L"[" + std::to_wstring(where.index) + L"]";
  }

  void Status(InstallUI& window, int32_t code, double percent, int32_t type) {
    InstallStatus status;
    status.code = code;
    status.percent = percent;
    status.component_type = type;
    std::thread([&] { window.OnInstallStatus(status); }).join();
  }

  std::shared_ptr<front_test::EngineProbe> probe_ = std::make_shared<front_test::EngineProbe>();
};

TEST_P(WindowGoldenTest, MainWindowCards) {
  if (!Here()) return;
  ChangeInstallOptions([](InstallOptions& options) { options.window = WindowKind::kMain; });
  GlobalConfig::Instance().display_name = "";
  GlobalConfig::Instance().app_id = "";
  auto window = InstallUI::Make<Testable<InstallWindow>>();
  UseScale(*window);
  window->SetEngine(std::make_shared<front_test::FakeEngine>(window, probe_));
  window->SetBoxes(std::make_shared<window_rig::FakeBoxes>());
  WindowRun run(window);
  ASSERT_TRUE(run.Start());
  // The title bar's first picture is the product's name; the logo card's
  // first is its icon.
  const Ink title{{L"title_bar", 0}, Ink::kPicture};
  Expect(*window, run, "install_start_card",
         {.inks = {title, {{L"main_logo_card", 0}, Ink::kPicture}, {{L"install_btn"}, Ink::kText}}});
  ASSERT_TRUE(run.Click(L"authorize_option"));
  ASSERT_TRUE(run.Click(L"expand_btn"));
  Expect(*window, run, "custom_install_card",
         {.inks = {title, {{L"browse_label"}, Ink::kText}, {{L"browse_btn"}, Ink::kText},
                   {{L"install_path_edit"}, Ink::kText}}});
  ASSERT_TRUE(run.Click(L"install_btn"));
  ASSERT_TRUE(probe_->WaitRunning());
  Status(*window, kStatusDownloading, 42.5, 2);
  // The skin's own text is there from the start: wait for the status's.
  ASSERT_TRUE(run.WaitUi([&] {
    return std::wstring(window->Find(L"installing_precent_label")->GetText().GetData()).find(L"42.50%") == 0;
  }));
  Expect(*window, run, "installing_card",
         {.inks = {title, {{L"installing_precent_label"}, Ink::kText}, {{L"feedback_icon"}, Ink::kPicture},
                   {{L"feedback_label"}, Ink::kText}},
          .bar = L"installing_progress"});
  // A failed install keeps the card, with the failure in its own colour on the
  // progress line.
  const std::wstring before = run.Text(L"installing_precent_label");
  Status(*window, kStatusFailed, {}, 2);
  ASSERT_TRUE(run.WaitUi([&] { return window->Find(L"installing_precent_label")->GetText() != before.c_str(); }));
  ExpectInk(*window, run, "failed_card", {{L"installing_precent_label"}, Ink::kText});
}

TEST_P(WindowGoldenTest, SdkWindowCards) {
  if (!Here()) return;
  ChangeInstallOptions([](InstallOptions& options) { options.window = WindowKind::kSdk; });
  GlobalConfig::Instance().display_name = "Demo Game";
  GlobalConfig::Instance().app_id = "com.pcvztsdk.install.demo";
  auto window = InstallUI::Make<Testable<SdkWindow>>();
  UseScale(*window);
  window->SetEngine(std::make_shared<front_test::FakeEngine>(window, probe_));
  window->SetBoxes(std::make_shared<window_rig::FakeBoxes>());
  WindowRun run(window);
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.Click(L"authorize_option"));
  const Ink title{{L"title_label"}, Ink::kText};
  Expect(*window, run, "sdk_install_start_card",
         {.inks = {title, {{L"content_label"}, Ink::kText}, {{L"app_label"}, Ink::kPicture},
                   {{L"app_name_label"}, Ink::kText}, {{L"install_btn"}, Ink::kText}}});
  ASSERT_TRUE(run.Click(L"install_btn"));
  ASSERT_TRUE(probe_->WaitRunning());
  Status(*window, kStatusDownloading, 42.5, 2);
  // The skin's own text is there from the start: wait for the status's.
  ASSERT_TRUE(run.WaitUi([&] {
    return std::wstring(window->Find(L"installing_precent_label")->GetText().GetData()).find(L"42.50%") == 0;
  }));
  Expect(*window, run, "sdk_installing_card",
         {.inks = {title, {{L"app_label"}, Ink::kPicture}, {{L"installing_precent_label"}, Ink::kText}},
          .bar = L"installing_progress"});
  const std::wstring before = run.Text(L"installing_precent_label");
  Status(*window, kStatusFailed, {}, 2);
  ASSERT_TRUE(run.WaitUi([&] { return window->Find(L"installing_precent_label")->GetText() != before.c_str(); }));
  ExpectInk(*window, run, "sdk_failed_card", {{L"installing_precent_label"}, Ink::kText});
}

INSTANTIATE_TEST_SUITE_P(Scales, WindowGoldenTest, ::testing::Values(100, 150));

// The quit question in the installer's own message box, answered by clicks.
class SkinnedQuitTest : public WindowGoldenTest {
 protected:
  // Posts a click, as input arrives, so that a box the click opens runs its
  // modal loop while this thread goes on.
  static void PostClick(HWND window, POINT at) {
    const LPARAM where = MAKELPARAM(at.x, at.y);
    ::PostMessageW(window, WM_MOUSEMOVE, 0, where);
    ::PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, where);
    ::PostMessageW(window, WM_LBUTTONUP, 0, where);
  }
  // Polls `done` until it holds or the bound has passed.
  static bool PollFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      ::Sleep(20);
    }
    return true;
  }
  // The message box of the window's thread, once it shows, laid out: its
  // controls are placed by its first paint, which the box's loop would only
  // get to after the input posted to it.
  static HWND WaitForBox(HWND owner) {
    const DWORD thread = ::GetWindowThreadProcessId(owner, nullptr);
    HWND box = nullptr;
    PollFor([&] {
      box = ::FindWindowW(L"zephris_install_messagebox", nullptr);
      return box != nullptr && ::IsWindowVisible(box) && ::GetWindowThreadProcessId(box, nullptr) == thread;
    });
    if (box == nullptr || !::IsWindowVisible(box)) return nullptr;
    // Sent to the box's thread and painted there before it returns.
    ::UpdateWindow(box);
    return box;
  }
  static bool WaitGone(HWND box) {
    return PollFor([box] { return !::IsWindow(box); });
  }
};

TEST_F(SkinnedQuitTest, CancelKeepsTheInstallAndConfirmEndsIt) {
  ChangeInstallOptions([](InstallOptions& options) { options.window = WindowKind::kMain; });
  GlobalConfig::Instance().display_name = "";
  GlobalConfig::Instance().app_id = "";
  auto window = InstallUI::Make<Testable<InstallWindow>>();
  window->SetEngine(std::make_shared<front_test::FakeEngine>(window, probe_));
  WindowRun run(window);
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.Click(L"authorize_option"));
  ASSERT_TRUE(run.Click(L"install_btn"));
  ASSERT_TRUE(probe_->WaitRunning());
  POINT close{};
  run.OnUi([&] {
    const RECT pos = window->Find(L"close_btn")->GetPos();
    close = {(pos.left + pos.right) / 2, (pos.top + pos.bottom) / 2};
  });
  // The box's buttons at 100 %: confirm, then cancel, on its bottom row.
  constexpr POINT kConfirm{272, 176};
  constexpr POINT kCancel{392, 176};

  PostClick(run.hwnd(), close);
  HWND box = WaitForBox(run.hwnd());
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(::IsWindowEnabled(run.hwnd()));  // the box is modal
  PostClick(box, kCancel);
  ASSERT_TRUE(WaitGone(box));
  EXPECT_TRUE(run.WaitUi([&] { return ::IsWindowEnabled(run.hwnd()) != FALSE; }));
  EXPECT_FALSE(run.exited());
  EXPECT_EQ(probe_->stops, 0);

  PostClick(run.hwnd(), close);
  box = WaitForBox(run.hwnd());
  ASSERT_NE(box, nullptr);
  PostClick(box, kConfirm);
  ASSERT_TRUE(run.WaitExit());
  EXPECT_EQ(probe_->stops, 1);
  EXPECT_TRUE(probe_->run_returned);
}

}  // namespace
