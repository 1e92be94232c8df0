#include "base/product_log.h"

#include <windows.h>

#include <ctime>
#include <system_error>

namespace base {
namespace {

constexpr std::string_view kRule =
    "=================================================================";

std::uint32_t CachedProcessId() {
  static const std::uint32_t pid = ::GetCurrentProcessId();
  return pid;
}

// Marks the threads that are inside the logger, where they may hold its
// lock. A Win32 slot rather than thread_local: asking it allocates nothing,
// so an exception handler can ask while the heap is in any state.
DWORD InsideSlot() {
  static const DWORD slot = ::TlsAlloc();
  return slot;
}

class InsideMark {
 public:
  // Logging leaves the caller's GetLastError as it was.
  InsideMark() noexcept : last_error_(::GetLastError()), previous_(::TlsGetValue(InsideSlot())) {
    ::TlsSetValue(InsideSlot(), this);
    ::SetLastError(last_error_);
  }
  ~InsideMark() {
    ::TlsSetValue(InsideSlot(), previous_);
    ::SetLastError(last_error_);
  }
  InsideMark(const InsideMark&) = delete;
  InsideMark& operator=(const InsideMark&) = delete;

 private:
  DWORD last_error_;
  void* previous_;
};

}  // namespace

std::string FormatLogTimestamp() {
  return FormatLogTimestamp(std::chrono::system_clock::now());
}

std::string FormatLogTimestamp(std::chrono::system_clock::time_point when) {
  const auto since_epoch = when.time_since_epoch();
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch - seconds).count();
  const std::time_t whole = static_cast<std::time_t>(seconds.count());
  std::tm local = {};
  localtime_s(&local, &whole);
  char clock[32] = {};
  std::strftime(clock, sizeof(clock), "%m-%d %H:%M:%S", &local);
  return fmt::format("[{}.{:03}] ", clock, millis);
}

std::uint32_t CurrentThreadId() { return ::GetCurrentThreadId(); }

ProductLogger& ProductLogger::GetInstance() {
  static ProductLogger* const instance = new ProductLogger();
  return *instance;
}

bool ProductLogger::InsideOnThisThread() noexcept {
  const DWORD last_error = ::GetLastError();
  const DWORD slot = InsideSlot();
  const bool inside = slot != TLS_OUT_OF_INDEXES && ::TlsGetValue(slot) != nullptr;
  ::SetLastError(last_error);
  return inside;
}

LogStartResult ProductLogger::Start(const SinkOpener& open_sink) {
  return Start(open_sink, [](std::function<void()> writer) { return std::thread(std::move(writer)); });
}

LogStartResult ProductLogger::Start(const SinkOpener& open_sink, const WriterStarter& start_writer) {
  const InsideMark inside;
  std::lock_guard lifecycle(lifecycle_);
  if (writer_.joinable()) return LogStartResult::kAlreadyStarted;

  // Opened while the log is off: what the opening logs is dropped, and what
  // it has to say comes back as notes, logged once the log is on.
  OpenedLogSink opened = open_sink();
  {
    std::lock_guard lock(mutex_);
    path_ = std::move(opened.path);
    sink_ = std::move(opened.sink);
    // Queued with the switch, so no record of another thread comes first.
    queue_.push_back(fmt::format("\n\n{}\n{} log start", kRule, FormatLogTimestamp()));
    enabled_.store(true, std::memory_order_release);
  }
  try {
    writer_ = start_writer([this] { WriterLoop(); });
    for (const std::string& note : opened.notes) PRODUCT_LOG("{}", note);
    return LogStartResult::kStarted;
  } catch (const std::system_error&) {
    // Without a writer nothing would ever leave the queue: stay off instead.
    std::lock_guard lock(mutex_);
    enabled_.store(false, std::memory_order_release);
    queue_.clear();
    sink_.reset();
    return LogStartResult::kNoWriterThread;
  }
}

void ProductLogger::Stop() {
  const InsideMark inside;
  std::lock_guard lifecycle(lifecycle_);
  {
    // The end banner and the switch go together, so no record follows the
    // banner. Cleared under the lock: the writer tests the flag under it
    // before it sleeps, so it cannot miss this change and leave join()
    // waiting forever.
    std::lock_guard lock(mutex_);
    if (sink_ && enabled_.load(std::memory_order_relaxed)) {
      queue_.push_back(fmt::format("{} log end\n{}", FormatLogTimestamp(), kRule));
    }
    enabled_.store(false, std::memory_order_release);
  }
  wake_.notify_all();
  if (writer_.joinable()) writer_.join();
  std::lock_guard lock(mutex_);
  queue_.clear();
  sink_.reset();
}

bool ProductLogger::Flush(std::chrono::milliseconds limit) noexcept {
  const InsideMark inside;
  std::unique_lock lock(mutex_);
  return drained_.wait_for(lock, limit, [this] { return queue_.empty(); });
}

void ProductLogger::Push(std::string_view line) noexcept {
  const InsideMark inside;
  if (!enabled_.load(std::memory_order_acquire)) return;
  std::lock_guard lock(mutex_);
  if (!enabled_.load(std::memory_order_relaxed)) return;
  queue_.emplace_back(line);
  wake_.notify_one();
}

std::wstring ProductLogger::path() const {
  const InsideMark inside;
  std::lock_guard lock(mutex_);
  return path_;
}

void ProductLogger::Enqueue(const std::source_location& where, std::uint32_t thread_id,
                            std::string message) noexcept {
  const InsideMark inside;
  const std::uint32_t pid = CachedProcessId();
  const std::string_view function = BareFunctionName(where.function_name());
  std::lock_guard lock(mutex_);
  // A record that raced with Stop is dropped rather than left in the queue.
  if (!enabled_.load(std::memory_order_relaxed)) return;
  // The time stamp is taken under the lock, so the file is in time order.
  queue_.push_back(
      fmt::format("{}[{}.{}][{}]: {}", FormatLogTimestamp(), thread_id, pid, function, message));
  wake_.notify_one();
}

void ProductLogger::WriterLoop() {
  const InsideMark inside;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] {
      return !queue_.empty() || !enabled_.load(std::memory_order_relaxed);
    });
    while (!queue_.empty()) {
      if (sink_) sink_->Write(queue_.front());
      queue_.pop_front();
    }
    drained_.notify_all();
    if (!enabled_.load(std::memory_order_relaxed)) return;
  }
}

}  // namespace base
