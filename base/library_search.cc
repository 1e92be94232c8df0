#include "base/library_search.h"

#include "base/newer_windows_api.h"
#include "base/system_folders.h"

namespace base {
namespace {

// "C:\..." or "\\server\..." (also "\\?\..."): a path that means the same
// whatever the current folder and drive. "C:name" and "\name" do not.
bool IsFullyQualified(const std::wstring& path) {
  const auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  if (path.size() >= 3 && path[1] == L':' && separator(path[2])) return true;
  return path.size() >= 2 && separator(path[0]) && separator(path[1]);
}

}  // namespace

LibrarySearch LoadLibrariesFromSystemFolderOnly() {
  if (SetDefaultDllDirectoriesIfAvailable(LOAD_LIBRARY_SEARCH_SYSTEM32)) return LibrarySearch::kSystemFolderOnly;
  // An empty text takes the current folder out of the search; the program's
  // folder stays first, which only the loads below avoid there.
  if (::SetDllDirectoryW(L"")) return LibrarySearch::kWithoutCurrentFolder;
  return LibrarySearch::kUnchanged;
}

HMODULE LoadSystemLibrary(const wchar_t* file_name) {
  if (file_name == nullptr || *file_name == L'\0') {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (LibrarySearchFlagsAvailable()) return ::LoadLibraryExW(file_name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  // Without the flags: the full path, and the altered search, which starts
  // the library's own imports in its folder (the system folder) rather than
  // in the program's.
  const std::wstring path = SystemFilePath(file_name);
  if (path.empty()) return nullptr;
  return ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

HMODULE LoadLibraryWithItsFolder(const std::wstring& path) {
  if (!IsFullyQualified(path)) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (LibrarySearchFlagsAvailable()) {
    return ::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  }
  return ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

HMODULE LoadLibraryImportingFromSystemFolder(const std::wstring& path) {
  if (!IsFullyQualified(path)) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (LibrarySearchFlagsAvailable()) return ::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return ::LoadLibraryExW(path.c_str(), nullptr, 0);
}

}  // namespace base
