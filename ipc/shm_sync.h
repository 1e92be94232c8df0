// Cross-process synchronisation of the IPC transport: named mutexes and
// semaphores, a condition variable built from them and a shared waiting
// counter, and the named waiter that the channel sleeps on. Failures write
// one line to the standard error stream (standard output where noted) and
// show as false.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "base/scoped_handle.h"
#include "ipc/shm_segment.h"

namespace ipc {

// How long this library waits for a channel's named mutex. The other
// programs' waiters hold theirs while they test what they wait for, which a
// broadcaster waits out so as not to lose their wake-up; a holder past this
// is taken to be one that never lets go.
constexpr DWORD kNamedMutexWaitMs = 5000;

class NamedMutex {
 public:
  // `name` is used exactly as given: no namespace prefix is added here.
  bool Open(const std::string& name);
  void Close() { handle_.Close(); }
  // Waits without limit. A mutex whose owner died is taken over after a
  // line on standard output.
  bool Lock();
  // As Lock, for this library's own waits. Every process of the user can
  // open a channel's mutexes and hold one for good: none holds a thread here
  // past kNamedMutexWaitMs, false then, said once. Once one was held that
  // long, later calls only try it, until it is found free again (here or by
  // IsFree): a sender announces every element it writes.
  bool LockBounded();
  bool Unlock();
  // Whether nobody held the mutex at the moment of asking (one kernel call,
  // where a lock and an unlock are two). False when that cannot be told.
  bool IsFree();
  bool IsOpen() const { return handle_.IsValid(); }
  HANDLE handle() const { return handle_.Get(); }

 private:
  // Both locks: false once `ms` (INFINITE: no limit) has passed.
  bool LockWithin(DWORD ms);

  base::ScopedKernelHandle handle_;
  std::string name_;
  std::atomic<bool> held_off_{false};
};

class NamedSemaphore {
 public:
  bool Open(const std::string& name);
  void Close() { handle_.Close(); }
  bool Post(int32_t count);
  bool IsOpen() const { return handle_.IsValid(); }
  HANDLE handle() const { return handle_.Get(); }

 private:
  base::ScopedKernelHandle handle_;
};

// Timeouts of 0xFFFFFFFF ms and above wait without limit.
DWORD ToWaitMilliseconds(uint64_t timeout_ms);

// A condition variable shared by every process that opens the same name:
// a semaphore, a mutex guarding the waiting counter, and the counter itself
// in a 4-byte segment.
class ShmCondition {
 public:
  ~ShmCondition() { Close(); }

  bool Open(const std::string& name, bool global);
  void Close();
  bool IsValid() const { return semaphore_.IsOpen() && lock_.IsOpen() && counter_.view() != nullptr; }

  // Releases `mutex` (held by the caller) and waits for a broadcast, then
  // takes `mutex` again. True when a broadcast ended the wait.
  bool Wait(NamedMutex& mutex, uint64_t timeout_ms);
  // Wakes every thread counted as waiting.
  void Broadcast();

  // The two halves of Wait, for wait loops that count themselves before they
  // test their predicate: a broadcaster that finds nobody counted may then
  // skip the condition's kernel calls without losing their wake-up. False
  // when the condition's mutex could not be had (see LockBounded): nothing
  // was counted.
  bool Enlist();
  void Delist();
  bool WaitEnlisted(NamedMutex& mutex, uint64_t timeout_ms);
  // As WaitEnlisted, but `mutex` stays released afterwards: a thread woken
  // by a broadcast can test its predicate first and skip the relock (and
  // the enlisting that a further wait would need) when it holds.
  bool WaitEnlistedReleasing(NamedMutex& mutex, uint64_t timeout_ms);
  // A lock-free look at the counter: false means nobody can be waiting for
  // anything published before this call.
  bool MayHaveWaiters() const;

 private:
  int32_t* counter() const { return static_cast<int32_t*>(counter_.view()); }

  NamedSemaphore semaphore_;
  NamedMutex lock_;
  ShmHandle counter_;
};

// A named waiter: a condition, the mutex under which waiters test their
// predicate, and a process-local quit flag that releases every wait loop.
class ShmWaiter {
 public:
  enum class WaitResult { kReady, kQuit, kTimedOut };

  ~ShmWaiter() { Close(); }

  void set_global(bool global) { global_ = global; }
  bool Open(const std::string& name);
  void Close();
  bool IsValid() const { return condition_.IsValid() && lock_.IsOpen(); }
  // Wakes every waiter, counted or not yet: the mutex's handshake always,
  // the condition's kernel calls only when someone is counted.
  void Broadcast();

  void set_quit(bool quit) { quit_.store(quit); }
  bool quit() const { return quit_.load(); }
  // How long a wait first tests its predicate in a loop that only yields,
  // before it sleeps on the named objects (0, the default: not at all).
  // Under Wine every step of a sleep and a wake-up is a round trip to the
  // wineserver; a waiter that expects its event soon is served sooner, and
  // costs its broadcaster nothing, while it spins.
  void set_spin(std::chrono::microseconds spin) { spin_ = spin; }

  // Runs `ready` until it returns true, the quit flag is set, or a wait of
  // `timeout_ms` passes without a wake-up. Each wait gets the whole timeout
  // anew. A test after which the thread may go to sleep runs under the
  // waiter's mutex; those of the spin and the first one after a wake-up do
  // not. While the waiter's mutexes cannot be had (LockBounded), the wait
  // polls instead, as a waiter without its kernel objects does.
  template <typename Ready>
  WaitResult WaitFor(Ready&& ready, uint64_t timeout_ms) {
    return WaitLoop(&CallReady<Ready>, &ready, timeout_ms);
  }

 private:
  template <typename Ready>
  static bool CallReady(void* ready) {
    return (*static_cast<Ready*>(ready))();
  }
  WaitResult WaitLoop(bool (*ready)(void*), void* context, uint64_t timeout_ms);
  WaitResult PollLoop(bool (*ready)(void*), void* context, uint64_t timeout_ms);

  ShmCondition condition_;
  NamedMutex lock_;
  std::atomic<bool> quit_{false};
  bool global_ = true;
  std::chrono::microseconds spin_{0};
};

}  // namespace ipc
