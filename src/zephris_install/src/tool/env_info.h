// The environment record (machine, installation and product facts) that
// travels as "env_info" in the client-update, self-update and app-detail
// requests.
#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/registry_number.h"

namespace probes {
class GraphicInfoDetector;
}

struct EnvInfo {
  int32_t client_type = -1;
  int32_t oem_type = 0;
  int32_t cpu_core_number = 0;
  int32_t physical_memory = 0;  // GiB
  int32_t is_auto_pre_download = 0;
  int32_t is_open_market = 0;
  int32_t vt_state = -2;
  int32_t hyperv_state = -2;
  std::string abox_version;
  std::string zephris_version;
  std::string architecture;
  std::string cpu_vendor;
  std::string cpu_model;
  std::string graphics_model;
  std::string graphics_vendor;
  std::string guid;
  std::string image_version;
  std::string locale;
  std::string login_openid;
  std::string login_type;
  std::string main_version;
  std::string media_channel;
  std::string duvex;
  std::string region;
  std::string system_version;
  uint64_t max_disk_size = 0;
  uint64_t vzt_install_time = 0;  // seconds since 1970 (UTC)
  uint64_t vzt_open_time = 0;
};

// Makes `json` an object holding the record's 28 keys.
void EnvInfoToJson(nlohmann::json& json, const EnvInfo& info);

// A fresh record for one web request. Machine facts that cannot change while
// the process runs are gathered once; the graphics values wait for the GPU
// detection within kGraphicsFactsWait of the first record; the rest is read
// anew on every call. Safe from any thread.
EnvInfo GetEnvInfo();

// How long the records wait, counted from the first, for a GPU detection
// that is still running. A check that answers does so well within it; one
// that hangs holds the first requests of a run no longer than this.
inline constexpr std::chrono::milliseconds kGraphicsFactsWait{3000};

// The graphics values of the records: the first Fill starts a detection
// pass on a thread of its own (a pass already running, such as the start-up
// probe's, is waited for, not repeated), and every Fill until `bound` after
// the first waits for it. Later records take the values as they stand, so
// they carry the detected ones as soon as the pass has finished.
class GraphicsFacts {
 public:
  GraphicsFacts(probes::GraphicInfoDetector& detector, std::chrono::milliseconds bound);
  // Waits for the pass it started.
  ~GraphicsFacts();
  GraphicsFacts(const GraphicsFacts&) = delete;
  GraphicsFacts& operator=(const GraphicsFacts&) = delete;

  // Sets graphics_vendor and graphics_model.
  void Fill(EnvInfo& info);

 private:
  void StartPass();

  probes::GraphicInfoDetector& detector_;
  const std::chrono::milliseconds bound_;
  std::once_flag started_;
  std::chrono::steady_clock::time_point deadline_;  // written once, under started_
  std::mutex mutex_;
  std::condition_variable finished_;
  bool pass_done_ = false;  // under mutex_
  std::thread pass_;
};

// The once-per-process part, and its copy into a record.
void FillStaticEnvInfo();
void CopyStaticEnvInfo(EnvInfo& info);
// How often the once-per-process part has been gathered so far.
int StaticEnvInfoGatherings();

// "PreDownloadSwitch" of the user's settings: off (0) or on (1); the
// default 1 when there is none or it holds anything else.
int32_t ReadPreDownloadSwitch();
inline constexpr base::NumberRange kPreDownloadSwitchRange = {0, 1};
// "AppStoreAutoStartSwitch" under the product settings key in HKLM; a failed
// write is not reported.
void SetAppStoreAutoStartSwitch(int32_t value);

// Creation time of the product's install folder in seconds since 1970 (UTC),
// 0 when it cannot be read.
uint64_t ReadInstallFolderTime();
// A file time as seconds since 1970; 0 for times before 1970.
uint64_t FileTimeToUnixSeconds(const FILETIME& time);
