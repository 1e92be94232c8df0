// Test support: cases that need the display at another DPI. Wine gives every
// new process the DPI of the prefix's "LogPixels" (HKCU\Control Panel\Desktop)
// as it stands when the process starts, so a case runs itself again in a
// child process of its own program with that value set, and puts the value
// back afterwards. Each case of the test run has its prefix to itself.
// A case that drives a program it starts, as that program's user would,
// runs wholly at the DPI wanted: the program and the driving side alike.
#pragma once

#include <windows.h>

namespace SkinUI::testing {

// The logical pixels per inch of the screen, as this process was given them.
int ScreenDpi();

// Runs the current test case again in a child process of this program with
// the prefix's DPI at |dpi| (its output goes to this process's), then puts
// the prefix's value back as it was (or removes it). True when the child's
// run passed within |limit_ms|.
bool RunThisCaseAtDpi(int dpi, DWORD limit_ms = 120000);

// The case's body runs here when the screen is at |dpi| already; otherwise it
// is run in a child at that DPI and the case passes as the child does.
// Usage, first thing in a case:  if (!AtDpi(144)) return;
bool AtDpi(int dpi, DWORD limit_ms = 120000);

}  // namespace SkinUI::testing
