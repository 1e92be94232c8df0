#include "testing/window_input/installer_window_input.h"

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

void Click(HWND window, POINT client) {
  using namespace std::chrono_literals;
  client = AtWindowScale(window, client);
  ::ClientToScreen(window, &client);
  ::SetForegroundWindow(window);
  ::SetCursorPos(client.x, client.y);
  std::this_thread::sleep_for(200ms);
  INPUT inputs[2] = {};
  inputs[0].type = inputs[1].type = INPUT_MOUSE;
  inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  ::SendInput(2, inputs, sizeof(INPUT));
  std::this_thread::sleep_for(500ms);
}

}  // namespace window_input
