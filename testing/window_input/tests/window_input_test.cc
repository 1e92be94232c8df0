// The click of the window input against a window of this program, run by a
// thread of its own as another program's window would be: it takes the
// pointer on a press and lets it go on the release, as the installer's
// skinned windows do while a control is pressed, or refuses the press.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <string>
#include <thread>

#include "testing/window_input/installer_window_input.h"

namespace {

using namespace std::chrono_literals;

// What the window saw, and how it answers a press. One window at a time.
struct Seen {
  std::atomic<bool> takes_press{true};
  // Moves the pointer away on a press, as a move of the pointer that the
  // window's side catches up with late does.
  std::atomic<bool> moves_pointer_on_press{false};
  std::atomic<int> handler_ms{0};
  std::atomic<int> presses{0};
  std::atomic<int> double_clicks{0};
  std::atomic<int> clicks{0};
  std::atomic<long> press_x{-1};
  std::atomic<long> press_y{-1};
};
Seen* seen = nullptr;

constexpr wchar_t kClass[] = L"ql_window_input_test";

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_LBUTTONDOWN:
      ++seen->presses;
      seen->press_x = static_cast<short>(LOWORD(lparam));
      seen->press_y = static_cast<short>(HIWORD(lparam));
      if (seen->takes_press) ::SetCapture(window);
      if (seen->moves_pointer_on_press) ::SetCursorPos(5, 5);
      return 0;
    case WM_LBUTTONDBLCLK:
      ++seen->double_clicks;
      return 0;
    case WM_LBUTTONUP:
      if (::GetCapture() != window) return 0;
      ::ReleaseCapture();
      // A click is a release where the press was, as on a control.
      if (std::abs(static_cast<short>(LOWORD(lparam)) - seen->press_x) > 4 ||
          std::abs(static_cast<short>(HIWORD(lparam)) - seen->press_y) > 4) {
        return 0;
      }
      // The click's handler, run once the pointer is let go.
      ::Sleep(static_cast<DWORD>(seen->handler_ms.load()));
      ++seen->clicks;
      return 0;
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return 0;
    default:
      return ::DefWindowProcW(window, message, wparam, lparam);
  }
}

class WindowInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    seen = &seen_;
    thread_ = std::thread([this] {
      WNDCLASSW window_class{};
      window_class.style = CS_DBLCLKS;
      window_class.lpfnWndProc = WindowProc;
      window_class.hInstance = ::GetModuleHandleW(nullptr);
      window_class.hbrBackground = static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
      window_class.lpszClassName = kClass;
      ::RegisterClassW(&window_class);
      const HWND window = ::CreateWindowExW(0, kClass, L"", WS_POPUP | WS_VISIBLE, 100, 100, 400, 300, nullptr,
                                            nullptr, window_class.hInstance, nullptr);
      window_ = window;
      if (window == nullptr) return;
      MSG message;
      while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
    });
    ASSERT_TRUE(window_input::WaitFor([this] { return window_.load() != nullptr || !thread_.joinable(); }, 30s));
    ASSERT_NE(window_.load(), nullptr);
    ASSERT_TRUE(window_input::WaitUntilClickable(window_, kPlace, 30s));
  }
  void TearDown() override {
    if (window_.load() != nullptr) ::PostMessageW(window_, WM_CLOSE, 0, 0);
    if (thread_.joinable()) thread_.join();
    ::UnregisterClassW(kClass, ::GetModuleHandleW(nullptr));
    seen = nullptr;
  }

  static constexpr POINT kPlace{50, 60};
  Seen seen_;
  std::atomic<HWND> window_{nullptr};
  std::thread thread_;
};

// A click returns once the window has handled it, however long its handler
// takes, and the press reached the window at the place clicked.
TEST_F(WindowInputTest, ClickReturnsOnceTheWindowHandledIt) {
  for (const int handler_ms : {0, 1500}) {
    SCOPED_TRACE(handler_ms);
    seen_.handler_ms = handler_ms;
    const int before = seen_.clicks;
    EXPECT_EQ(window_input::Click(window_, kPlace), "");
    EXPECT_EQ(seen_.clicks.load(), before + 1);
    EXPECT_EQ(seen_.press_x.load(), kPlace.x);
    EXPECT_EQ(seen_.press_y.load(), kPlace.y);
  }
}

// The press and the release land where the click aims even when the
// pointer is moved elsewhere meanwhile.
TEST_F(WindowInputTest, ClickLandsWhereAimedThoughThePointerMovesMeanwhile) {
  seen_.moves_pointer_on_press = true;
  EXPECT_EQ(window_input::Click(window_, kPlace), "");
  EXPECT_EQ(seen_.press_x.load(), kPlace.x);
  EXPECT_EQ(seen_.press_y.load(), kPlace.y);
  EXPECT_EQ(seen_.clicks.load(), 1);
}

// Clicks at one place in a row are clicks each, never a double click.
TEST_F(WindowInputTest, ClicksInARowAtOnePlaceAreNoDoubleClick) {
  for (int i = 0; i < 3; ++i) EXPECT_EQ(window_input::Click(window_, kPlace), "") << i;
  EXPECT_EQ(seen_.presses.load(), 3);
  EXPECT_EQ(seen_.double_clicks.load(), 0);
  EXPECT_EQ(seen_.clicks.load(), 3);
}

// A press the window does not take fails the click within its bound, saying
// so, and leaves the button up.
TEST_F(WindowInputTest, PressTheWindowDoesNotTakeFailsTheClickInTime) {
  seen_.takes_press = false;
  const auto start = std::chrono::steady_clock::now();
  const std::string failed = window_input::Click(window_, kPlace, 1s);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_NE(failed.find("did not take the press"), std::string::npos) << failed;
  EXPECT_LT(took, 10s);
  EXPECT_EQ(seen_.presses.load(), 1);
  EXPECT_EQ(seen_.clicks.load(), 0);
  EXPECT_GE(::GetAsyncKeyState(VK_LBUTTON), 0) << "the button stayed down";
}

}  // namespace
