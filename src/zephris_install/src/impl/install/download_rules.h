// The engine's download rules: the pause between the attempts of the
// component-list request and of a component's download, how long the speed
// watch lets a transfer stand still before it shakes it, how long the
// downloader waits on a transfer that receives nothing before giving it up,
// and the most bytes an archive the list gives no size for may have. The
// defaults are the installer's; whoever builds the engine may choose others
// (the number of attempts is fixed).
#pragma once

#include <chrono>
#include <cstdint>

#include "downloader/options.h"

// The product's own cap on an archive's bytes, where no size the maker
// listed bounds them: a row without a size, and every row of a cached list
// in the user's files (whose sizes are the user's word too). The product
// ships two archives, its client and its engine; the install bench's set of
// them is 1 GiB, the larger about 640 MiB. Three times that leaves room to
// grow, while a server that announces or sends without end is stopped at
// 2 GiB, on the disk and on the wire.
inline constexpr uint64_t kUnlistedArchiveCap = uint64_t{2} << 30;

struct DownloadRules {
  std::chrono::milliseconds attempt_pause{2000};
  // Readings of no speed in a row (one a second) that make a shake.
  int stall_readings_per_shake = 31;
  std::chrono::seconds stall_guard{courier::kStallGuardSeconds};
  uint64_t unlisted_archive_cap = kUnlistedArchiveCap;
};
