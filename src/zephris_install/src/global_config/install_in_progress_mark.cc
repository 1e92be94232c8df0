#include "src/zephris_install/src/global_config/install_in_progress_mark.h"

#include <windows.h>

#include <string>

#include "base/path_manager.h"
#include "base/product_log.h"
#include "base/scoped_handle.h"

namespace {

std::wstring ProductKey() {
  return base::PathManager::GetInstance().GetRegistryKey(base::ComponentKind::kProduct);
}

}  // namespace

bool SetInstallInProgress() {
  base::ScopedRegKey key;
  LSTATUS status = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, ProductKey().c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, key.Receive(), nullptr);
  if (status == ERROR_SUCCESS) {
    const DWORD set = 1;
    // One value written in one call: the registry never keeps half of it.
    status = ::RegSetValueExW(key.Get(), kInstallInProgressValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&set),
                              sizeof(set));
  }
  // On disk before anything of the product changes: a power cut right after
  // must still find it.
  if (status == ERROR_SUCCESS) status = ::RegFlushKey(key.Get());
  if (status != ERROR_SUCCESS) {
    PRODUCT_LOG("install mark not set, error: {}", status);
    return false;
  }
  PRODUCT_LOG("install mark set");
  return true;
}

bool ClearInstallInProgress() {
  base::ScopedRegKey key;
  LSTATUS status =
      ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, ProductKey().c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY, key.Receive());
  if (status == ERROR_FILE_NOT_FOUND) return true;
  if (status == ERROR_SUCCESS) {
    status = ::RegDeleteValueW(key.Get(), kInstallInProgressValue);
    if (status == ERROR_FILE_NOT_FOUND) return true;
  }
  if (status == ERROR_SUCCESS) status = ::RegFlushKey(key.Get());
  if (status != ERROR_SUCCESS) {
    PRODUCT_LOG("install mark not cleared, error: {}", status);
    return false;
  }
  PRODUCT_LOG("install mark cleared");
  return true;
}

bool IsInstallInProgress() {
  base::ScopedRegKey key;
  LSTATUS status =
      ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, ProductKey().c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, key.Receive());
  // No product key: nothing was ever installed, or a failed first install
  // took its keys back.
  if (status == ERROR_FILE_NOT_FOUND) return false;
  if (status == ERROR_SUCCESS) {
    status = ::RegQueryValueExW(key.Get(), kInstallInProgressValue, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_FILE_NOT_FOUND) return false;
  }
  if (status != ERROR_SUCCESS) PRODUCT_LOG("install mark unreadable, error: {}: taken as set", status);
  return true;
}
