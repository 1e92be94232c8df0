#include "src/common/diagnosis/diagnosis_package.h"

#include <windows.h>

#include "base/held_file.h"
#include "base/path_text.h"
#include "base/product_log.h"
#include "base/reparse_tag.h"
#include "base/text_conversion.h"

namespace diagnosis {

std::optional<uint64_t> DiagnosisPackage::PlainSize() const {
  BY_HANDLE_FILE_INFORMATION info;
  if (!file_ || !::GetFileInformationByHandle(file_.Get(), &info)) return std::nullopt;
  const std::optional<base::EntryKind> kind = base::KindOfHandle(file_.Get());
  if (info.nNumberOfLinks != 1 || !kind || !kind->IsPlainFile()) return std::nullopt;
  return (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
}

base::ScopedKernelHandle NewPackageFile(const base::Folder& folder, const std::wstring& name) {
  if (!folder) return {};
  // A new file or none, made in the folder's handle: a link or another
  // file's second name left at the name makes the creation fail rather than
  // lead it elsewhere.
  const std::optional<base::PlainName> plain = base::PlainName::Of(name);
  base::ScopedKernelHandle file =
      plain ? base::CreateNewFileIn(folder, *plain, GENERIC_READ | GENERIC_WRITE | DELETE) : base::ScopedKernelHandle();
  if (!file) {
    PRODUCT_LOG("diagnosis package not made at {}: error {}", base::WideToUtf8(base::JoinPath(folder.path(), name)),
                ::GetLastError());
  }
  return file;
}

void DiscardPackageFile(base::ScopedKernelHandle& file) {
  if (!file) return;
  (void)base::DeleteHeldFileOnClose(file.Get());
  file.Close();
}

DiagnosisPackage OpenDiagnosisPackage(const std::wstring& path) {
  const std::wstring root = base::UserFileRoot(path);
  const std::wstring folder_path = base::ParentPath(path);
  if (root.empty() || folder_path.empty()) return {};
  base::FolderCreation existing;
  existing.create = false;
  base::Folder folder = base::HoldFolder(root, folder_path, existing);
  if (!folder) return {};
  // Found in the folder's handle; a link is not opened at all, and the
  // refusal is logged where it is made.
  const std::optional<base::PlainName> name = base::PlainNameIn(folder, base::FileNameOf(path));
  if (!name) return {};
  base::HeldFile held = base::HoldFileIn(folder, *name, false, base::FileHold::kUnchangedHold);
  if (!held) return {};
  return DiagnosisPackage(std::move(folder), held.TakeHandle(), path);
}

}  // namespace diagnosis
