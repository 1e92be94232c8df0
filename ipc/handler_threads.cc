#include "ipc/handler_threads.h"

#include <process.h>

#include <cstdio>
#include <memory>
#include <system_error>

#include "base/scoped_handle.h"

namespace ipc {
namespace {

struct Start {
  HandlerThreads* set;
  HandlerThreads::Body body;
  void* argument;
};

}  // namespace

HandlerThreads& HandlerThreads::Instance() {
  static HandlerThreads* const instance = new HandlerThreads;
  return *instance;
}

bool HandlerThreads::Run(Body body, void* argument) {
  {
    std::unique_lock<std::mutex> hold(lock_);
    // A burst that outruns the busy threads holds up the one who hands the
    // tasks over (the ring's reader, whose senders then wait for room in the
    // ring) rather than lose what a peer sent; only handlers that stay busy
    // for the whole wait make it refuse.
    if (idle_ == 0 && threads_ >= kMaxThreads && backlog_ >= kMaxQueued) {
      room_.wait_for(hold, kRoomWait,
                     [&] { return idle_ > 0 || threads_ < kMaxThreads || backlog_ < kMaxQueued; });
    }
    if (idle_ > 0) {
      --idle_;
      tasks_.push_back(Task{body, argument});
      queued_.store(tasks_.size());
      refusing_ = false;
      // The spinning threads take as many tasks as there are of them, each
      // a task of its own; only tasks beyond those wake a sleeping thread.
      if (tasks_.size() > spinning_) work_.notify_one();
      return true;
    }
    if (threads_ >= kMaxThreads) {
      if (backlog_ >= kMaxQueued) {
        ++refused_;
        if (!refusing_) {
          refusing_ = true;
          std::fprintf(stderr, "ipc: %zu handlers busy and %zu tasks waiting: refusing more until one is taken\n",
                       threads_, backlog_);
        }
        return false;
      }
      // A thread that comes free takes it; none waits to be woken.
      ++backlog_;
      tasks_.push_back(Task{body, argument});
      queued_.store(tasks_.size());
      refusing_ = false;
      return true;
    }
    ++threads_;
    refusing_ = false;
  }
  auto start = std::make_unique<Start>(Start{this, body, argument});
  const uintptr_t thread = ::_beginthreadex(nullptr, 0, &HandlerThreads::Worker, start.get(), 0, nullptr);
  if (thread == 0) {
    std::lock_guard<std::mutex> hold(lock_);
    --threads_;
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  }
  start.release();
  base::ScopedKernelHandle detached(reinterpret_cast<HANDLE>(thread));
  return true;
}

size_t HandlerThreads::idle() const {
  std::lock_guard<std::mutex> hold(lock_);
  return idle_;
}

size_t HandlerThreads::threads() const {
  std::lock_guard<std::mutex> hold(lock_);
  return threads_;
}

uint64_t HandlerThreads::refused() const {
  std::lock_guard<std::mutex> hold(lock_);
  return refused_;
}

unsigned __stdcall HandlerThreads::Worker(void* argument) {
  std::unique_ptr<Start> start(static_cast<Start*>(argument));
  start->set->Serve(Task{start->body, start->argument});
  return 0;
}

void HandlerThreads::Serve(Task task) {
  for (;;) {
    task.body(task.argument);
    std::unique_lock<std::mutex> hold(lock_);
    if (backlog_ > 0) {
      --backlog_;
      task = tasks_.front();
      tasks_.pop_front();
      queued_.store(tasks_.size());
      room_.notify_one();
      continue;
    }
    if (idle_ >= kMaxIdle) {
      --threads_;
      room_.notify_one();
      return;
    }
    ++idle_;
    room_.notify_one();
    ++spinning_;
    hold.unlock();
    const auto until = std::chrono::steady_clock::now() + kSpin;
    while (queued_.load() == 0 && std::chrono::steady_clock::now() < until) ::SwitchToThread();
    hold.lock();
    // From here on a task queued for this thread wakes it; one queued
    // before is found by the predicate at once.
    --spinning_;
    if (!work_.wait_for(hold, kIdleLife, [&] { return !tasks_.empty(); })) {
      --idle_;
      --threads_;
      room_.notify_one();
      return;
    }
    // Run took this thread out of the idle count when it queued the task.
    task = tasks_.front();
    tasks_.pop_front();
    queued_.store(tasks_.size());
  }
}

}  // namespace ipc
