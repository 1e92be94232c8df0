#include "src/zephris_install/src/wrapper/install_ui/store_ui_brand.h"

#include <cstdint>

#include "base/file_entry.h"
#include "base/path_manager.h"
#include "base/path_text.h"
#include "base/registry.h"
#include "src/zephris_install/src/global_config/client_state.h"

namespace {

constexpr uint64_t kStoreUiBrandCode = 10;

bool ComputeStoreUiBrand() {
  if (!IsClientInstalled()) return false;
  const base::PathManager& paths = base::PathManager::GetInstance();
  const uint64_t brand =
      base::ReadRegQword(HKEY_CURRENT_USER, paths.GetRegistryKey(base::ComponentKind::kClient), L"BrandCode", 0);
  if (brand != kStoreUiBrandCode) return false;
  // The folder the machine's version names, looked at and never made: the
  // answer leads the elevated installer to replace the client's library.
  const std::wstring library =
      base::PathIn(paths.FindMachineComponentDir(base::ComponentKind::kClient), L"store_ui_dll.dll");
  return !library.empty() && base::EntryExists(library);
}

}  // namespace

bool IsStoreUiBrand() {
  static const bool store_ui = ComputeStoreUiBrand();
  return store_ui;
}
