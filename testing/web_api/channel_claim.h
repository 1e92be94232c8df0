// A channel of the web API stand-in that no other case of the test run holds.
// The stand-in serves every Wine slot, and what one case tells it for its
// channel (an answer, a test mode, the reset at its end) reaches any other
// case of that channel. A channel made of the process id and the clock is not
// enough: every slot's wineserver hands out the same ids, and Wine's clock
// counts in 100 ns steps. So each case claims its channel as a file that all
// slots see (the host's /tmp); a case that dies leaves its file, which only
// takes that one channel out of the million.
#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "base/scoped_handle.h"

namespace web_api_rig {

class ChannelClaim {
 public:
  // A free channel of the million from `first` (seven digits: no channel of
  // another range is a prefix of it), or none when all tries met a claim.
  explicit ChannelClaim(uint64_t first) {
    const std::filesystem::path folder = L"Z:\\tmp\\ql-web-api-channels";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::random_device random;
    for (int attempt = 0; attempt < 1000; ++attempt) {
      const uint64_t channel = first + random() % 1000000;
      const std::filesystem::path claim = folder / std::to_wstring(channel);
      // CREATE_NEW: exactly one case, in any slot, makes the file.
      base::ScopedKernelHandle file(::CreateFileW(claim.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                                  FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!file.IsValid()) continue;
      channel_ = channel;
      file_ = claim;
      return;
    }
  }
  // Given back when the case ends: after its fixture has reset what it told
  // the stand-in.
  ~ChannelClaim() {
    std::error_code ignored;
    if (!file_.empty()) std::filesystem::remove(file_, ignored);
  }
  ChannelClaim(const ChannelClaim&) = delete;
  ChannelClaim& operator=(const ChannelClaim&) = delete;

  bool claimed() const { return !file_.empty(); }
  uint64_t channel() const { return channel_; }

 private:
  uint64_t channel_ = 0;
  std::filesystem::path file_;
};

}  // namespace web_api_rig
