#include "src/zephris_install/src/boot/install_resources.h"

#include <string>

#include "base/delete_tree.h"
#include "base/path_manager.h"

void RemoveInstallResources() {
  // Its parents are held while it goes: a link at any of them would take the
  // removal into the folder it points at.
  const base::Folder parent = base::PathManager::GetInstance().HoldTempDir(base::TempDirKind::kRoot);
  if (!parent) return;
  // A leftover is harmless here: the next run writes the resources anew.
  (void)base::DeleteTree(parent.path() + L"\\install-resources");
}
