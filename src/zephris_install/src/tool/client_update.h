// The web API's client-update exchange: which components make up the product
// and where to fetch them. The install engine's download stage asks once per
// run when no cached list applies.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/client_update_info.h"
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

// A component name becomes a file and a folder name under the shared
// component folder of an elevated installer, whatever list it came from (the
// web API or the user's cache): it must name one entry of that folder and
// nothing else. Refused: empty names, names ending in a dot or a blank (all
// dots among them), names holding a control character or one of \ / : < > " | ? *,
// and DOS device names, bare or with an extension (CON, PRN, AUX, NUL,
// COM1-COM9, LPT1-LPT9, "nul.txt").
bool IsPlainComponentName(std::string_view name);
// One to four dot-separated runs of digits ("5.0.0.1"). A list's version
// becomes the product's version in HKLM and in the uninstall entry, and the
// list may come from the user's own files: anything else is refused.
bool IsPlainVersion(std::string_view text);
// An experiment id becomes HKLM's ExperimentId and the list may come from the
// user's own files: at most 64 letters, digits, dots, underscores and dashes
// (none at all: no experiment).
bool IsPlainExperimentId(std::string_view text);

// The first component whose name is not plain, or null.
const data::Component* FirstUnsafeComponent(const std::vector<data::Component>& components);

// Waits the pause between two attempts. False when the run was stopped
// meanwhile: no further attempt is made then.
using RetryPause = std::function<bool(std::chrono::milliseconds)>;

inline constexpr std::chrono::milliseconds kClientUpdateAttemptPause{2000};

// The component list, or nothing after a failure. Up to 15 signed libcurl
// POSTs `attempt_pause` apart, then one over WinHTTP. Leaves the outcome in
// the configuration: result code 1 (no answer), 6 (an answer that is not a
// usable list) or 104 (the request could not be written), with the detail
// codes. Without `pause` the waits are plain sleeps.
std::optional<data::ClientUpdateInfo> RequestClientUpdateInfo(
    const RetryPause& pause = {}, std::chrono::milliseconds attempt_pause = kClientUpdateAttemptPause);
