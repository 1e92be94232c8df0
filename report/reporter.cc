#include "report/reporter.h"

#include <cstdlib>
#include <exception>
#include <future>
#include <utility>
#include <vector>

#include "base/product_log.h"
#include "vireon_sdk/src/report/transport_mgr.h"
#include "vireon_sdk/src/report/vireon_client.h"

namespace zephris_report {

namespace {

Reporter* g_instance = nullptr;

void UninitAtExit() { Reporter::Instance().Uninit(); }

}  // namespace

ReportClient ReportClient::Vireon() {
  return ReportClient{
      [](const vireon::VireonConfig& config) { VireonClient::InitSDK(config); },
      [](const ReportParams& params) { VireonClient::set_common_params(params); },
      [](const VolatileParamGetters& getters) { VireonClient::set_common_param_getters(getters); },
      [](const std::string& event, const ReportParams& params) {
        VireonClient::Report(event, params, Vireon::kPriorityNormal);
      }};
}

ReportWorker::ReportWorker(Closure first, IdleHook on_idle) : on_idle_(std::move(on_idle)) {
  if (first) queue_.push_back(std::move(first));
  thread_ = std::thread([this] { ThreadMain(); });
}

ReportWorker::~ReportWorker() {
  Drain();
  if (thread_.joinable()) thread_.join();
}

bool ReportWorker::Enqueue(Closure closure) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    queue_.push_back(std::move(closure));
  }
  wake_.notify_one();
  return true;
}

bool ReportWorker::CloseIfIdle() {
  std::lock_guard lock(mutex_);
  if (queue_.empty() && !delivering_) closed_ = true;
  return closed_;
}

void ReportWorker::Drain() {
  std::unique_lock lock(mutex_);
  stop_ = true;
  wake_.notify_one();
  closed_wake_.wait(lock, [this] { return closed_; });
}

void ReportWorker::ThreadMain() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) {  // stopping, and everything was delivered
      closed_ = true;
      closed_wake_.notify_all();
      return;
    }
    std::deque<Closure> batch;
    batch.swap(queue_);
    delivering_ = true;
    lock.unlock();
    for (Closure& closure : batch) {
      // A closure that throws must not take the other events down with it.
      try {
        closure();
      } catch (const std::exception& e) {
        PRODUCT_LOG("report worker: an event failed: {}", e.what());
      }
    }
    batch.clear();
    lock.lock();
    delivering_ = false;
    lock.unlock();
    if (on_idle_) on_idle_(*this);
    lock.lock();
  }
}

Reporter& Reporter::Instance() {
  static Reporter* const instance = [] {
    g_instance = new Reporter(ReportClient::Vireon());
    return g_instance;
  }();
  return *instance;
}

Reporter::Reporter(ReportClient client) : client_(std::move(client)) {}

Reporter::~Reporter() { Uninit(); }

void Reporter::Init(const vireon::VireonConfig& config, const ReportParams& common,
                    const VolatileParamGetters& getters) {
  Restart([this, &config, &common, &getters] { Apply({config, common, getters}); }, false);
}

void Reporter::InitOnWorker(std::function<ReportSetup()> make_setup) {
  Restart(
      [this, make_setup = std::move(make_setup)] {
        // Without its settings the client could only hold the events; say so
        // once, and let them through to it all the same.
        try {
          Apply(make_setup());
        } catch (const std::exception& e) {
          PRODUCT_LOG("report: telemetry start-up failed: {}", e.what());
        }
      },
      true);
}

void Reporter::Apply(const ReportSetup& setup) {
  client_.init_sdk(setup.config);
  common_params_ = setup.common;
  getters_ = setup.getters;
  client_.set_common_params(setup.common);
  client_.set_common_param_getters(setup.getters);
}

void Reporter::Restart(ReportWorker::Closure setup, bool on_worker) {
  if (this == g_instance) {
    // The transport's exit hook first, so that ours runs before it: the
    // queue reaches the transport while the transport still sends, also when
    // the client itself is started later, on the worker.
    static std::once_flag exit_hook;
    std::call_once(exit_hook, [] {
      vireon::TransportMgr::Instance();
      std::atexit(UninitAtExit);
    });
  }
  // The new worker is in place at once, so events raised from here on queue
  // behind the start-up. It delivers nothing before the earlier worker has
  // delivered its queue under the settings that worker was started with:
  // two start-ups never run at once.
  auto previous = std::make_shared<std::shared_ptr<ReportWorker>>();
  std::promise<void> caller_done;
  ReportWorker::Closure first;
  if (on_worker) {
    first = [previous, setup] {
      if (*previous) (*previous)->Drain();
      previous->reset();
      setup();
    };
  } else {
    first = [done = caller_done.get_future().share()] { done.wait(); };
  }
  std::exception_ptr no_thread;
  {
    std::lock_guard lock(worker_mutex_);
    // Set before the new thread can look at it. Without a new thread the
    // earlier worker stays in place while it delivers, so that no event goes
    // direct ahead of what it still holds; once closed it refuses them.
    *previous = worker_;
    try {
      worker_ = std::make_shared<ReportWorker>(std::move(first), [this](ReportWorker& w) { OnWorkerIdle(w); });
    } catch (const std::system_error&) {
      no_thread = std::current_exception();
    }
  }
  if (on_worker && !no_thread) return;
  // Opened however the setup ends, or the new worker would wait for ever.
  struct OpenGate {
    std::promise<void>& gate;
    ~OpenGate() { gate.set_value(); }
  } open_gate{caller_done};
  if (*previous) (*previous)->Drain();
  previous->reset();
  setup();
  if (no_thread) std::rethrow_exception(no_thread);
}

void Reporter::OnWorkerIdle(ReportWorker& worker) {
  if (!delivered_.load() || direct_.load()) return;
  std::lock_guard lock(worker_mutex_);
  // A worker that was replaced leaves the switch to its successor, which
  // holds the events raised after it.
  if (worker_.get() != &worker) return;
  if (worker.CloseIfIdle()) direct_.store(true);
}

void Reporter::Report(const std::string& event, const ReportParams& params) {
  if (!direct_.load()) {
    std::lock_guard lock(worker_mutex_);
    // Looked at again under the lock: the switch is made under it, and an
    // event let through here would overtake what the worker still holds.
    if (!direct_.load() && worker_ && worker_->Enqueue([this, event, params] {
          Deliver(event, params);
          delivered_.store(true);
        })) {
      return;
    }
  }
  Deliver(event, params);
}

void Reporter::Uninit() {
  std::shared_ptr<ReportWorker> worker;
  {
    std::lock_guard lock(worker_mutex_);
    worker = worker_;
  }
  if (!worker) return;
  // Still in place while it delivers: events raised meanwhile queue behind
  // the ones it holds, and go direct only once it has closed.
  worker->Drain();
  {
    std::lock_guard lock(worker_mutex_);
    if (worker_ == worker) worker_.reset();
  }
}

void Reporter::Deliver(const std::string& event, const ReportParams& params) { client_.report(event, params); }

}  // namespace zephris_report
