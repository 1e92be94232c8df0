#include "src/common/diagnosis/diagnosis_package.h"

#include <windows.h>

#include "base/held_file.h"
#include "base/path_text.h"
#include "base/product_log.h"
#include "base/reparse_tag.h"
#include "base/text_conversion.h"

namespace diagnosis {
namespace {

// No folder, device or link (a reparse point that is no link is the file it
// is: base/reparse_tag.h).
bool IsPlain(const std::optional<base::EntryKind>& kind) {
  return kind && kind->IsPlainFile() && (kind->attributes & FILE_ATTRIBUTE_DEVICE) == 0;
}

// `file`, opened at `path`, is a plain file of one name: through the handle,
// and once more by name, as Wine opens a link's target in spite of
// FILE_FLAG_OPEN_REPARSE_POINT but shows the link itself by name.
bool IsPlainFileOfOneName(HANDLE file, const std::wstring& path) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(file, &info)) return false;
  return info.nNumberOfLinks == 1 && IsPlain(base::KindOfHandle(file)) && IsPlain(base::KindAt(path));
}

}  // namespace

std::optional<uint64_t> DiagnosisPackage::PlainSize() const {
  BY_HANDLE_FILE_INFORMATION info;
  if (!file_ || !::GetFileInformationByHandle(file_.Get(), &info)) return std::nullopt;
  if (info.nNumberOfLinks != 1 || !IsPlain(base::KindOfHandle(file_.Get()))) return std::nullopt;
  return (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
}

base::ScopedKernelHandle NewPackageFile(const base::HeldFolder& folder, const std::wstring& name) {
  if (!folder) return {};
  const std::wstring path = base::JoinPath(folder.path(), name);
  // A new file or none: a link or another file's second name left at the
  // name makes the creation fail rather than lead it elsewhere.
  base::ScopedKernelHandle file(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                                              nullptr, CREATE_NEW,
                                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) {
    PRODUCT_LOG("diagnosis package not made at {}: error {}", base::WideToUtf8(path), ::GetLastError());
    return {};
  }
  if (!IsPlainFileOfOneName(file.Get(), path)) {
    PRODUCT_LOG("diagnosis package not made at {}: no plain file of one name", base::WideToUtf8(path));
    DiscardPackageFile(file);
    return {};
  }
  return file;
}

void DiscardPackageFile(base::ScopedKernelHandle& file) {
  if (!file) return;
  FILE_DISPOSITION_INFO remove{TRUE};
  ::SetFileInformationByHandle(file.Get(), FileDispositionInfo, &remove, sizeof(remove));
  file.Close();
}

DiagnosisPackage OpenDiagnosisPackage(const std::wstring& path) {
  const std::wstring root = base::UserFileRoot(path);
  const std::wstring folder_path = base::ParentPath(path);
  if (root.empty() || folder_path.empty()) return {};
  base::FolderCreation existing;
  existing.create = false;
  base::HeldFolder folder = base::HoldFolder(root, folder_path, existing);
  if (!folder) return {};
  const std::optional<base::EntryKind> before = base::KindAt(path);
  if (!before) return {};
  // A link is not opened at all.
  base::ScopedKernelHandle file;
  if (IsPlain(before)) {
    file.Reset(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  }
  if (file && IsPlainFileOfOneName(file.Get(), path)) {
    // Read through the filter of a reparse point that is no link.
    file = base::WithItsDataAt(std::move(file), path, GENERIC_READ, FILE_SHARE_READ);
  } else {
    file.Close();
  }
  if (!file || !IsPlainFileOfOneName(file.Get(), path)) {
    PRODUCT_LOG("diagnosis package refused: {} is no plain file of one name that could be held",
                base::WideToUtf8(path));
    return {};
  }
  return DiagnosisPackage(std::move(folder), std::move(file), path);
}

}  // namespace diagnosis
