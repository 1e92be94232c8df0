#include "src/zephris_install/src/impl/install/component_folder.h"

#include <windows.h>


#include "base/admin_only_folder.h"
#include "base/delete_tree.h"
#include "base/path_text.h"
#include "base/product_log.h"
#include "base/text_conversion.h"

namespace {

bool IsEmptyFolder(const std::wstring& folder) {
  WIN32_FIND_DATAW data;
  base::ScopedFindHandle find(
      ::FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
  if (!find) return false;
  do {
    const std::wstring_view name = data.cFileName;
    if (name != L"." && name != L"..") return false;
  } while (::FindNextFileW(find.Get(), &data));
  return ::GetLastError() == ERROR_NO_MORE_FILES;
}

}  // namespace

HeldComponentFolder PrepareComponentFolder(const std::wstring& folder) {
  const std::wstring components = base::ParentPath(folder);
  HeldComponentFolder held;
  // First, so that nobody else can put anything at `folder` once it is
  // emptied; made element by element, none of them a link.
  base::FolderCreation how;
  how.admin_only_leaf = true;
  held.components = base::HoldFolder(base::VolumeRootOf(components), components, how);
  if (!held.components) return {};
  // What stays is judged below; the walk never enters a link.
  (void)base::DeleteTree(folder);
  held.folder = base::MakeAdminOnlyFolder(folder);
  if (!held.folder) return {};
  if (!IsEmptyFolder(folder)) {
    PRODUCT_LOG("component folder not emptied: {}", base::WideToUtf8(folder));
    ::SetLastError(ERROR_DIR_NOT_EMPTY);
    return {};
  }
  return held;
}
