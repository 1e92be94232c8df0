// Links planted the way a user would plant them under a folder the elevated
// installer later cleans or collects from: junctions (mount points, which any
// user may make in a folder of their own) and symbolic links.
#pragma once

#include <windows.h>
#include <ntdef.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "base/scoped_handle.h"
#include "base/text_conversion.h"
#include "testing/process/start_process.h"

namespace base::testing {

// The entry's own attributes (a link is not followed); 0 when it is absent.
inline DWORD OwnAttributes(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes == INVALID_FILE_ATTRIBUTES ? 0 : attributes;
}

inline bool IsReparsePoint(const std::wstring& path) {
  return (OwnAttributes(path) & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}


// Wine 8 refuses FSCTL_SET_REPARSE_POINT and only pretends to make a link in
// CreateSymbolicLinkW, but it shows a host symbolic link to a folder as a
// folder reparse point, as a junction looks to a walk. Its removal through
// Win32 fails there (Wine takes it for the folder it points at), so a tree
// holding one is left to the host to remove.
enum class LinkMade { kNone, kNative, kHost };

// Runs a host program under Wine; false elsewhere. Wine hands out no handle
// that waits for a host program, so `done` tells when it has finished.
template <typename Done>
bool RunHostProgram(std::wstring command, Done done) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!testing_process::CreateChild(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                    &process)) {
    return false;
  }
  // Wine starts a host program without filling `process` in: what it holds
  // then is whatever its stack held before, maybe the value of a handle that
  // another thread owns. Nothing of it is closed.
  for (int i = 0; i < 200; ++i) {
    if (done()) return true;
    ::Sleep(50);
  }
  return false;
}

// The host's name of a Windows path, quoted for a command line; empty when
// not under Wine.
inline std::wstring QuotedHostPath(const std::wstring& path) {
  using UnixName = char*(__cdecl*)(const wchar_t*);
  const auto unix_name = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (unix_name == nullptr) return {};
  char* name = unix_name(path.c_str());
  if (name == nullptr) return {};
  std::wstring quoted = L"\"" + Utf8ToWide(name) + L"\"";
  ::HeapFree(::GetProcessHeap(), 0, name);
  return quoted;
}

inline bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

inline bool MakeHostSymlink(const std::wstring& link, const std::wstring& target) {
  const std::wstring host_link = QuotedHostPath(link);
  const std::wstring host_target = QuotedHostPath(target);
  if (host_link.empty() || host_target.empty()) return false;
  return RunHostProgram(L"Z:\\bin\\ln -s " + host_target + L" " + host_link, [&] { return Exists(link); });
}

// The folder a planted link led to still holds its one file "precious" with
// its text "precious", and nothing else: what the code under test wrote went
// nowhere through the link.
inline ::testing::AssertionResult HoldsOnlyPrecious(const std::wstring& victim) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW entry{};
  const ScopedFindHandle find(::FindFirstFileW((victim + L"\\*").c_str(), &entry));
  if (!find) return ::testing::AssertionFailure() << "cannot list the folder";
  do {
    const std::wstring name = entry.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (::FindNextFileW(find.Get(), &entry));
  if (names != std::vector<std::wstring>{L"precious"}) {
    return ::testing::AssertionFailure() << names.size() << " entries, not just \"precious\"";
  }
  ScopedKernelHandle file(::CreateFileW((victim + L"\\precious").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  char text[16] = {};
  DWORD read = 0;
  if (!file.IsValid() || !::ReadFile(file.Get(), text, sizeof(text), &read, nullptr)) {
    return ::testing::AssertionFailure() << "cannot read the file";
  }
  if (std::string(text, read) != "precious") return ::testing::AssertionFailure() << "its text changed";
  return ::testing::AssertionSuccess();
}

// Removes a tree without following links, by the host's rm under Wine (for
// the links Wine cannot remove); false elsewhere.
inline bool RemoveTreeOnHost(const std::wstring& path) {
  const std::wstring host_path = QuotedHostPath(path);
  if (host_path.empty()) return false;
  return RunHostProgram(L"Z:\\bin\\rm -rf " + host_path, [&] { return !Exists(path); });
}

// Makes the empty folder `link` a junction to the folder `target` (a full
// path). False when the file system refuses it.
inline bool MakeMountPoint(const std::wstring& link, const std::wstring& target) {
  if (!::CreateDirectoryW(link.c_str(), nullptr)) return false;
  ScopedKernelHandle folder(::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!folder.IsValid()) return false;
  // REPARSE_DATA_BUFFER's mount-point form: the substitute name and the
  // print name, each with its NUL, one after the other in its path buffer.
  const std::wstring substitute = L"\\??\\" + target;
  const std::wstring& print = target;
  const std::size_t substitute_bytes = (substitute.size() + 1) * sizeof(wchar_t);
  const std::size_t print_bytes = (print.size() + 1) * sizeof(wchar_t);
  const std::size_t paths_at = offsetof(REPARSE_DATA_BUFFER, MountPointReparseBuffer.PathBuffer);
  const std::size_t size = paths_at + substitute_bytes + print_bytes;
  std::vector<BYTE> buffer(std::max(size, sizeof(REPARSE_DATA_BUFFER)));
  auto* data = reinterpret_cast<REPARSE_DATA_BUFFER*>(buffer.data());
  data->ReparseTag = IO_REPARSE_TAG_MOUNT_POINT;
  data->ReparseDataLength = static_cast<USHORT>(size - REPARSE_DATA_BUFFER_HEADER_SIZE);
  data->MountPointReparseBuffer.SubstituteNameOffset = 0;
  data->MountPointReparseBuffer.SubstituteNameLength = static_cast<USHORT>(substitute.size() * sizeof(wchar_t));
  data->MountPointReparseBuffer.PrintNameOffset = static_cast<USHORT>(substitute_bytes);
  data->MountPointReparseBuffer.PrintNameLength = static_cast<USHORT>(print.size() * sizeof(wchar_t));
  std::memcpy(buffer.data() + paths_at, substitute.c_str(), substitute_bytes);
  std::memcpy(buffer.data() + paths_at + substitute_bytes, print.c_str(), print_bytes);
  DWORD returned = 0;
  if (::DeviceIoControl(folder.Get(), FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(size), nullptr, 0,
                        &returned, nullptr)) {
    return true;
  }
  folder.Close();
  ::RemoveDirectoryW(link.c_str());
  return false;
}

inline LinkMade MakeJunction(const std::wstring& link, const std::wstring& target) {
  if (MakeMountPoint(link, target)) return LinkMade::kNative;
  return MakeHostSymlink(link, target) ? LinkMade::kHost : LinkMade::kNone;
}

// A symbolic link `link` to the file `target`. None under Wine 8: a host
// link to a file does not show as a reparse point there.
inline LinkMade MakeFileSymlink(const std::wstring& link, const std::wstring& target) {
  ::CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  return IsReparsePoint(link) ? LinkMade::kNative : LinkMade::kNone;
}

}  // namespace base::testing
