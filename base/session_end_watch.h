// Hearing the end of the session in a process that may have no window of its
// own: the system ends such a process after it has told the top-level windows
// (WM_ENDSESSION), so a hidden one on a thread of its own stands for the
// process and runs base::RunAbruptEndCleanup() before the end.
#pragma once

namespace base {

// Starts the watch under a window class of the caller's (one watch per
// process); false when its thread or window could not be made, and the
// process then runs without it.
bool StartSessionEndWatch(const wchar_t* window_class);
// Closes the window and joins its thread; nothing when none runs.
void StopSessionEndWatch();

}  // namespace base
