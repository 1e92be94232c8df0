#include "base/library_search.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/scoped_handle.h"
#include "base/system_folders.h"

namespace base {
namespace {

using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);

// Bound at run time, not imported: a Windows 7 without its update KB2533623
// lacks it, and a missing import would stop the program before its first
// line. kernel32.dll is in every process from its start, so taking its
// handle loads nothing and owns nothing.
SetDefaultDllDirectoriesFn SetDefaultDllDirectoriesFunction() {
  static const auto function = [] {
    const HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
    return kernel32 == nullptr ? nullptr
                               : reinterpret_cast<SetDefaultDllDirectoriesFn>(reinterpret_cast<void*>(
                                     ::GetProcAddress(kernel32, "SetDefaultDllDirectories")));
  }();
  return function;
}

// Whether LoadLibraryExW understands the LOAD_LIBRARY_SEARCH_* flags: Windows 8
// on, and Windows 7 with KB2533623, which brought them together with
// SetDefaultDllDirectories. Elsewhere those flags fail the load.
bool LibrarySearchFlagsAvailable() { return SetDefaultDllDirectoriesFunction() != nullptr; }

// SetDefaultDllDirectories with `directory_flags` where the system has it.
// False where it has not or refuses them.
bool SetDefaultDllDirectoriesIfAvailable(DWORD directory_flags) {
  const SetDefaultDllDirectoriesFn set_default = SetDefaultDllDirectoriesFunction();
  return set_default != nullptr && set_default(directory_flags) != FALSE;
}

// "C:\..." or "\\server\..." (also "\\?\..."): a path that means the same
// whatever the current folder and drive. "C:name" and "\name" do not.
bool IsFullyQualified(const std::wstring& path) {
  const auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  if (path.size() >= 3 && path[1] == L':' && separator(path[2])) return true;
  return path.size() >= 2 && separator(path[0]) && separator(path[1]);
}

// The names of the libraries the image at `path` imports, read from its
// import table as mapped (not run: no import is resolved, no entry point
// called). Only plain names without a folder; empty when the file is no image.
std::vector<std::string> ImportedLibraryNames(const std::wstring& path) {
  std::vector<std::string> names;
  // Mapped as an image resource: laid out as the loader would, but no module
  // of the process, so nothing of it runs and a later load starts afresh.
  const HMODULE mapped = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (mapped == nullptr) return names;
  const ScopedModule held(mapped);
  // The handle of such a mapping carries flags in its low bits.
  const auto* base = reinterpret_cast<const BYTE*>(reinterpret_cast<ULONG_PTR>(mapped) & ~ULONG_PTR{3});
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return names;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR_MAGIC) return names;
  const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  const DWORD image_size = nt->OptionalHeader.SizeOfImage;
  if (directory.VirtualAddress == 0 || directory.VirtualAddress >= image_size) return names;
  for (DWORD at = directory.VirtualAddress; at + sizeof(IMAGE_IMPORT_DESCRIPTOR) <= image_size;
       at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    const auto* descriptor = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + at);
    if (descriptor->Name == 0) break;
    if (descriptor->Name >= image_size) continue;
    const char* name = reinterpret_cast<const char*>(base + descriptor->Name);
    const size_t length = strnlen(name, std::min<size_t>(MAX_PATH, image_size - descriptor->Name));
    const std::string text(name, length);
    if (text.empty() || text.find_first_of("\\/:") != std::string::npos) continue;
    names.push_back(text);
  }
  return names;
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
  // Held until the library itself is loaded, which then takes its own
  // references to them.
  std::vector<ScopedModule> imports;
  for (const std::string& name : ImportedLibraryNames(path)) {
    const std::wstring wide(name.begin(), name.end());
    if (HMODULE import = LoadSystemLibrary(wide.c_str())) imports.emplace_back(import);
  }
  return ::LoadLibraryExW(path.c_str(), nullptr, 0);
}

FARPROC WINAPI DelayLoadFromSystemFolder(unsigned notification, PDelayLoadInfo info) {
  if (notification != dliNotePreLoadLibrary || info == nullptr) return nullptr;
  const char* name = info->szDll;
  if (name == nullptr) return nullptr;
  // Import names are ASCII.
  std::wstring wide;
  for (const char* c = name; *c != '\0'; ++c) wide.push_back(static_cast<unsigned char>(*c));
  return reinterpret_cast<FARPROC>(LoadSystemLibrary(wide.c_str()));
}

}  // namespace base
