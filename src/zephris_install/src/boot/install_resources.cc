#include "src/zephris_install/src/boot/install_resources.h"

#include <string>

#include "base/delete_tree.h"
#include "base/path_manager.h"

void RemoveInstallResources() {
  const std::wstring folder = base::PathManager::GetInstance().GetTempDir(base::TempDirKind::kInstallResources);
  if (folder.empty()) return;
  // A leftover is harmless here: the next run writes the resources anew.
  (void)base::DeleteTree(folder);
}
