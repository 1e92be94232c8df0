#include "src/zephris_install/src/impl/install/component_folder.h"

#include <windows.h>

#include <optional>

#include "base/delete_tree.h"
#include "base/folder.h"
#include "base/path_text.h"
#include "base/product_log.h"
#include "base/text_conversion.h"

HeldComponentFolder PrepareComponentFolder(const std::wstring& folder) {
  const std::wstring components = base::ParentPath(folder);
  HeldComponentFolder held;
  // First, so that nobody else can put anything at `folder` once it is
  // emptied; made element by element, none of them a link. What it holds is
  // unpacked anew for every install: one others could change is replaced
  // whole (where it holds the archives, the run has taken it over with them
  // already, and finds it as its own). Setups are run from it: on a volume
  // that keeps no access lists it is refused, and the install stops (there
  // is no other folder to unpack to). The data folder, when it is made here,
  // gets what its parent hands down: the product's other programs make and
  // write their own folders there without elevation.
  base::FolderCreation how;
  how.leaf = base::FolderLeaf::kWork;
  held.components = base::HoldFolder(base::VolumeRootOf(components), components, how);
  if (!held.components) return {};
  // What stays is judged below; the walk never enters a link.
  (void)base::DeleteTree(folder);
  // Made by this call in the folder held, or refused: whatever could not be
  // removed keeps the access list, and the open handles, of whoever put it
  // there, and is never used.
  const size_t last = folder.find_last_of(L"\\/");
  const std::optional<base::PlainName> name = base::PlainName::Of(std::wstring_view(folder).substr(last + 1));
  base::ScopedKernelHandle made;
  if (name) made = base::MakeAdminOnlyFolderIn(held.components, *name);
  if (!made) {
    const DWORD error = ::GetLastError();
    PRODUCT_LOG("component folder not made anew: {} (error {})", base::WideToUtf8(folder), error);
    ::SetLastError(error == ERROR_ALREADY_EXISTS ? ERROR_DIR_NOT_EMPTY : error);
    return {};
  }
  // Held as the folder it is for the extraction, while the handle that made
  // it still holds it: in the held, admin-only "Component" nobody else can
  // put another in its place.
  base::FolderCreation existing;
  existing.create = false;
  held.folder = base::HoldFolder(held.components.path(), folder, existing);
  if (!held.folder) return {};
  return held;
}
