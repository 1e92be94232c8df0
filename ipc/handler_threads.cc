#include "ipc/handler_threads.h"

#include <process.h>

#include <cstdio>
#include <memory>
#include <system_error>
#include <utility>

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

void HandlerThreads::Accepted(std::unique_lock<std::mutex>& hold) {
  const uint64_t refused = std::exchange(refusing_, 0);
  if (refused == 0) return;
  hold.unlock();
  std::fprintf(stderr, "ipc: handlers take tasks again; %llu refused while they were busy\n",
               static_cast<unsigned long long>(refused));
}

bool HandlerThreads::Run(Body body, void* argument, const char* what, int32_t id) {
  {
    std::unique_lock<std::mutex> hold(lock_);
    if (idle_ > 0) {
      --idle_;
      tasks_.push_back(Task{body, argument});
      queued_.store(tasks_.size());
      // The spinning threads take as many tasks as there are of them, each
      // a task of its own; only tasks beyond those wake a sleeping thread.
      if (tasks_.size() > spinning_) work_.notify_one();
      Accepted(hold);
      return true;
    }
    if (threads_ >= kMaxThreads) {
      if (backlog_ >= kMaxQueued) {
        ++refused_;
        if (refusing_++ != 0) return false;
        const size_t busy = threads_;
        const size_t waiting = backlog_;
        hold.unlock();
        std::fprintf(stderr, "ipc: %zu handlers busy and %zu tasks waiting: %s %ld refused, and any more until one is taken\n",
                     busy, waiting, what, static_cast<long>(id));
        return false;
      }
      // A thread that comes free takes it; none waits to be woken.
      ++backlog_;
      tasks_.push_back(Task{body, argument});
      queued_.store(tasks_.size());
      Accepted(hold);
      return true;
    }
    ++threads_;
    Accepted(hold);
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
      continue;
    }
    if (idle_ >= kMaxIdle) {
      --threads_;
      return;
    }
    ++idle_;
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
      return;
    }
    // Run took this thread out of the idle count when it queued the task.
    task = tasks_.front();
    tasks_.pop_front();
    queued_.store(tasks_.size());
  }
}

}  // namespace ipc
