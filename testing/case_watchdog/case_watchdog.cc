// Ends a test program whose case does not end within its time (the case's
// TIMEOUT of ql_add_gtest, in QL_CASE_TIMEOUT): without it, a hung case held
// its whole run until ctest's time-out for all the run's cases together
// (eight cases of 120 s: 16 minutes) before the run failed. The hung case is
// named, and the program ends as failed; a case that ends in time is not
// touched. Linked into every test program, it joins GoogleTest's listeners
// before main runs.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void EndNow(int code) {
  std::fflush(nullptr);
#ifdef _WIN32
  // Not ExitProcess: what hangs may be a lock that the process's exit would
  // wait for too.
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(code));
#endif
  _exit(code);
}

// The watch outlives GoogleTest's listeners, which are deleted at exit while
// its thread may still wait: it is never destroyed.
class Watch {
 public:
  explicit Watch(std::chrono::seconds limit) : limit_(limit) {
    std::thread([this] { Run(); }).detach();
  }
  void Arm(std::string name) {
    std::lock_guard<std::mutex> hold(lock_);
    name_ = std::move(name);
    deadline_ = Clock::now() + limit_;
    armed_ = true;
    changed_.notify_all();
  }
  void Disarm() {
    std::lock_guard<std::mutex> hold(lock_);
    armed_ = false;
    changed_.notify_all();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      if (!armed_) {
        changed_.wait(hold);
        continue;
      }
      const Clock::time_point deadline = deadline_;
      if (changed_.wait_until(hold, deadline) == std::cv_status::timeout && armed_ && deadline_ == deadline) {
        std::printf("[  HUNG    ] %s did not end within %lld s: the program is ended\n", name_.c_str(),
                    static_cast<long long>(limit_.count()));
        EndNow(1);
      }
    }
  }

  const std::chrono::seconds limit_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool armed_ = false;
  Clock::time_point deadline_;
  std::string name_;
};

class CaseWatchdog : public ::testing::EmptyTestEventListener {
 public:
  explicit CaseWatchdog(Watch* watch) : watch_(watch) {}

 private:
  // The run's own time-out (ctest's) is its cases' time-out times the number
  // of cases it was sized for (QL_CASES_IN_RUN), with a margin for its start.
  // A parameterised case counts once where the run is sized but runs once
  // per value: a run of more cases than it was sized for ran out of time on
  // a loaded machine while every one of its cases passed. Such a run fails
  // at once, on every machine.
  void OnTestIterationStart(const ::testing::UnitTest& unit, int) override {
    const char* text = std::getenv("QL_CASES_IN_RUN");
    const long sized = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
    if (sized > 0 && unit.test_to_run_count() > sized) {
      std::printf("[  SIZE    ] this run holds %d cases and its time-out covers %ld: give its ql_add_gtest the "
                  "number of cases it runs (CASES)\n",
                  unit.test_to_run_count(), sized);
      EndNow(1);
    }
  }
  void OnTestStart(const ::testing::TestInfo& info) override {
    watch_->Arm(std::string(info.test_suite_name()) + "." + info.name());
  }
  void OnTestEnd(const ::testing::TestInfo&) override { watch_->Disarm(); }

  Watch* const watch_;
};

[[maybe_unused]] const bool kInstalled = [] {
  const char* text = std::getenv("QL_CASE_TIMEOUT");
  const long seconds = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
  if (seconds <= 0) return false;
  // GoogleTest owns and deletes the listener; the watch is never deleted.
  ::testing::UnitTest::GetInstance()->listeners().Append(
      new CaseWatchdog(new Watch(std::chrono::seconds(seconds))));
  return true;
}();

}  // namespace
