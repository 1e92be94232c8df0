#include "src/zephris_install/src/global_config/client_state.h"

#include <windows.h>

#include <string>
#include <string_view>

#include "base/file_entry.h"
#include "base/path_manager.h"
#include "base/path_text.h"
#include "base/product_log.h"
#include "base/registry.h"
#include "base/scoped_handle.h"
#include "src/zephris_install/src/global_config/global_config.h"
#include "src/zephris_install/src/global_config/install_in_progress_mark.h"
#include "src/zephris_install/src/tool/uninstall_entry.h"

namespace {

constexpr uint64_t kStoreUiBrand = 10;

bool ComputeClientIntact() {
  if (!IsClientInstalled()) return false;
  const base::PathManager& paths = base::PathManager::GetInstance();
  const uint64_t brand =
      base::ReadRegQword(HKEY_CURRENT_USER, paths.GetRegistryKey(base::ComponentKind::kClient), L"BrandCode", 0);
  if (brand != kStoreUiBrand) return true;
  // The folder the library would be restored into (the one the machine's
  // version names, when it holds one), looked at and never made: the answer
  // leads the elevated installer to replace the client's library there.
  const std::wstring library =
      base::PathIn(paths.FindMachineComponentDir(base::ComponentKind::kClient), L"store_ui_dll.dll");
  return !library.empty() && base::EntryExists(library);
}

// The value is there, whatever text it holds: "1.0.0.0" is the path
// manager's answer for a missing version, and also a version a component
// list may really carry.
bool HasProductVersion() {
  const base::ScopedRegKey key = base::OpenRegKey(
      HKEY_LOCAL_MACHINE, base::PathManager::GetInstance().GetRegistryKey(base::ComponentKind::kProduct), KEY_READ);
  DWORD type = REG_NONE;
  return key && ::RegQueryValueExW(key.Get(), L"Version", nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS &&
         type == REG_SZ;
}

bool ComputeProductStoodBefore() {
  return IsClientInstalled() || base::PathManager::GetInstance().HasMachineClientFiles() || HasProductVersion();
}

bool IsProductRegistered() {
  if (!HasProductVersion()) return false;
  const std::wstring uninstall_key = std::wstring(kUninstallKeyRoot) + kUninstallKeyName;
  return static_cast<bool>(base::OpenRegKey(HKEY_LOCAL_MACHINE, uninstall_key, KEY_READ));
}

bool ComputeProductInstalled() {
  if (!IsClientInstalled()) return false;
  // Whatever else stands, an install that changed the product and did not
  // reach its end (an update's new client beside the old version and
  // uninstall entry, an entry half written, no links yet) is repaired.
  if (IsInstallInProgress()) {
    PRODUCT_LOG("an earlier install did not finish: installing again");
    return false;
  }
  // Client files without the registration are what an install stopped short
  // of its end leaves when it kept no mark (an installer older than the mark).
  if (!IsProductRegistered()) {
    PRODUCT_LOG("client files found but the product is not registered: installing");
    return false;
  }
  return true;
}

}  // namespace

bool IsClientInstalled() {
  static const bool installed = base::PathManager::GetInstance().HasClientFiles();
  return installed;
}

bool IsClientIntact() {
  static const bool intact = ComputeClientIntact();
  return intact;
}

bool NeedReinstall() {
  static const bool needed = IsClientInstalled() && !IsInstallInProgress() && !IsClientIntact();
  return needed;
}

bool ProductStoodBeforeThisRun() {
  static const bool stood = ComputeProductStoodBefore();
  return stood;
}

bool IsProductInstalled() {
  static const bool installed = ComputeProductInstalled();
  return installed;
}

bool NeedInstallApp(const GlobalConfig& config) {
  constexpr std::string_view kPlaceholderPrefix = "com.pcvztsdk.install.";
  const std::string& app_id = config.app_id.value();
  if (app_id.empty() || app_id.starts_with(kPlaceholderPrefix)) return false;
  return !config.app_pullup_type.has_value() || *config.app_pullup_type != 2;
}

bool NeedInstallApp() { return NeedInstallApp(GlobalConfig::Instance()); }

bool IsVztSdkSource(const GlobalConfig& config) { return config.source_trace.value() == "PcvztSdk"; }

bool IsVztSdkSource() { return IsVztSdkSource(GlobalConfig::Instance()); }
