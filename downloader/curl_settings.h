// Limits every libcurl transfer of the downloader carries, so that neither the
// probe nor a slice can hang on a server that stopped answering.
#pragma once

#include <string>

#include <curl/curl.h>

#include "downloader/options.h"

namespace courier {

// A redirect chain longer than this is a loop.
inline constexpr long kMaxRedirects = 10;

// libcurl reads 16 KiB per receive by default; each receive is a system call
// (under Wine a round trip to its server), which caps a transfer far below
// what the network gives. Slices read in blocks of libcurl's largest size.
inline constexpr long kReceiveBufferSize = 512 * 1024;

struct LowSpeedLimit {
  long bytes_per_second;
  long seconds;
};

// The caller's limit when it is one libcurl acts on (both values above 0),
// otherwise the stall guard: a guard of 0 would let a transfer hang for ever.
inline LowSpeedLimit LowSpeedLimitFor(const Options& options) {
  if (options.min_speed > 0 && options.min_speed_duration > 0) {
    return {static_cast<long>(options.min_speed), static_cast<long>(options.min_speed_duration)};
  }
  const int32_t guard = options.stall_guard_seconds > 0 ? options.stall_guard_seconds : kStallGuardSeconds;
  return {1, static_cast<long>(guard)};
}

// The options the probe and every slice share: the URL, no verbose output and
// no signals (transfers run on worker threads), redirects followed up to
// kMaxRedirects, no certificate checks, the caller's connect time-out, the
// low-speed limit above and the caller's proxy. A refused option goes to the
// verbose sink and the transfer runs with libcurl's default for it.
void SetSharedTransferOptions(CURL* curl, const Options& options, const std::string& url);

}  // namespace courier
