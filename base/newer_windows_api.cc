#include "base/newer_windows_api.h"

#include "base/library_search.h"

namespace base {

namespace {

// kernel32.dll is in every process from its start, so taking its handle
// loads nothing and owns nothing; a function it lacks comes back null.
template <typename Fn>
Fn Kernel32Function(const char* name) {
  const HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
  if (kernel32 == nullptr) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(kernel32, name)));
}

}  // namespace

FILETIME PreciseSystemTimeAsFileTime() {
  using Fn = VOID(WINAPI*)(LPFILETIME);
  static const Fn precise = Kernel32Function<Fn>("GetSystemTimePreciseAsFileTime");
  FILETIME now{};
  if (precise != nullptr) {
    precise(&now);
  } else {
    ::GetSystemTimeAsFileTime(&now);
  }
  return now;
}

namespace {

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
// shellscalingapi.h's MONITOR_DPI_TYPE: MDT_EFFECTIVE_DPI is 0.
using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
constexpr int kEffectiveDpi = 0;

GetDpiForWindowFn GetDpiForWindowFunction() {
  // user32.dll is loaded by every windowed program: its handle owns nothing.
  static const auto function = [] {
    const HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
    return user32 == nullptr ? nullptr
                             : reinterpret_cast<GetDpiForWindowFn>(
                                   reinterpret_cast<void*>(::GetProcAddress(user32, "GetDpiForWindow")));
  }();
  return function;
}

GetDpiForMonitorFn GetDpiForMonitorFunction() {
  // shcore.dll stays loaded for the life of the process once it is asked for:
  // the pointer taken from it is kept as long.
  static const auto function = [] {
    const HMODULE shcore = LoadSystemLibrary(L"shcore.dll");
    return shcore == nullptr ? nullptr
                             : reinterpret_cast<GetDpiForMonitorFn>(
                                   reinterpret_cast<void*>(::GetProcAddress(shcore, "GetDpiForMonitor")));
  }();
  return function;
}

}  // namespace

UINT DpiOfWindow(HWND window) {
  if (window != nullptr) {
    if (const GetDpiForWindowFn for_window = GetDpiForWindowFunction()) {
      const UINT dpi = for_window(window);
      if (dpi != 0) return dpi;
    }
    if (const GetDpiForMonitorFn for_monitor = GetDpiForMonitorFunction()) {
      UINT dpi_x = 0;
      UINT dpi_y = 0;
      const HMONITOR monitor = ::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
      if (monitor != nullptr && SUCCEEDED(for_monitor(monitor, kEffectiveDpi, &dpi_x, &dpi_y)) && dpi_y != 0) {
        return dpi_y;
      }
    }
  }
  // A window's (or the screen's) device context goes back with ReleaseDC.
  struct WindowDC {
    HWND window;
    HDC dc;
    ~WindowDC() {
      if (dc != nullptr) ::ReleaseDC(window, dc);
    }
  } const screen{window, ::GetDC(window)};
  if (screen.dc == nullptr) return 96;
  const int dpi = ::GetDeviceCaps(screen.dc, LOGPIXELSY);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

}  // namespace base
