// The product log: one file in the product's temporary folder that every part
// of the installer appends its diagnostics to. Callers format and queue; a
// writer thread appends the queued lines, so logging never waits for the disk
// unless the writer holds the lock.
//
//   PRODUCT_LOG("download success {}", name);
//
// gives a line like
//   [12-08 18:48:28.123] [4412.9876][Download]: download success client
// (time stamp, thread id, process id, bare function name, message).
//
// Where the lines go is not this file's business: a start is handed what
// opens the log's sink (StartProductLog in base/product_log_file.h opens the
// product's file), so the folder checks that opening the file relies on can
// themselves log through this one.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <source_location>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/function_name.h"

namespace base {

// "[MM-DD hh:mm:ss.mmm] " in local time; the trailing blank is part of it.
std::string FormatLogTimestamp();
std::string FormatLogTimestamp(std::chrono::system_clock::time_point when);

// The calling thread's system id; the log macro takes it at the call site.
std::uint32_t CurrentThreadId();

// What Start did, for start-up to act on or report elsewhere (a log that is
// off cannot tell about itself).
enum class LogStartResult {
  kStarted,
  kAlreadyStarted,
  kNoWriterThread,  // the writer thread could not start: the log stays off
};

// Where the writer puts the log's lines. Written to by the writer thread
// alone, under the logger's lock, from the start that was given it until the
// stop that closes it.
class LogSink {
 public:
  virtual ~LogSink() = default;
  // One line, without its end, as queued: the sink ends it.
  virtual void Write(std::string_view line) noexcept = 0;
};

// What opening a log's sink gave: the sink (none: the writer drops the
// lines), the path the log names, and what the log says first about how its
// place was found (nothing is logged while the sink is opened).
struct OpenedLogSink {
  std::unique_ptr<LogSink> sink;
  std::wstring path;
  std::vector<std::string> notes;
};

class ProductLogger {
 public:
  // Starts the thread that drains the queue; throws std::system_error when
  // it cannot.
  using WriterStarter = std::function<std::thread(std::function<void()> writer)>;
  // Opens the sink of a start; called only when the log is not started yet,
  // while records are still dropped.
  using SinkOpener = std::function<OpenedLogSink()>;

  // Never destroyed: threads that outlive main may still log during exit.
  static ProductLogger& GetInstance();

  ProductLogger(const ProductLogger&) = delete;
  ProductLogger& operator=(const ProductLogger&) = delete;

  // Opens the sink with `open_sink`, starts the writer and queues the start
  // banner, then the sink's notes. Does nothing while already started. A
  // start without a sink is not an error: lines are then dropped by the
  // writer. Without a writer thread the log stays off (nothing would ever
  // leave the queue) and the sink is closed.
  LogStartResult Start(const SinkOpener& open_sink);
  // The same with the writer thread started by `start_writer`.
  LogStartResult Start(const SinkOpener& open_sink, const WriterStarter& start_writer);

  // Queues the end banner, lets the writer drain the queue, closes the sink.
  // Later records are dropped; a second Stop does nothing.
  void Stop();

  // One record. Use PRODUCT_LOG, which supplies the call site.
  template <typename... Args>
  void Log(const std::source_location& where, std::uint32_t thread_id,
           fmt::format_string<Args...> format, Args&&... args) noexcept {
    if (!enabled_.load(std::memory_order_acquire)) return;
    Enqueue(where, thread_id, fmt::vformat(format, fmt::make_format_args(args...)));
  }

  // Waits until every queued line is in the file, at most `limit`: for a
  // line that must be there before the process may end (a crash's). False
  // when lines were still waiting.
  bool Flush(std::chrono::milliseconds limit) noexcept;

  // Queues one line as it stands, without a time stamp; dropped unless started.
  void Push(std::string_view line) noexcept;

  // The calling thread is inside the logger (it may hold the queue's lock):
  // an exception handler running there must not log. Keeps GetLastError.
  static bool InsideOnThisThread() noexcept;

  // Full path of the log file, as its sink named it; empty until Start.
  std::wstring path() const;

 private:
  ProductLogger() = default;

  void Enqueue(const std::source_location& where, std::uint32_t thread_id,
               std::string message) noexcept;
  void WriterLoop();

  std::wstring path_;
  std::unique_ptr<LogSink> sink_;
  std::atomic<bool> enabled_{false};
  mutable std::mutex mutex_;  // guards queue_ and sink_
  std::condition_variable wake_;
  std::condition_variable drained_;  // the writer emptied the queue
  std::thread writer_;
  std::deque<std::string> queue_;
  std::mutex lifecycle_;  // serialises Start and Stop
};

}  // namespace base

#define PRODUCT_LOG(format, ...)                                                          \
  ::base::ProductLogger::GetInstance().Log(std::source_location::current(),              \
                                           ::base::CurrentThreadId(),                     \
                                           format __VA_OPT__(, ) __VA_ARGS__)
