// ql_child_blocked <ready file>
// ql_child_blocked loader-lock <ready file>
// Blocks for good, for the rig's thread dumps (tools/wine-thread-dump.sh) to
// be checked against. Its main thread waits in BlockedForGoodInMain and a
// second thread in BlockedForGoodInWorker; the ready file appears once the
// main thread waits. With "loader-lock" its one thread holds the loader lock
// while it waits, as a start-up that hangs in a DLL's attach does: no new
// thread gets going in the process then, a debugger's neither.
#include <windows.h>

#include <cwchar>

#include "base/scoped_handle.h"

namespace {

struct Blocked {
  HANDLE main_waits;
  HANDLE never;
  const wchar_t* ready;
};

void MarkReady(const wchar_t* ready) {
  base::ScopedKernelHandle file(
      ::CreateFileW(ready, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Not inlined, and the wait not their last call, so that each keeps a frame
// of its own, under its own name, on its thread's stack.
__attribute__((noinline)) DWORD BlockedForGoodInMain(const Blocked& blocked) {
  // The mark goes up with the wait taken: once it is there, this frame is.
  const DWORD result = ::SignalObjectAndWait(blocked.main_waits, blocked.never, INFINITE, FALSE);
  asm volatile("" ::: "memory");
  return result + 1;
}

__attribute__((noinline)) DWORD BlockedForGoodInWorker(HANDLE never) {
  const DWORD result = ::WaitForSingleObject(never, INFINITE);
  asm volatile("" ::: "memory");
  return result + 2;
}

DWORD WINAPI Worker(void* argument) {
  const Blocked& blocked = *static_cast<const Blocked*>(argument);
  ::WaitForSingleObject(blocked.main_waits, INFINITE);
  MarkReady(blocked.ready);
  return BlockedForGoodInWorker(blocked.never);
}

__attribute__((noinline)) void HoldingTheLoaderLockForGood(const wchar_t* ready) {
  using LockLoaderLock = LONG(NTAPI*)(ULONG, ULONG*, ULONG_PTR*);
  const auto lock = reinterpret_cast<LockLoaderLock>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "LdrLockLoaderLock")));
  ULONG_PTR cookie = 0;
  if (lock == nullptr || lock(0, nullptr, &cookie) != 0) return;
  MarkReady(ready);
  ::Sleep(INFINITE);
  asm volatile("" ::: "memory");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wcscmp(argv[1], L"loader-lock") == 0) {
    HoldingTheLoaderLockForGood(argv[2]);
    return 2;
  }
  if (argc != 2) return 1;
  base::ScopedKernelHandle main_waits(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  base::ScopedKernelHandle never(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!main_waits || !never) return 1;
  Blocked blocked{main_waits.Get(), never.Get(), argv[1]};
  base::ScopedKernelHandle worker(::CreateThread(nullptr, 0, &Worker, &blocked, 0, nullptr));
  if (!worker) return 1;
  return static_cast<int>(BlockedForGoodInMain(blocked));
}
