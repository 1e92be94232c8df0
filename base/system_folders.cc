#include "base/system_folders.h"

#include <shlobj.h>


#include "base/file_entry.h"
#include "base/path_text.h"
#include "base/scoped_handle.h"

namespace base {
namespace {

// Nothing there, or a state that cannot be read: create the folder. Errors of
// the creation are left to the caller to notice.
void CreateWhenMissing(const std::wstring& path) {
  if (!EntryExists(path)) (void)CreateFolderChain(path);
}

}  // namespace

std::optional<std::wstring> GetFolderPath(int csidl) {
  wchar_t buffer[1024] = {};
  if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer))) return std::nullopt;
  return std::wstring(buffer);
}

DWORD WriteResourceToFile(HMODULE module, const wchar_t* name, const std::wstring& path, const std::wstring& type) {
  if (module == nullptr || name == nullptr || path.empty() || type.empty()) return 0;

  CreateWhenMissing(ParentPath(path));

  HRSRC info = ::FindResourceW(module, name, type.c_str());
  if (info == nullptr) return 0;
  const DWORD size = ::SizeofResource(module, info);
  if (size == 0) return 0;
  // Resources of a loaded module live as long as the module; there is nothing
  // to free on this platform.
  HGLOBAL loaded = ::LoadResource(module, info);
  if (loaded == nullptr) return 0;
  const void* bytes = ::LockResource(loaded);
  if (bytes == nullptr) return ::GetLastError();

  ScopedKernelHandle file(::CreateFileW(path.c_str(), GENERIC_ALL, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return ::GetLastError();
  DWORD written = 0;
  if (!::WriteFile(file.Get(), bytes, size, &written, nullptr)) return ::GetLastError();
  return 0;
}

std::wstring SystemFilePath(std::wstring_view file_name) {
  wchar_t folder[MAX_PATH + 1] = {};
  const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return std::wstring();
  std::wstring path(folder, length);
  if (path.back() != L'\\') path += L'\\';
  path += file_name;
  return path;
}

bool EnsureDirectory(const std::wstring& path) {
  if (EntryExists(path)) return true;
  (void)CreateFolderChain(path);
  // Asked again of the disk: a folder made by another process meanwhile counts.
  return EntryExists(path);
}

}  // namespace base
