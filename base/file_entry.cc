#include "base/file_entry.h"

#include <windows.h>

#include <vector>

#include "base/own_folders.h"
#include "base/path_text.h"
#include "base/scoped_handle.h"

namespace base {
namespace {

DWORD AttributesOf(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()); }

bool IsFolderAttributes(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsDotName(const std::wstring& name) { return name == L"." || name == L".."; }

}  // namespace

bool EntryExists(const std::wstring& path) { return !path.empty() && AttributesOf(path) != INVALID_FILE_ATTRIBUTES; }

bool IsFileAt(const std::wstring& path) {
  if (path.empty()) return false;
  const DWORD attributes = AttributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool RemoveEntry(const std::wstring& path) {
  if (path.empty()) return false;
  const DWORD attributes = AttributesOf(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if (IsFolderAttributes(attributes) && RemoveEmptyFolder(path)) return true;
  return ::DeleteFileW(path.c_str()) != FALSE;
}

bool RemoveEmptyFolder(const std::wstring& path) {
  if (path.empty()) return false;
  // Its id is read through a handle held until the record is dropped: the
  // folder, delete-pending meanwhile, keeps its id from any folder made in
  // the meantime. The removal itself goes by name, which reaches a link
  // itself, never its target.
  const ScopedKernelHandle folder(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                                nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = folder.IsValid() && ::GetFileInformationByHandle(folder.Get(), &info);
  if (!::RemoveDirectoryW(path.c_str())) return false;
  if (known) ForgetOwnFolder((uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow);
  return true;
}

bool CreateFolderChain(const std::wstring& path) {
  if (path.empty()) return false;
  const DWORD attributes = AttributesOf(path);
  if (attributes != INVALID_FILE_ATTRIBUTES) return IsFolderAttributes(attributes);
  // The folders to make, deepest first; a trailing separator names no folder.
  std::vector<std::wstring> missing;
  std::wstring folder = path;
  if (FileNameOf(folder).empty() && !ParentPath(folder).empty() && ParentPath(folder) != folder) {
    folder = ParentPath(folder);
  }
  for (;;) {
    if (IsDotName(FileNameOf(folder))) {
      folder = ParentPath(folder);
    } else {
      missing.push_back(folder);
      if (missing.size() > 1000) return false;
      folder = ParentPath(missing.back());
    }
    if (folder.empty()) break;
    const DWORD above = AttributesOf(folder);
    if (above != INVALID_FILE_ATTRIBUTES) {
      if (!IsFolderAttributes(above)) return false;
      break;
    }
    if (folder == ParentPath(folder)) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (!::CreateDirectoryW(it->c_str(), nullptr) && !IsFolderAttributes(AttributesOf(*it))) return false;
  }
  return true;
}

std::optional<std::uint64_t> FileSizeAt(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  if (path.empty() || !::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return std::nullopt;
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

}  // namespace base
