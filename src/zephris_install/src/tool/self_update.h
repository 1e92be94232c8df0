// Self update at start-up: the web API may name a newer installer, which is
// then downloaded and started in place of this one.
//
// This installer runs elevated, so whatever it downloads and starts must be
// out of reach of unprivileged processes: the newer installer is fetched into
// a folder that only administrators and the system can write, under a
// temporary name, and takes its final name only once it arrived whole with a
// 2xx answer. It comes only over HTTPS, and is kept only when it carries a
// valid signature by the same signer as this installer's own program.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "base/folder.h"

struct SelfUpdatePolicy {
  int32_t need_update = 0;
  int32_t policy_id = 0;
  int32_t supply_id = 0;
  std::string download_url;
};

// Every key is required; a missing or mistyped one throws the JSON library's error.
void SelfUpdatePolicyFromJson(const nlohmann::json& json, SelfUpdatePolicy& policy);
// Throws the JSON library's type error when a text of the record is not UTF-8.
std::string BuildSelfUpdateRequest();

// True when the web API asks for a newer installer; keeps its URL.
bool IsNeedSelfUpdate();
// The policy answer gives no size for the newer installer: a download larger
// than this, many times the installer's own size, is refused (and nothing
// beyond it written).
inline constexpr uint64_t kMaxNewInstallerBytes = uint64_t{128} << 20;

// Downloads the newer installer; true when it is complete on disk and signed
// by this installer's signer. A URL that is not https:// is refused before any
// request; a download that is not signed so is deleted. Either way start-up
// goes on with this installer.
bool Update();
// Starts the downloaded installer with only the option that stops it from
// updating itself again.
bool StartNewInstaller();

// The URL `IsNeedSelfUpdate` kept, and the file `Update` completed (empty
// until an update arrived whole).
const std::string& SelfUpdateUrl();
const std::wstring& NewInstallerPath();

// The folder that receives the newer installer ("InstallerUpdate" in the
// maker's Program Files folder), with the protected access list of
// base/folder.h that lets only administrators and the system
// write (users may read and run), held with every element from Program Files
// on. A folder found there already gets that owner and access list again
// (one others could change is replaced whole); a reparse point there is
// refused. Refused when the folder cannot be made safe. Update holds it from
// the download on until StartNewInstaller has started the newer installer,
// or until the update ends without one.
base::Folder PrepareSelfUpdateDir();
