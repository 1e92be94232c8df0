// The web API's client-update exchange: which components make up the product
// and where to fetch them. The install engine's download stage asks once per
// run when no cached list applies.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/client_update_info.h"
#include "report/install_outcome.h"
#include "src/zephris_install/src/tool/env_info.h"

struct ClientUpdateRequest {
  std::string guid;  // the device identifier
  int32_t scene = 2;
  uint32_t supply_channel = 0;  // the low 32 bits of the channel id
  int32_t oem_type = 0;
  EnvInfo env_info;
};

void ClientUpdateRequestToJson(nlohmann::json& json, const ClientUpdateRequest& request);

// The request of this process: device identifier, channel and environment.
ClientUpdateRequest BuildClientUpdateRequest();

// Waits the pause between two attempts. False when the run was stopped
// meanwhile: no further attempt is made then.
using RetryPause = std::function<bool(std::chrono::milliseconds)>;

inline constexpr std::chrono::milliseconds kClientUpdateAttemptPause{2000};

// The component list, or the failure that left none: result code 1 (no
// answer; libcurl's last HTTP and error code in the details 0 and 1,
// WinHTTP's in 2 and 3), 6 (an answer that is not a usable list) or 104 (the
// request could not be written).
struct ClientUpdateAnswer {
  std::optional<data::ClientUpdateInfo> info;
  zephris_report::InstallOutcome failure;  // only without `info`
};

// Up to 15 signed libcurl POSTs `attempt_pause` apart, then one over WinHTTP.
// Without `pause` the waits are plain sleeps.
ClientUpdateAnswer RequestClientUpdateInfo(const RetryPause& pause = {},
                                           std::chrono::milliseconds attempt_pause = kClientUpdateAttemptPause);
