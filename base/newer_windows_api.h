// System functions of Windows releases after Windows 7, which the program
// still runs on. None of them is imported by name: a missing import stops a
// program before its first line runs, so each is bound at run time from the
// system's own DLL, and Windows 7 gets what it offers in its place.
#pragma once

#include <windows.h>

namespace base {

// The current time, to the full precision of the system clock where the
// system offers it (Windows 8 on); on Windows 7 to the timer tick.
FILETIME PreciseSystemTimeAsFileTime();

// Whether LoadLibraryExW understands the LOAD_LIBRARY_SEARCH_* flags: Windows 8
// on, and Windows 7 with its update KB2533623, which brought them together
// with SetDefaultDllDirectories. Elsewhere those flags fail the load.
bool LibrarySearchFlagsAvailable();

// SetDefaultDllDirectories with `directory_flags` where the system has it.
// False where it has not (a Windows 7 without KB2533623) or refuses them.
bool SetDefaultDllDirectoriesIfAvailable(DWORD directory_flags);

// The dots per inch of the monitor `window` is on, as the program (declared
// per-monitor aware) sees them: GetDpiForWindow (Windows 10 1607 on), else
// GetDpiForMonitor (Windows 8.1 on), else the logical pixels per inch of the
// window's device context (the system's one DPI on Windows 7). 96 when none
// of them answers.
UINT DpiOfWindow(HWND window);

}  // namespace base
