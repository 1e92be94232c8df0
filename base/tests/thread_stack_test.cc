#include "base/thread_stack.h"

#include <windows.h>
#include <psapi.h>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/scoped_handle.h"
#include "base/tests/start_latch.h"

// This test program releases the unused stack of each of its threads, as the
// installer does.
QL_RELEASE_UNUSED_STACK_OF_EVERY_THREAD();

namespace {

// The process's working set while `count` new threads, all started, wait.
SIZE_T WorkingSetWithWaitingThreads(int count) {
  base::ScopedKernelHandle go(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  test_util::StartLatch started(count);
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) {
    threads.emplace_back([&go, &started] {
      started.count_down();
      ::WaitForSingleObject(go.Get(), INFINITE);
    });
  }
  started.wait();
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof(counters));
  ::SetEvent(go.Get());
  for (std::thread& thread : threads) thread.join();
  return counters.WorkingSetSize;
}

// Uses about `depth` KiB of stack, touching every page of it on the way
// down; counts the frames that find their own bytes intact on the way up.
int Descend(int depth) {
  volatile char block[1024];
  for (size_t i = 0; i < sizeof(block); i += 256) block[i] = static_cast<char>(depth);
  const int below = depth == 0 ? 0 : Descend(depth - 1);
  bool intact = true;
  for (size_t i = 0; i < sizeof(block); i += 256) intact = intact && block[i] == static_cast<char>(depth);
  return below + (intact ? 1 : 0);
}

TEST(ThreadStackTest, AWaitingThreadHoldsLittleMemory) {
  constexpr int kThreads = 16;
  WorkingSetWithWaitingThreads(1);  // the first thread's one-time costs
  const SIZE_T before = WorkingSetWithWaitingThreads(0);
  const SIZE_T with_threads = WorkingSetWithWaitingThreads(kThreads);
  // Wine writes the top 960 KiB of every new stack: without the release each
  // thread would hold about a megabyte.
  EXPECT_LT(with_threads, before + kThreads * SIZE_T{256 * 1024}) << "before " << before;
}

TEST(ThreadStackTest, ThreadsStillGrowTheirStackDeepAfterTheRelease) {
  int result = -1;
  std::thread([&result] { result = Descend(900); }).join();
  EXPECT_EQ(result, 901);
}

TEST(ThreadStackTest, ReleaseKeepsTheCallersFrame) {
  std::thread([] {
    volatile char kept[2048];
    for (size_t i = 0; i < sizeof(kept); ++i) kept[i] = static_cast<char>(i);
    base::ReleaseUnusedStack();
    for (size_t i = 0; i < sizeof(kept); ++i) ASSERT_EQ(kept[i], static_cast<char>(i));
  }).join();
}

}  // namespace
