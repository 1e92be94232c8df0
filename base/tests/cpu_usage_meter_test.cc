#include "base/cpu_usage_meter.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/process/child_process.h"

namespace base {
namespace {

using testing_process::ChildProcess;
using testing_process::HelperPath;

constexpr uint64_t kSpacingMs = 250;

// Two samples in a row, with the tick count read around both: when the span
// is within the meter's spacing, the second could not have sampled anew.
struct SamplePair {
  uint16_t first;
  uint16_t second;
  bool close;
};

SamplePair SampleTwice(CpuUsageMeter& meter) {
  const uint64_t start = ::GetTickCount64();
  const uint16_t first = meter.Sample();
  const uint16_t second = meter.Sample();
  return {first, second, ::GetTickCount64() - start <= kSpacingMs};
}

TEST(CpuUsageMeterTest, FirstSampleOnlyRecordsAndACloseSecondRepeatsIt) {
  // A loaded machine may hold this thread past the spacing between the two
  // calls; such a pair shows nothing, so another meter tries again.
  bool seen_close = false;
  for (int attempt = 0; attempt < 20 && !seen_close; ++attempt) {
    CpuUsageMeter meter(::GetCurrentProcessId());
    const SamplePair pair = SampleTwice(meter);
    EXPECT_EQ(pair.first, CpuUsageMeter::kNoValue);
    if (!pair.close) continue;
    seen_close = true;
    EXPECT_EQ(pair.second, CpuUsageMeter::kNoValue);  // the stored value
  }
  EXPECT_TRUE(seen_close);
}

TEST(CpuUsageMeterTest, ALaterSampleGivesTheShareOfABusyProcess) {
  // A share of all the machine's processors: one busy thread per processor
  // keeps the share clear of zero however many there are.
  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  CpuUsageMeter meter(::GetCurrentProcessId());
  std::atomic<bool> stop{false};
  std::vector<std::thread> busy;
  for (unsigned i = 0; i < processors; ++i) {
    busy.emplace_back([&] {
      volatile unsigned long long sink = 0;
      while (!stop.load()) sink = sink + 1;
    });
  }
  EXPECT_EQ(meter.Sample(), CpuUsageMeter::kNoValue);
  // The time the busy threads run for the share; not a wait for anything.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  SamplePair pair = SampleTwice(meter);
  const uint16_t usage = pair.first;
  // Further pairs only when this one spanned more than the spacing.
  for (int attempt = 0; attempt < 20 && !pair.close; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kSpacingMs + 50));
    pair = SampleTwice(meter);
  }
  stop = true;
  for (auto& thread : busy) thread.join();
  EXPECT_GE(usage, 1u);
  EXPECT_LE(usage, 100u);
  ASSERT_TRUE(pair.close);
  EXPECT_NE(pair.first, CpuUsageMeter::kNoValue);
  EXPECT_EQ(pair.second, pair.first);  // the stored value again
}

TEST(CpuUsageMeterTest, SamplesAnotherProcess) {
  // Wine keeps another process's CPU times at their start-up values, so only
  // the sampling itself can be seen here, not the load.
  ChildProcess child(L"\"" + HelperPath(L"ql_child_wait.exe") + L"\" 20000 spin");
  ASSERT_TRUE(child.started());
  CpuUsageMeter meter(child.id());
  EXPECT_EQ(meter.Sample(), CpuUsageMeter::kNoValue);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_LE(meter.Sample(), 100u);
}

TEST(CpuUsageMeterTest, AProcessThatCannotBeOpenedNeverHasAValue) {
  CpuUsageMeter meter(0xFFFFFFF0u);
  EXPECT_EQ(meter.Sample(), CpuUsageMeter::kNoValue);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(meter.Sample(), CpuUsageMeter::kNoValue);
}

}  // namespace
}  // namespace base
