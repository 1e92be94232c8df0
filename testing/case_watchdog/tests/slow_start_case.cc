// A program slow to start, as one under Wine on a loaded machine is, whose
// one case never ends. Registered as every test is, its run's time-out must
// leave the watchdog the room to end the case and name it.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace {

[[maybe_unused]] const bool kStartedSlowly = [] {
  std::this_thread::sleep_for(std::chrono::seconds(5));
  return true;
}();

}  // namespace

TEST(SlowStart, NeverEnds) {
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}
