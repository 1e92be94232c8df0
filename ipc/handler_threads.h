// The threads that run message handlers and query answers. A handed-over
// task gets a thread that does nothing else meanwhile, so a handler may block
// without holding up the receiver or another handler; but a thread that has
// finished its task waits a while for the next one instead of ending. Under
// Wine a new thread took 4 to 12 ms to start its body, more than everything
// else a message costs together. A thread that has come free first looks for
// work without sleeping for a moment: waking a sleeping one took about
// 0.1 ms under Wine, and messages mostly come close together.
//
// Handing a task over never waits: the one who hands it over is the ring's
// reader, and a reader that stalls is overwritten by every sender of the
// product, which then drops it with all it had not read. The tasks come from
// messages that any process of the user may write, so neither the threads nor
// the tasks waiting for one are unbounded: past kMaxThreads busy threads a
// task waits in a queue of kMaxQueued, and past that it is refused at once
// (logged, once for each run of refusals).
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>

namespace ipc {

class HandlerThreads {
 public:
  using Body = unsigned(__stdcall*)(void*);

  // Threads at most, busy or waiting for work. The installer handles a
  // handful of message kinds, each quick; these leave room for several that
  // block.
  static constexpr size_t kMaxThreads = 16;
  // Tasks at most that wait for a thread to come free. Each holds a packet
  // read within its handler's bounds (a few hundred kilobytes at most).
  static constexpr size_t kMaxQueued = 64;
  // Threads kept waiting for work; one more that comes free ends.
  static constexpr size_t kMaxIdle = 4;
  // How long a free thread waits for work before it ends.
  static constexpr std::chrono::seconds kIdleLife{30};
  // How long a thread that has come free spins for work before it sleeps.
  static constexpr std::chrono::microseconds kSpin{1000};

  // The process's one set (never destroyed: its threads may still run while
  // the process exits).
  static HandlerThreads& Instance();

  // Runs `body(argument)` on a waiting thread, on a new one while there are
  // fewer than kMaxThreads, or later on the first that comes free. Never
  // waits. False, and `body` does not run, when kMaxQueued tasks wait
  // already: the first refusal of a run says so on stderr, naming `what` and
  // `id`, and the first task taken after it says how many were refused.
  // Throws std::system_error (resource unavailable, try again) when a thread
  // is needed and cannot be created; `body` then does not run either.
  bool Run(Body body, void* argument, const char* what = "task", int32_t id = 0);

  // Threads waiting for work now.
  size_t idle() const;
  // Threads alive now, busy or waiting.
  size_t threads() const;
  // Tasks refused since the process started.
  uint64_t refused() const;

 private:
  struct Task {
    Body body;
    void* argument;
  };

  static unsigned __stdcall Worker(void* set);
  void Serve(Task first);

  // A task has been taken: the refusals before it are reported (outside the
  // lock: a stream that blocks must hold up nobody but this thread).
  void Accepted(std::unique_lock<std::mutex>& hold);

  mutable std::mutex lock_;
  std::condition_variable work_;
  std::deque<Task> tasks_;
  // Waiting threads not yet promised a queued task.
  size_t idle_ = 0;
  // Waiting threads that spin rather than sleep: a task they can take
  // needs no wake-up.
  size_t spinning_ = 0;
  // Threads started and not yet ended.
  size_t threads_ = 0;
  // Queued tasks that no waiting thread was promised: the first thread that
  // comes free takes them. Never above 0 while a thread waits.
  size_t backlog_ = 0;
  uint64_t refused_ = 0;
  // Refused since the last task taken: the next refusal leaves no line.
  uint64_t refusing_ = 0;
  // The length of tasks_, for the spinning threads to look at unlocked.
  std::atomic<size_t> queued_{0};
};

}  // namespace ipc
