// What a process must undo even when it ends without its orderly shutdown:
// ended by the system as the session closes, by an uncaught exception, by a
// fault that nothing handles, or by a library that gives up and exits. Each
// such road calls RunAbruptEndCleanup() before the process goes. The orderly
// shutdown does its part of the same work through the same call, so that a
// road taken while it runs waits for it rather than ending the process
// halfway through.
#pragma once

namespace base {

using AbruptEndCleanup = void (*)() noexcept;

// The one cleanup of the process; nullptr clears it.
void SetAbruptEndCleanup(AbruptEndCleanup cleanup) noexcept;

// Runs the cleanup at most once, whichever road comes first and on whatever
// thread. A call while another thread runs it returns only once that run is
// done; a call from inside the cleanup itself (a road its own thread takes
// while it runs) returns at once.
void RunAbruptEndCleanup() noexcept;

// Puts in place the process's unhandled-exception filter, which runs the
// cleanup when a fault or an exception nothing handles is about to end the
// process, and then hands the exception on, unchanged, to the filter that
// was there before (the C runtime's, or a crash reporter's). At most once per
// process; later calls do nothing. Whatever handler sees an exception before
// the filter (vectored handlers, the crash log among them) still does.
void RunAbruptEndCleanupOnUnhandledExceptions() noexcept;

}  // namespace base
