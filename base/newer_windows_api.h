// System functions of Windows releases after Windows 7, which the program
// still runs on. None of them is imported by name: a missing import stops a
// program before its first line runs, so each is bound at run time from the
// system's own DLL, and Windows 7 gets what it offers in its place.
// SetDefaultDllDirectories, bound the same way, belongs to the library search
// (base/library_search.h), which the DPI question below loads through.
#pragma once

#include <windows.h>

namespace base {

// The current time, to the full precision of the system clock where the
// system offers it (Windows 8 on); on Windows 7 to the timer tick.
FILETIME PreciseSystemTimeAsFileTime();

// The dots per inch of the monitor `window` is on, as the program (declared
// per-monitor aware) sees them: GetDpiForWindow (Windows 10 1607 on), else
// GetDpiForMonitor (Windows 8.1 on), else the logical pixels per inch of the
// window's device context (the system's one DPI on Windows 7). 96 when none
// of them answers.
UINT DpiOfWindow(HWND window);

}  // namespace base
