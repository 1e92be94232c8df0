#include "src/zephris_install/src/boot/first_frame_gate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

namespace {

using namespace std::chrono_literals;

class FirstFrameGateTest : public ::testing::Test {
 protected:
  // The gate is the process's: every case leaves it open.
  void TearDown() override { first_frame::Release(); }
};

TEST_F(FirstFrameGateTest, OpenUnlessHeld) {
  EXPECT_FALSE(first_frame::IsHeld());
  // Would hang the case if the gate were closed.
  first_frame::Wait(std::chrono::hours(1));
}

TEST_F(FirstFrameGateTest, HeldWorkPassesOnlyOnRelease) {
  first_frame::Hold();
  std::vector<std::future<void>> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.push_back(std::async(std::launch::async, [] { first_frame::Wait(std::chrono::hours(1)); }));
  }
  for (auto& waiter : waiters) EXPECT_EQ(waiter.wait_for(0s), std::future_status::timeout);
  first_frame::Release();
  for (auto& waiter : waiters) waiter.get();
  EXPECT_FALSE(first_frame::IsHeld());
}

TEST_F(FirstFrameGateTest, WaitEndsAtItsLimitWhileStillHeld) {
  first_frame::Hold();
  first_frame::Wait(0ms);
  EXPECT_TRUE(first_frame::IsHeld());
}

TEST_F(FirstFrameGateTest, ReleaseBeforeWaitLetsLaterWorkThrough) {
  first_frame::Hold();
  first_frame::Release();
  first_frame::Wait(std::chrono::hours(1));
  EXPECT_FALSE(first_frame::IsHeld());
}

}  // namespace
