#include "base/abrupt_end.h"

#include <windows.h>

#include <atomic>

#include "base/product_log.h"
#include "base/scoped_handle.h"

namespace base {
namespace {

// Plain atomics and a slim lock: the terminate handler and the exception
// filter may run them while another thread holds any lock the process has,
// the heap's included, and none of them allocates.
std::atomic<AbruptEndCleanup> g_cleanup{nullptr};
SRWLOCK g_running = SRWLOCK_INIT;
std::atomic<DWORD> g_running_thread{0};

// How long a faulting thread lets the cleanup run before the fault goes on.
// The cleanup's usual work (a firewall rule, through COM) takes well under a
// second; the bound is for a process whose state makes it wait for ever.
constexpr DWORD kFaultCleanupWaitMs = 5000;

std::atomic<bool> g_filter_set{false};
std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> g_earlier_filter{nullptr};

DWORD WINAPI RunCleanupThread(void*) {
  RunAbruptEndCleanup();
  return 0;
}

// The faulting thread may hold the heap's lock or the loader's, and COM in
// such a process may wait for ever; a thread of its own runs the cleanup,
// and the fault goes on after a bounded wait whether that ended or not (a
// thread that cannot even start, the loader's lock being held, ends the wait
// the same way). A fault of the cleanup itself has nothing left to wait for.
LONG WINAPI CleanUpBeforeTheEnd(EXCEPTION_POINTERS* info) {
  const DWORD last_error = ::GetLastError();
  const DWORD running = g_running_thread.load();
  if ((g_cleanup.load() != nullptr || running != 0) && running != ::GetCurrentThreadId()) {
    const ScopedKernelHandle thread(::CreateThread(nullptr, 0, RunCleanupThread, nullptr, 0, nullptr));
    if (thread) ::WaitForSingleObject(thread.Get(), kFaultCleanupWaitMs);
  }
  ::SetLastError(last_error);
  const LPTOP_LEVEL_EXCEPTION_FILTER earlier = g_earlier_filter.load();
  return earlier != nullptr ? earlier(info) : EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void SetAbruptEndCleanup(AbruptEndCleanup cleanup) noexcept { g_cleanup.store(cleanup); }

void RunAbruptEndCleanup() noexcept {
  const DWORD self = ::GetCurrentThreadId();
  if (g_running_thread.load() == self) return;
  if (!::TryAcquireSRWLockExclusive(&g_running)) {
    PRODUCT_LOG("the end's cleanup runs on another thread: waiting for it");
    ::AcquireSRWLockExclusive(&g_running);
  }
  g_running_thread.store(self);
  if (const AbruptEndCleanup cleanup = g_cleanup.exchange(nullptr)) cleanup();
  g_running_thread.store(0);
  ::ReleaseSRWLockExclusive(&g_running);
}

void RunAbruptEndCleanupOnUnhandledExceptions() noexcept {
  if (g_filter_set.exchange(true)) return;
  g_earlier_filter.store(::SetUnhandledExceptionFilter(CleanUpBeforeTheEnd));
}

}  // namespace base
