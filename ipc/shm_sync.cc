#include "ipc/shm_sync.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace ipc {

bool NamedMutex::Open(const std::string& name) {
  handle_.Close();
  HANDLE handle = ::CreateMutexW(GetShmSecurityAttributes(), FALSE, WideName(name).c_str());
  if (handle == nullptr) {
    std::fprintf(stderr, "fail CreateMutex[%lu]: %s\n", ::GetLastError(), name.c_str());
    return false;
  }
  handle_.Reset(handle);
  name_ = name;
  held_off_.store(false);
  return true;
}

bool NamedMutex::Lock() { return LockWithin(INFINITE); }

bool NamedMutex::LockBounded() {
  const bool held_off = held_off_.load(std::memory_order_relaxed);
  if (LockWithin(held_off ? 0 : kNamedMutexWaitMs)) {
    if (held_off) held_off_.store(false, std::memory_order_relaxed);
    return true;
  }
  if (!held_off && !held_off_.exchange(true)) {
    std::fprintf(stderr, "[shm_sync] mutex %s held past %lu ms: only looked at until it is free\n", name_.c_str(),
                 static_cast<unsigned long>(kNamedMutexWaitMs));
  }
  return false;
}

bool NamedMutex::LockWithin(DWORD ms) {
  const ULONGLONG until = ms == INFINITE ? 0 : ::GetTickCount64() + ms;
  for (;;) {
    DWORD wait = INFINITE;
    if (ms != INFINITE) {
      const ULONGLONG now = ::GetTickCount64();
      wait = now >= until ? 0 : static_cast<DWORD>(until - now);
    }
    const DWORD result = ::WaitForSingleObject(handle_.Get(), wait);
    if (result == WAIT_OBJECT_0) return true;
    if (result == WAIT_ABANDONED) {
      std::printf("fail WaitForSingleObject[%lu]: WAIT_ABANDONED, try again.\n", ::GetLastError());
      std::fflush(stdout);
      if (!Unlock()) return false;
      continue;
    }
    if (result == WAIT_TIMEOUT) return false;
    std::fprintf(stderr, "fail WaitForSingleObject[%lu]: 0x%08X\n", ::GetLastError(), static_cast<unsigned>(result));
    return false;
  }
}

bool NamedMutex::Unlock() {
  if (!::ReleaseMutex(handle_.Get())) {
    std::fprintf(stderr, "fail ReleaseMutex[%lu]\n", ::GetLastError());
    return false;
  }
  return true;
}

namespace {

// ntdll's query of a mutex's state (its count is 1 while nobody holds it).
struct MutantBasicInformation {
  LONG current_count;
  BOOLEAN owned_by_caller;
  BOOLEAN abandoned;
};
using QueryMutant = LONG(NTAPI*)(HANDLE mutant, int information_class, void* information, ULONG length,
                                 ULONG* returned);
constexpr int kMutantBasicInformation = 0;

QueryMutant MutantQuery() {
  static const QueryMutant query = [] {
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr ? reinterpret_cast<QueryMutant>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtQueryMutant")))
                            : nullptr;
  }();
  return query;
}

}  // namespace

bool NamedMutex::IsFree() {
  const QueryMutant query = MutantQuery();
  if (query == nullptr || !handle_.IsValid()) return false;
  MutantBasicInformation state{};
  ULONG returned = 0;
  if (query(handle_.Get(), kMutantBasicInformation, &state, sizeof(state), &returned) < 0) return false;
  if (state.current_count != 1) return false;
  held_off_.store(false, std::memory_order_relaxed);
  return true;
}

bool NamedSemaphore::Open(const std::string& name) {
  handle_.Close();
  HANDLE handle = ::CreateSemaphoreW(GetShmSecurityAttributes(), 0, 0x7FFFFFFF, WideName(name).c_str());
  if (handle == nullptr) {
    std::fprintf(stderr, "fail CreateSemaphore[%lu]: %s\n", ::GetLastError(), name.c_str());
    return false;
  }
  handle_.Reset(handle);
  return true;
}

bool NamedSemaphore::Post(int32_t count) {
  if (!::ReleaseSemaphore(handle_.Get(), count, nullptr)) {
    std::fprintf(stderr, "fail ReleaseSemaphore[%lu]\n", ::GetLastError());
    return false;
  }
  return true;
}

DWORD ToWaitMilliseconds(uint64_t timeout_ms) {
  // Cutting a longer timeout to its low 32 bits could turn it into a short
  // one (2^32 ms would become 0); anything that long means "no limit".
  return timeout_ms >= INFINITE ? INFINITE : static_cast<DWORD>(timeout_ms);
}

bool ShmCondition::Open(const std::string& name, bool global) {
  Close();
  if (!semaphore_.Open(NamespacedName(global, "\\_cond_sem_" + name))) return false;
  if (!lock_.Open(NamespacedName(global, "\\_cond_lock_" + name))) {
    semaphore_.Close();
    return false;
  }
  if (!counter_.Acquire("_cond_shm_" + name, 4, global)) {
    semaphore_.Close();
    lock_.Close();
    return false;
  }
  return true;
}

void ShmCondition::Close() {
  semaphore_.Close();
  lock_.Close();
  counter_.Release();
}

bool ShmCondition::Enlist() {
  if (!lock_.LockBounded()) return false;
  std::atomic_ref<int32_t> count(*counter());
  const int32_t now = count.load(std::memory_order_relaxed);
  count.store(now < 0 ? 1 : now + 1, std::memory_order_seq_cst);
  lock_.Unlock();
  // The count must be visible before the caller tests its predicate.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  return true;
}

void ShmCondition::Delist() {
  // Not had: the count stays one too high, and a broadcast posts a unit
  // more than it wakes, which only ends some later wait early.
  if (!lock_.LockBounded()) return;
  std::atomic_ref<int32_t> count(*counter());
  count.store(count.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
  lock_.Unlock();
}

bool ShmCondition::WaitEnlisted(NamedMutex& mutex, uint64_t timeout_ms) {
  const DWORD result =
      ::SignalObjectAndWait(mutex.handle(), semaphore_.handle(), ToWaitMilliseconds(timeout_ms), FALSE);
  const bool relocked = mutex.LockBounded();
  if (result != WAIT_OBJECT_0) {
    // Not woken by a unit: the broadcaster did not count this thread out.
    Delist();
    return false;
  }
  return relocked;
}

bool ShmCondition::WaitEnlistedReleasing(NamedMutex& mutex, uint64_t timeout_ms) {
  const DWORD result =
      ::SignalObjectAndWait(mutex.handle(), semaphore_.handle(), ToWaitMilliseconds(timeout_ms), FALSE);
  if (result == WAIT_OBJECT_0) return true;
  Delist();
  return false;
}

bool ShmCondition::Wait(NamedMutex& mutex, uint64_t timeout_ms) {
  if (!IsValid()) return false;
  Enlist();
  return WaitEnlisted(mutex, timeout_ms);
}

void ShmCondition::Broadcast() {
  if (!IsValid()) return;
  // Not had: nobody is woken now, and the waiters counted end their waits
  // by their timeouts.
  if (!lock_.LockBounded()) return;
  std::atomic_ref<int32_t> count(*counter());
  const int32_t waiting = count.load(std::memory_order_relaxed);
  if (waiting > 0) {
    semaphore_.Post(waiting);
    count.store(0, std::memory_order_relaxed);
  }
  lock_.Unlock();
}

bool ShmCondition::MayHaveWaiters() const {
  if (!IsValid()) return false;
  // Pairs with the kernel call in Enlist: either this load sees the waiter's
  // count, or the waiter's predicate test sees what was published before.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  return std::atomic_ref<int32_t>(*counter()).load(std::memory_order_relaxed) > 0;
}

bool ShmWaiter::Open(const std::string& name) {
  quit_.store(false);
  if (!condition_.Open("_waiter_cond_" + name, global_)) return false;
  if (!lock_.Open("_waiter_lock_" + name)) {
    condition_.Close();
    return false;
  }
  return true;
}

void ShmWaiter::Close() {
  condition_.Close();
  lock_.Close();
}

void ShmWaiter::Broadcast() {
  if (!IsValid()) return;
  // A thread that tested its predicate under the waiter's mutex is inside
  // its wait once this lock has been had. The other programs' waiters count
  // themselves only after that test, so a count of none before the lock
  // says nothing about them: the handshake always runs. A mutex found free
  // (after what is announced was published) serves as well as one had and
  // let go, at half the kernel calls: every waiter that tested before had
  // let go of it, which it does only inside its wait, counted.
  // A mutex that cannot be had leaves a waiter that tested meanwhile asleep
  // until its timeout.
  if (!lock_.IsFree() && lock_.LockBounded()) lock_.Unlock();
  // After it, every waiter is counted: this code's count themselves before
  // their test, the others before they let go of the mutex.
  if (condition_.MayHaveWaiters()) condition_.Broadcast();
}

ShmWaiter::WaitResult ShmWaiter::WaitLoop(bool (*ready)(void*), void* context, uint64_t timeout_ms) {
  if (!IsValid()) return PollLoop(ready, context, timeout_ms);
  if (spin_.count() > 0) {
    // The predicates are lock-free looks at shared memory; only sleeping
    // needs the waiter's mutex.
    const auto until = std::chrono::steady_clock::now() +
                       std::min<std::chrono::microseconds>(spin_, std::chrono::milliseconds(ToWaitMilliseconds(timeout_ms)));
    do {
      if (quit_.load()) return WaitResult::kQuit;
      if (ready(context)) return WaitResult::kReady;
      ::SwitchToThread();
    } while (std::chrono::steady_clock::now() < until);
  }
  for (;;) {
    if (!lock_.LockBounded()) return PollLoop(ready, context, timeout_ms);
    // Counted before the tests, so that a broadcaster that publishes after
    // the tests is sure to see this thread.
    if (!condition_.Enlist()) {
      lock_.Unlock();
      return PollLoop(ready, context, timeout_ms);
    }
    if (quit_.load()) {
      condition_.Delist();
      lock_.Unlock();
      return WaitResult::kQuit;
    }
    if (ready(context)) {
      condition_.Delist();
      lock_.Unlock();
      return WaitResult::kReady;
    }
    if (!condition_.WaitEnlistedReleasing(lock_, timeout_ms)) return WaitResult::kTimedOut;
    // The broadcaster that woke this thread counted it out already. What it
    // published is there now, so a test without the mutex usually ends the
    // wait; only a thread that must sleep again locks and enlists anew.
    if (quit_.load()) return WaitResult::kQuit;
    if (ready(context)) return WaitResult::kReady;
  }
}

// Without its kernel objects a waiter can still be polled, at 1 ms steps.
ShmWaiter::WaitResult ShmWaiter::PollLoop(bool (*ready)(void*), void* context, uint64_t timeout_ms) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (quit_.load()) return WaitResult::kQuit;
    if (ready(context)) return WaitResult::kReady;
    if (ToWaitMilliseconds(timeout_ms) != INFINITE &&
        std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(timeout_ms)) {
      return WaitResult::kTimedOut;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace ipc
