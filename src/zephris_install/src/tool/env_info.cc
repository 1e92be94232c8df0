#include "src/zephris_install/src/tool/env_info.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "base/path_manager.h"
#include "base/product_log.h"
#include "base/process_util.h"
#include "base/registry.h"
#include "base/registry_number.h"
#include "base/system_probe.h"
#include "base/text_conversion.h"
#include "probes/duvex_loader.h"
#include "probes/graphic_info.h"
#include "probes/virtualization_probe.h"
#include "report/init_report.h"
#include "src/zephris_install/src/boot/setting_defaults.h"
#include "vireon_sdk/src/report/vireon_client.h"

void EnvInfoToJson(nlohmann::json& json, const EnvInfo& info) {
  json = nlohmann::json::object();
  json["client_type"] = info.client_type;
  json["oem_type"] = info.oem_type;
  json["cpu_core_number"] = info.cpu_core_number;
  json["physical_memory"] = info.physical_memory;
  json["is_auto_pre_download"] = info.is_auto_pre_download;
  json["is_open_market"] = info.is_open_market;
  json["vt_state"] = info.vt_state;
  json["hyperv_state"] = info.hyperv_state;
  json["abox_version"] = info.abox_version;
  json["zephris_version"] = info.zephris_version;
  json["architecture"] = info.architecture;
  json["cpu_vendor"] = info.cpu_vendor;
  json["cpu_model"] = info.cpu_model;
  json["graphics_model"] = info.graphics_model;
  json["graphics_vendor"] = info.graphics_vendor;
  json["guid"] = info.guid;
  json["image_version"] = info.image_version;
  json["locale"] = info.locale;
  json["login_openid"] = info.login_openid;
  json["login_type"] = info.login_type;
  json["main_version"] = info.main_version;
  json["media_channel"] = info.media_channel;
  json["duvex"] = info.duvex;
  json["region"] = info.region;
  json["system_version"] = info.system_version;
  json["max_disk_size"] = info.max_disk_size;
  json["vzt_install_time"] = info.vzt_install_time;
  json["vzt_open_time"] = info.vzt_open_time;
}

namespace {

using base::ComponentKind;
using base::PathManager;

std::atomic<int> static_gatherings{0};

EnvInfo& StaticEnvInfo() {
  static EnvInfo* const info = new EnvInfo;  // read by request threads while the process exits
  return *info;
}

std::string ComponentVersion(ComponentKind kind) {
  return base::WideToUtf8(PathManager::GetInstance().GetComponentVersion(kind));
}

std::string UpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// The process's records wait for the detection for a bounded time only: the
// client's OpenGL check runs twice for up to five seconds each when it hangs,
// and every web request of the install would wait behind it.
GraphicsFacts& ProcessGraphicsFacts() {
  // Never destroyed: request threads may still read it while the process exits.
  static GraphicsFacts* const facts = new GraphicsFacts(probes::GraphicInfoDetector::Instance(), kGraphicsFactsWait);
  return *facts;
}

}  // namespace

GraphicsFacts::GraphicsFacts(probes::GraphicInfoDetector& detector, std::chrono::milliseconds bound)
    : detector_(detector), bound_(bound) {}

GraphicsFacts::~GraphicsFacts() {
  if (pass_.joinable()) pass_.join();
}

void GraphicsFacts::StartPass() {
  deadline_ = std::chrono::steady_clock::now() + bound_;
  // Without the client's executable there is no check to wait for: the
  // values stored by an earlier run are all there is.
  if (probes::GetQuilloranixPath().empty()) {
    std::lock_guard lock(mutex_);
    pass_done_ = true;
    return;
  }
  auto pass = [this] {
    try {
      detector_.Detect();
    } catch (const std::exception& e) {
      PRODUCT_LOG("GPU detection for the environment record failed: {}", e.what());
    }
    {
      std::lock_guard lock(mutex_);
      pass_done_ = true;
    }
    finished_.notify_all();
  };
  try {
    pass_ = std::thread(pass);
  } catch (const std::system_error& e) {
    PRODUCT_LOG("no thread for the GPU detection: {}", e.what());
    std::lock_guard lock(mutex_);
    pass_done_ = true;
  }
}

void GraphicsFacts::Fill(EnvInfo& info) {
  std::call_once(started_, [this] { StartPass(); });
  {
    std::unique_lock lock(mutex_);
    finished_.wait_until(lock, deadline_, [this] { return pass_done_; });
  }
  const probes::GraphicInfo facts = detector_.Snapshot();
  info.graphics_vendor = facts.vendor_class;
  info.graphics_model = facts.opengl_renderer;
}

uint64_t FileTimeToUnixSeconds(const FILETIME& time) {
  constexpr uint64_t kUnixEpoch = 116444736000000000ULL;  // 1970-01-01 in 100 ns units since 1601
  const uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return ticks < kUnixEpoch ? 0 : (ticks - kUnixEpoch) / 10000000ULL;
}

// The file time is UTC already; turning it into calendar fields and back
// through the local zone would shift it by an hour across a daylight-saving
// change, so it is converted directly.
uint64_t ReadInstallFolderTime() {
  const std::wstring path = PathManager::GetInstance().FindInstallPath();
  if (path.empty()) return 0;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return FileTimeToUnixSeconds(data.ftCreationTime);
}

void FillStaticEnvInfo() {
  ++static_gatherings;
  EnvInfo& info = StaticEnvInfo();
  info.architecture = base::GetCpuArchitecture();
  info.cpu_core_number = static_cast<int32_t>(std::thread::hardware_concurrency());
  info.locale = base::WideToUtf8(base::GetUserLanguageCode());
  info.physical_memory = static_cast<int32_t>(InstalledMemoryGiB());
  info.system_version = base::GetOsVersionString();
  info.max_disk_size = base::ChooseLargestFixedDrive().free_bytes;
  int vendor = base::kCpuVendorNone;
  std::string brand;
  base::GetCpuBrand(vendor, brand);
  info.cpu_model = brand;
  info.cpu_vendor = base::CpuVendorName(vendor);
  info.guid = VireonClient::VireonDeviceId();
}

void CopyStaticEnvInfo(EnvInfo& info) { info = StaticEnvInfo(); }

int StaticEnvInfoGatherings() { return static_gatherings.load(); }

EnvInfo GetEnvInfo() {
  static std::once_flag filled;
  std::call_once(filled, FillStaticEnvInfo);
  EnvInfo info;
  CopyStaticEnvInfo(info);
  ProcessGraphicsFacts().Fill(info);
  PathManager& paths = PathManager::GetInstance();
  info.abox_version = ComponentVersion(ComponentKind::kBox);
  info.zephris_version = ComponentVersion(ComponentKind::kClient);
  info.client_type = base::GetClientType();
  info.oem_type = 0;
  info.hyperv_state = base::ProbeMicrosoftHypervisor();
  info.image_version = ComponentVersion(ComponentKind::kImage);
  info.main_version = base::WideToUtf8(paths.GetProductVersion());
  info.media_channel = std::to_string(static_cast<uint32_t>(paths.GetChannelId()));
  info.vt_state = probes::GetVtState();
  info.login_openid.clear();
  info.login_type.clear();
  info.duvex = probes::GetDuvexId();
  info.region = UpperAscii(base::WideToUtf8(base::GetUserCountryCode()));
  info.is_auto_pre_download = ReadPreDownloadSwitch();
  info.is_open_market = base::IsProcessRunning(L"Quillorane.exe") != 0 ? 1 : 0;
  info.vzt_install_time = ReadInstallFolderTime();
  info.vzt_open_time = base::GetStoreLaunchTime();
  return info;
}

int32_t ReadPreDownloadSwitch() {
  const int64_t fallback = SettingDefaults().at("PreDownloadSwitch");
  return static_cast<int32_t>(base::ReadRegQwordIn(HKEY_CURRENT_USER, PathManager::GetInstance().GetSettingsKey(),
                                                   L"PreDownloadSwitch", kPreDownloadSwitchRange)
                                  .value_or(fallback));
}

void SetAppStoreAutoStartSwitch(int32_t value) {
  base::WriteRegQword(HKEY_LOCAL_MACHINE, PathManager::GetInstance().GetSettingsKey(), L"AppStoreAutoStartSwitch",
                      static_cast<uint64_t>(static_cast<int64_t>(value)));
}
