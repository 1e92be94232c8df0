#include "testing/window_input/installer_window_input.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>

namespace window_input {

namespace {

struct Search {
  const wchar_t* window_class;
  DWORD process_id;
  HWND found;
};

BOOL CALLBACK Visit(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<Search*>(context);
  wchar_t name[64] = {};
  if (::GetClassNameW(window, name, 64) == 0 || std::wcscmp(name, search->window_class) != 0) return TRUE;
  if (!::IsWindowVisible(window)) return TRUE;
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  if (search->process_id != 0 && owner != search->process_id) return TRUE;
  search->found = window;
  return FALSE;
}

// Where and when this program last pressed the button, for the
// double-click rule (one thread of a test drives the windows).
struct Press {
  HWND window = nullptr;
  POINT at{};
  std::chrono::steady_clock::time_point time{};
};
Press last_press;

std::string Text(POINT at) { return std::to_string(at.x) + "," + std::to_string(at.y); }
std::string Text(HWND window) {
  char text[32];
  std::snprintf(text, sizeof(text), "%p", static_cast<void*>(window));
  return text;
}

// A screen pixel in the 0..65535 range of absolute input over the primary
// monitor: the least value that maps back onto the pixel.
LONG Absolute(LONG pixel, LONG extent) {
  return static_cast<LONG>((static_cast<LONGLONG>(pixel) * 65536 + extent - 1) / extent);
}

// Mouse input at `at` of the screen: a move there, with `button` (a button's
// down or up flag, or 0 for the move alone).
bool SendButton(POINT at, DWORD button) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dx = Absolute(at.x, ::GetSystemMetrics(SM_CXSCREEN));
  input.mi.dy = Absolute(at.y, ::GetSystemMetrics(SM_CYSCREEN));
  input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | button;
  return ::SendInput(1, &input, sizeof(INPUT)) == 1;
}

}  // namespace

POINT AtWindowScale(HWND window, POINT at) {
  wchar_t name[64] = {};
  if (::GetClassNameW(window, name, 64) == 0) return at;
  LONG skin_width = 0;
  if (std::wcscmp(name, kMainWindowClass) == 0) skin_width = kMainWindowWidth;
  if (std::wcscmp(name, kMessageBoxClass) == 0) skin_width = kMessageBoxWidth;
  RECT client{};
  if (skin_width == 0 || !::GetClientRect(window, &client) || client.right <= 0) return at;
  return POINT{::MulDiv(at.x, client.right, skin_width), ::MulDiv(at.y, client.right, skin_width)};
}

HWND FindVisibleWindow(const wchar_t* window_class, DWORD process_id) {
  Search search{window_class, process_id, nullptr};
  ::EnumWindows(Visit, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

bool WaitUntilClickable(HWND window, POINT client, std::chrono::milliseconds limit) {
  // The colour on the screen at the place, read twice a poll apart: equal
  // reads of a painted window mean its frames have settled there.
  const auto shown = [](POINT at) -> COLORREF {
    const HDC screen = ::GetDC(nullptr);
    if (screen == nullptr) return CLR_INVALID;
    const COLORREF colour = ::GetPixel(screen, at.x, at.y);
    ::ReleaseDC(nullptr, screen);
    return colour;
  };
  COLORREF last = CLR_INVALID;
  return WaitFor(
      [&] {
        if (!::IsWindowVisible(window) || !::IsWindowEnabled(window)) return false;
        POINT at = AtWindowScale(window, client);
        if (!::ClientToScreen(window, &at) || ::GetAncestor(::WindowFromPoint(at), GA_ROOT) != window) return false;
        DWORD_PTR ignored = 0;
        if (::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &ignored) == 0) return false;
        const COLORREF now = shown(at);
        const bool settled = now != CLR_INVALID && now == last;
        last = now;
        return settled;
      },
      limit);
}

std::string Click(HWND window, POINT client, std::chrono::milliseconds limit) {
  using namespace std::chrono_literals;
  // Each step is a round trip through the wineserver at most: polls this
  // close cost nothing and keep a click's own time short.
  constexpr auto kPoll = 5ms;
  POINT at = AtWindowScale(window, client);
  ::ClientToScreen(window, &at);
  const std::string what = "the click at " + Text(client) + " of window " + Text(window) + " (" + Text(at) +
                           " of the screen at its scale)";
  const DWORD thread = ::GetWindowThreadProcessId(window, nullptr);
  if (thread == 0) return what + ": the window is gone";
  const auto captured = [thread]() -> HWND {
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    return ::GetGUIThreadInfo(thread, &info) ? info.hwndCapture : nullptr;
  };

  ::SetForegroundWindow(window);
  if (!WaitFor([&] { return ::GetForegroundWindow() == window; }, limit, kPoll)) {
    return what + ": the window did not come to the foreground (window " + Text(::GetForegroundWindow()) + " is)";
  }
  if (!SendButton(at, 0)) return what + ": the pointer could not be moved";
  POINT cursor{};
  if (!WaitFor([&] { return ::GetCursorPos(&cursor) && cursor.x == at.x && cursor.y == at.y; }, limit, kPoll)) {
    return what + ": the pointer stayed at " + Text(cursor);
  }
  // A second press within the double-click time and distance of the one
  // before reaches the window as a double click, which takes no capture and
  // repeats the first click's effect.
  const auto since = std::chrono::steady_clock::now() - last_press.time;
  const auto double_click = std::chrono::milliseconds(::GetDoubleClickTime());
  if (last_press.window == window && since < double_click &&
      std::abs(last_press.at.x - at.x) <= ::GetSystemMetrics(SM_CXDOUBLECLK) &&
      std::abs(last_press.at.y - at.y) <= ::GetSystemMetrics(SM_CYDOUBLECLK)) {
    std::this_thread::sleep_for(double_click - since);
  }

  if (!SendButton(at, MOUSEEVENTF_LEFTDOWN)) return what + ": the button could not be pressed";
  last_press = {window, at, std::chrono::steady_clock::now()};
  const bool taken = WaitFor([&] { return captured() == window; }, limit, kPoll);
  // Let go of a press nothing took too: no button stays down after a click.
  const bool released = SendButton(at, MOUSEEVENTF_LEFTUP);
  if (!taken) {
    ::GetCursorPos(&cursor);
    return what + ": the window did not take the press within " + std::to_string(limit.count()) +
           " ms (the capture was with window " + Text(captured()) + ", the pointer at " + Text(cursor) +
           ", the window there " + Text(::GetAncestor(::WindowFromPoint(at), GA_ROOT)) + ")";
  }
  if (!released) return what + ": the button could not be let go";
  if (!WaitFor([&] { return captured() != window; }, limit, kPoll)) {
    return what + ": the window did not let the pointer go after the release within " +
           std::to_string(limit.count()) + " ms";
  }
  DWORD_PTR ignored = 0;
  if (::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, static_cast<UINT>(limit.count()), &ignored) == 0 &&
      ::IsWindow(window)) {
    return what + ": the window's thread did not come back to a message loop within " +
           std::to_string(limit.count()) + " ms after the click";
  }
  return {};
}

}  // namespace window_input
