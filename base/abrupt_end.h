// What a process must undo even when it ends without its orderly shutdown:
// ended by the system as the session closes, by an uncaught exception, or by
// a library that gives up and exits. Each such road calls
// RunAbruptEndCleanup() before the process goes; the orderly shutdown clears
// the cleanup once it has done the same work itself.
#pragma once

namespace base {

using AbruptEndCleanup = void (*)() noexcept;

// The one cleanup of the process; nullptr clears it.
void SetAbruptEndCleanup(AbruptEndCleanup cleanup) noexcept;

// Runs the cleanup at most once, whichever road comes first and on whatever
// thread; later calls do nothing.
void RunAbruptEndCleanup() noexcept;

}  // namespace base
