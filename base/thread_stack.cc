#include "base/thread_stack.h"

#include <cstdint>

namespace base {

namespace {

constexpr uintptr_t kPage = 4096;
// Kept below the frame that releases: the call into the system and what it
// does on this stack on the way.
constexpr uintptr_t kKeptBelowFrame = 4 * kPage;

void NTAPI ReleaseFromApc(ULONG_PTR) { ReleaseUnusedStack(); }

}  // namespace

void ReleaseUnusedStack() noexcept {
  const auto* tib = reinterpret_cast<const NT_TIB*>(::NtCurrentTeb());
  // The lowest committed page: below it lie the guard page and reserved
  // pages, which hold nothing.
  const auto low = reinterpret_cast<uintptr_t>(tib->StackLimit);
  volatile char frame = 0;
  const uintptr_t here = reinterpret_cast<uintptr_t>(&frame);
  if (here < low + kKeptBelowFrame) return;
  const uintptr_t high = (here - kKeptBelowFrame) & ~(kPage - 1);
  if (high <= low) return;
  // MEM_RESET keeps the pages committed and says their contents are not
  // needed: the system drops them and supplies zeroed ones when touched.
  ::VirtualAlloc(reinterpret_cast<void*>(low), high - low, MEM_RESET, PAGE_READWRITE);
}

void NTAPI ReleaseUnusedStackAtThreadStart(PVOID, DWORD reason, PVOID) {
  if (reason != DLL_PROCESS_ATTACH && reason != DLL_THREAD_ATTACH) return;
  // The loader calls this before Wine writes the stack. An APC queued now
  // runs after that: the loader delivers the thread's pending APCs as it
  // hands the thread to its start routine.
  ::QueueUserAPC(ReleaseFromApc, ::GetCurrentThread(), 0);
}

}  // namespace base
