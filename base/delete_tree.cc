#include "base/delete_tree.h"

#include <windows.h>

#include "base/product_log.h"
#include "base/scoped_handle.h"
#include "base/text_conversion.h"

namespace base {
namespace {

bool IsReparsePoint(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
bool IsFolder(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
bool IsGone(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

class TreeDeleter {
 public:
  TreeDeleter(const std::wstring& root, bool keep_root) : root_(root), keep_root_(keep_root) {}

  DeleteTreeResult Run() {
    if (root_.empty()) return {};
    const DWORD attributes = ::GetFileAttributesW(root_.c_str());
    if (keep_root_) {
      if (attributes == INVALID_FILE_ATTRIBUTES || !IsFolder(attributes) || IsReparsePoint(attributes)) {
        Fail(root_, attributes == INVALID_FILE_ATTRIBUTES ? ::GetLastError() : ERROR_DIRECTORY);
      } else {
        RemoveFolder(root_);
      }
    } else if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD error = ::GetLastError();
      if (!IsGone(error)) Fail(root_, error);
    } else if (IsFolder(attributes) && !IsReparsePoint(attributes)) {
      RemoveFolder(root_);
    } else {
      RemoveEntry(root_, attributes);
    }
    if (failures_ != 0) {
      PRODUCT_LOG("cannot remove {}: {} entries left, first {} (error {})", WideToUtf8(root_), failures_,
                  WideToUtf8(first_failed_path_), first_error_);
    }
    return {failures_};
  }

 private:
  void Fail(const std::wstring& path, DWORD error) {
    if (failures_++ == 0) {
      first_failed_path_ = path;
      first_error_ = error;
    }
  }

  // A folder that is not a reparse point: its content first, then itself.
  void RemoveFolder(const std::wstring& folder) {
    {
      // Held without delete sharing while the folder is listed, so that it
      // cannot be renamed away and replaced by a junction under the walk.
      ScopedKernelHandle pinned(::CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
      BY_HANDLE_FILE_INFORMATION info;
      if (!pinned.IsValid() || !::GetFileInformationByHandle(pinned.Get(), &info)) {
        const DWORD error = ::GetLastError();
        if (!IsGone(error)) Fail(folder, error);
        return;
      }
      if (IsReparsePoint(info.dwFileAttributes) || !IsFolder(info.dwFileAttributes)) {
        if (keep_root_ && &folder == &root_) {
          Fail(folder, ERROR_DIRECTORY);
          return;
        }
        pinned.Close();
        RemoveEntry(folder, info.dwFileAttributes);
        return;
      }
      RemoveContent(folder);
    }
    if (keep_root_ && &folder == &root_) return;
    RemoveEntry(folder, FILE_ATTRIBUTE_DIRECTORY);
  }

  void RemoveContent(const std::wstring& folder) {
    WIN32_FIND_DATAW data;
    ScopedFindHandle find(::FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &data,
                                             FindExSearchNameMatch, nullptr, 0));
    if (!find.IsValid()) {
      const DWORD error = ::GetLastError();
      if (!IsGone(error)) Fail(folder, error);
      return;
    }
    do {
      const std::wstring_view name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + L"\\" + data.cFileName;
      if (IsFolder(data.dwFileAttributes) && !IsReparsePoint(data.dwFileAttributes)) {
        RemoveFolder(path);
      } else {
        RemoveEntry(path, data.dwFileAttributes);
      }
    } while (::FindNextFileW(find.Get(), &data));
    const DWORD error = ::GetLastError();
    if (error != ERROR_NO_MORE_FILES) Fail(folder, error);
  }

  // One entry that is not entered: a file, an emptied folder, or a link,
  // which goes as itself (a folder link through RemoveDirectoryW).
  void RemoveEntry(const std::wstring& path, DWORD attributes) {
    if (Delete(path, attributes)) return;
    DWORD error = ::GetLastError();
    if (IsGone(error)) return;
    if (error == ERROR_ACCESS_DENIED && ClearReadOnly(path, attributes)) {
      if (Delete(path, attributes)) return;
      error = ::GetLastError();
      if (IsGone(error)) return;
    }
    Fail(path, error);
  }

  static bool Delete(const std::wstring& path, DWORD attributes) {
    return IsFolder(attributes) ? ::RemoveDirectoryW(path.c_str()) != FALSE : ::DeleteFileW(path.c_str()) != FALSE;
  }

  // Through a handle on the entry itself: SetFileAttributesW would reach the
  // target of a link.
  static bool ClearReadOnly(const std::wstring& path, DWORD listed_attributes) {
    if ((listed_attributes & FILE_ATTRIBUTE_READONLY) == 0) return false;
    ScopedKernelHandle entry(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                           nullptr));
    FILE_BASIC_INFO info;
    if (!entry.IsValid() ||
        !::GetFileInformationByHandleEx(entry.Get(), FileBasicInfo, &info, sizeof(info))) {
      return false;
    }
    if ((info.FileAttributes & FILE_ATTRIBUTE_READONLY) == 0) return false;
    // A file system that opens the target in spite of the flag (Wine) must not
    // have the target's attributes changed.
    if (IsReparsePoint(listed_attributes) && !IsReparsePoint(info.FileAttributes)) return false;
    info.FileAttributes &= ~FILE_ATTRIBUTE_READONLY;
    if (info.FileAttributes == 0) info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    return ::SetFileInformationByHandle(entry.Get(), FileBasicInfo, &info, sizeof(info)) != FALSE;
  }

  const std::wstring& root_;
  const bool keep_root_;
  std::size_t failures_ = 0;
  std::wstring first_failed_path_;
  DWORD first_error_ = ERROR_SUCCESS;
};

}  // namespace

DeleteTreeResult DeleteTree(const std::wstring& path) noexcept {
  try {
    return TreeDeleter(path, false).Run();
  } catch (...) {
    // Only an allocation can throw here; what is left is unknown.
    return {1};
  }
}

DeleteTreeResult EmptyFolder(const std::wstring& path) noexcept {
  try {
    return TreeDeleter(path, true).Run();
  } catch (...) {
    return {1};
  }
}

}  // namespace base
