// The timing of the engine's download rules: the pause between the attempts
// of the component-list request and of a component's download, how long the
// speed watch lets a transfer stand still before it shakes it, and how long
// the downloader waits on a transfer that receives nothing before giving it
// up. The defaults are the installer's; whoever builds the engine may choose
// other timings (the number of attempts is fixed).
#pragma once

#include <chrono>

#include "downloader/options.h"

struct DownloadRules {
  std::chrono::milliseconds attempt_pause{2000};
  // Readings of no speed in a row (one a second) that make a shake.
  int stall_readings_per_shake = 31;
  std::chrono::seconds stall_guard{courier::kStallGuardSeconds};
};
