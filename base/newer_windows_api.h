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

}  // namespace base
