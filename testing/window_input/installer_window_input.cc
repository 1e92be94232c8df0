#include "testing/window_input/installer_window_input.h"

#include <chrono>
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

HWND FindVisibleWindow(const wchar_t* window_class, DWORD process_id) {
  Search search{window_class, process_id, nullptr};
  ::EnumWindows(Visit, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

bool Settle(HWND window, std::chrono::milliseconds limit) {
  DWORD_PTR ignored = 0;
  return ::SendMessageTimeoutW(window, WM_PAINT, 0, 0, SMTO_NORMAL, static_cast<UINT>(limit.count()), &ignored) != 0;
}

bool Click(HWND window, POINT client, std::chrono::milliseconds limit) {
  if (!Settle(window, limit)) return false;
  const DWORD thread = ::GetWindowThreadProcessId(window, nullptr);
  // The window that has the pointer captured on the window's thread: a
  // skinned window takes it when a control is pressed and lets it go on the
  // release, so it shows when each was handled. Input waits behind sent and
  // posted messages, so no message round trip can show that.
  const auto captured = [thread] {
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    return ::GetGUIThreadInfo(thread, &info) ? info.hwndCapture : nullptr;
  };
  const auto button = [](DWORD flag) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flag;
    return ::SendInput(1, &input, sizeof(INPUT)) == 1;
  };
  ::ClientToScreen(window, &client);
  ::SetForegroundWindow(window);
  ::SetCursorPos(client.x, client.y);
  if (!button(MOUSEEVENTF_LEFTDOWN)) return false;
  const bool pressed = WaitFor([&] { return captured() == window; }, limit);
  // Let go even of a press nothing took, so that no button stays down.
  if (!button(MOUSEEVENTF_LEFTUP)) return false;
  if (!pressed || !WaitFor([&] { return captured() != window; }, limit)) return false;
  // The release's handler has returned to a message loop once this is
  // answered; a window the click closed has nothing left to handle.
  return Settle(window, limit) || !::IsWindow(window);
}

}  // namespace window_input
