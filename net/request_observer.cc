#include "net/request_observer.h"

#include <windows.h>

#include <exception>
#include <memory>
#include <mutex>
#include <utility>

#include "base/product_log.h"

namespace net {
namespace {

std::mutex& ObserverMutex() {
  static auto* const mutex = new std::mutex;  // requests may still finish while the process exits
  return *mutex;
}

std::shared_ptr<const RequestObserver>& CurrentObserver() {
  static auto* const observer = new std::shared_ptr<const RequestObserver>;
  return *observer;
}

// A monotonic clock: a wall clock set back during a request would give it a
// negative duration.
uint64_t NowMs() { return ::GetTickCount64(); }

}  // namespace

void SetRequestObserver(RequestObserver observer) {
  auto next = observer ? std::make_shared<const RequestObserver>(std::move(observer)) : nullptr;
  std::lock_guard lock(ObserverMutex());
  CurrentObserver() = std::move(next);
}

RequestMonitor::RequestMonitor(std::string url) : RequestMonitor(std::move(url), "null") {
  record_.method = "Download";
}

RequestMonitor::RequestMonitor(std::string url, std::string body) : start_ms_(NowMs()) {
  record_.url = std::move(url);
  record_.method = "Post";
  record_.body = std::move(body);
}

void RequestMonitor::Finish(const HttpResult& result) {
  std::shared_ptr<const RequestObserver> observer;
  {
    std::lock_guard lock(ObserverMutex());
    observer = CurrentObserver();
  }
  if (!observer) return;
  record_.elapsed_ms = NowMs() - start_ms_;
  // The request's outcome belongs to its caller whatever the watcher does.
  try {
    (*observer)(record_, result);
  } catch (const std::exception& e) {
    PRODUCT_LOG("request observer failed for {}: {}", record_.url, e.what());
  }
}

}  // namespace net
