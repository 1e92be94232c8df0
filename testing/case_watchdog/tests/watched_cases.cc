// Cases the watchdog's own tests run in a program of their own: one that
// never ends, and short ones that each end well within the limit.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

TEST(Watched, NeverEnds) {
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

// Together longer than the limit, each well within it: the time is the
// case's own, not the program's.
TEST(Watched, FirstOfThree) { std::this_thread::sleep_for(std::chrono::milliseconds(1500)); }
TEST(Watched, SecondOfThree) { std::this_thread::sleep_for(std::chrono::milliseconds(1500)); }
TEST(Watched, ThirdOfThree) { std::this_thread::sleep_for(std::chrono::milliseconds(1500)); }
