// The threads that run message handlers and query answers. Each handed-over
// task gets a thread that does nothing else meanwhile, so a handler may block
// without holding up the receiver or another handler; but a thread that has
// finished its task waits a while for the next one instead of ending. Under
// Wine a new thread took 4 to 12 ms to start its body, more than everything
// else a message costs together. A thread that has come free first looks for
// work without sleeping for a moment: waking a sleeping one took about
// 0.1 ms under Wine, and messages mostly come close together.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

namespace ipc {

class HandlerThreads {
 public:
  using Body = unsigned(__stdcall*)(void*);

  // Threads kept waiting for work; one more that comes free ends.
  static constexpr size_t kMaxIdle = 8;
  // How long a free thread waits for work before it ends.
  static constexpr std::chrono::seconds kIdleLife{30};
  // How long a thread that has come free spins for work before it sleeps.
  static constexpr std::chrono::microseconds kSpin{1000};

  // The process's one set (never destroyed: its threads may still run while
  // the process exits).
  static HandlerThreads& Instance();

  // Runs `body(argument)` on a waiting thread, or on a new one when none
  // waits. Throws std::system_error (resource unavailable, try again) when a
  // thread is needed and cannot be created; `body` then does not run.
  void Run(Body body, void* argument);

  // Threads waiting for work now.
  size_t idle() const;

 private:
  struct Task {
    Body body;
    void* argument;
  };

  static unsigned __stdcall Worker(void* set);
  void Serve(Task first);

  mutable std::mutex lock_;
  std::condition_variable work_;
  std::deque<Task> tasks_;
  // Waiting threads not yet promised a queued task.
  size_t idle_ = 0;
  // Waiting threads that spin rather than sleep: a task they can take
  // needs no wake-up.
  size_t spinning_ = 0;
  // The length of tasks_, for the spinning threads to look at unlocked.
  std::atomic<size_t> queued_{0};
};

}  // namespace ipc
