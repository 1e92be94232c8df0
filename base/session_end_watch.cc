#include "base/session_end_watch.h"

#include <windows.h>

#include <future>
#include <thread>
#include <utility>

#include "base/abrupt_end.h"
#include "base/failure_boundary.h"

namespace base {
namespace {

std::thread g_thread;
HWND g_window = nullptr;

LRESULT CALLBACK WatchProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ENDSESSION:
      // TRUE: the session ends, and the process with it once this returns.
      if (wparam != FALSE) RunAbruptEndCleanup();
      return 0;
    case WM_CLOSE:
      ::DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return 0;
    default:
      return ::DefWindowProcW(window, message, wparam, lparam);
  }
}

void RunWatch(const wchar_t* window_class, std::promise<HWND> made) {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = WatchProc;
  wc.hInstance = instance;
  wc.lpszClassName = window_class;
  ::RegisterClassExW(&wc);  // already registered by an earlier watch: the same class
  // Top-level and never shown: a message-only window is not told of the end.
  const HWND window = ::CreateWindowExW(0, window_class, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                        instance, nullptr);
  made.set_value(window);
  if (window == nullptr) return;
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}

}  // namespace

bool StartSessionEndWatch(const wchar_t* window_class) {
  if (g_thread.joinable()) return true;
  return NoThrowOr(false, [&] {
    std::promise<HWND> made;
    std::future<HWND> window = made.get_future();
    // The promise goes with the thread: the starter may return as soon as
    // the value is there, while set_value is still on its way out.
    g_thread = std::thread(
        [window_class](std::promise<HWND> promise) { RunWatch(window_class, std::move(promise)); }, std::move(made));
    g_window = window.get();
    if (g_window != nullptr) return true;
    g_thread.join();
    return false;
  });
}

void StopSessionEndWatch() {
  if (!g_thread.joinable()) return;
  ::PostMessageW(g_window, WM_CLOSE, 0, 0);
  g_thread.join();
  g_window = nullptr;
}

}  // namespace base
