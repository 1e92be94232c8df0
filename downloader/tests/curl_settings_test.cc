// The low-speed limit every transfer gets: the caller's own when libcurl can
// act on it, otherwise the stall guard, which never switches itself off.
#include "downloader/curl_settings.h"

#include <gtest/gtest.h>

namespace courier {
namespace {

TEST(CurlSettings, TheInstallersStallGuardIsAMinute) {
  const Options options;
  EXPECT_EQ(options.stall_guard_seconds, 60);
  const LowSpeedLimit limit = LowSpeedLimitFor(options);
  EXPECT_EQ(limit.bytes_per_second, 1);
  EXPECT_EQ(limit.seconds, 60);
}

TEST(CurlSettings, LowSpeedLimitForItsOptions) {
  const struct {
    const char* name;
    int32_t min_speed;
    int32_t min_speed_duration;
    int32_t stall_guard_seconds;
    long bytes_per_second;
    long seconds;
  } cases[] = {
      {"a shorter guard", -1, 0, 2, 1, 2},
      {"a guard of 0 is the default's", -1, 0, 0, 1, 60},
      {"a negative guard is the default's", -1, 0, -5, 1, 60},
      {"the caller's limit", 100, 2, 60, 100, 2},
      {"the caller's limit over a shorter guard", 100, 5, 2, 100, 5},
      {"a limit without a duration leaves the guard", 100, 0, 7, 1, 7},
      {"a duration without a limit leaves the guard", 0, 5, 7, 1, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Options options;
    options.min_speed = c.min_speed;
    options.min_speed_duration = c.min_speed_duration;
    options.stall_guard_seconds = c.stall_guard_seconds;
    const LowSpeedLimit limit = LowSpeedLimitFor(options);
    EXPECT_EQ(limit.bytes_per_second, c.bytes_per_second);
    EXPECT_EQ(limit.seconds, c.seconds);
  }
}

}  // namespace
}  // namespace courier
