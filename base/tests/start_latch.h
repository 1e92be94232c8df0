// A count-down latch for tests that start threads together.
//
// std::latch in this toolchain's libstdc++ (12) waits through a shared pool of
// waiters built on a condition variable where the platform has no futex, and
// that pool can lose a wake-up: a thread stays asleep on a count that is
// already zero, and the test hangs until ctest's time-out. This one keeps the
// count and the wait under one mutex, so a count-down cannot slip between a
// waiter's check and its sleep.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace test_util {

class StartLatch {
 public:
  explicit StartLatch(std::ptrdiff_t count) : count_(count) {}
  StartLatch(const StartLatch&) = delete;
  StartLatch& operator=(const StartLatch&) = delete;

  void count_down() {
    std::lock_guard lock(mutex_);
    if (count_ > 0 && --count_ == 0) zero_.notify_all();
  }

  void wait() {
    std::unique_lock lock(mutex_);
    zero_.wait(lock, [this] { return count_ == 0; });
  }

  void arrive_and_wait() {
    count_down();
    wait();
  }

 private:
  std::mutex mutex_;
  std::condition_variable zero_;
  std::ptrdiff_t count_;
};

}  // namespace test_util
