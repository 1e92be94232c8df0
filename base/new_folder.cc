#include "base/new_folder.h"

#include <windows.h>
#include <sddl.h>
#include <winternl.h>

#include <optional>

#include "base/guid_string.h"
#include "base/link_refusal.h"
#include "base/nt_file.h"
#include "base/product_log.h"
#include "base/reparse_tag.h"
#include "base/text_conversion.h"
#include "base/volume_access_lists.h"

namespace base {

extern const wchar_t kAdminOnlyFolderSddl[] = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

namespace {

constexpr ULONG kNtFolderOptions =
    FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT | FILE_OPEN_REPARSE_POINT;

ScopedKernelHandle NotMade(DWORD error) {
  ::SetLastError(error);
  return {};
}

std::wstring ShownName(HANDLE parent, std::wstring_view name) {
  return (parent != nullptr ? std::wstring(L"<held>\\") : std::wstring()) + std::wstring(name);
}

// Opens the folder `name` (relative to `root`, or a full NT path when `root`
// is null) without following a link and without delete sharing; `path`, when
// given, is asked by name before and after.
ScopedKernelHandle OpenPlainFolder(HANDLE root, std::wstring_view name, const std::wstring& path, DWORD access) {
  if (!path.empty()) {
    const std::optional<EntryKind> before = KindAt(path);
    if (!before) return NotMade(::GetLastError());
    if (!before->IsPlainFolder()) return NotMade(kLinkRefusedError);
  }
  HANDLE raw = nullptr;
  IO_STATUS_BLOCK io{};
  const NTSTATUS status = nt::CreateFile(&raw, access | SYNCHRONIZE, root, name, nullptr, 0,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_OPEN, kNtFolderOptions, &io);
  if (!NT_SUCCESS(status)) {
    // A file of that name refuses FILE_DIRECTORY_FILE: it is no folder.
    const DWORD error = nt::ToWin32Error(status);
    return NotMade(error == ERROR_DIRECTORY || error == ERROR_INVALID_PARAMETER ? kLinkRefusedError : error);
  }
  ScopedKernelHandle folder(raw);
  const std::optional<EntryKind> held = KindOfHandle(folder.Get());
  if (!held) return NotMade(::GetLastError());
  if (!held->IsPlainFolder()) return NotMade(kLinkRefusedError);
  if (!path.empty()) {
    // Asked by name once more now that it is held: what was swapped in before
    // the open shows here even where the handle reached a link's target.
    const std::optional<EntryKind> after = KindAt(path);
    if (!after || !after->IsPlainFolder()) return NotMade(kLinkRefusedError);
  }
  return folder;
}

}  // namespace

ScopedKernelHandle CreateFolderHeld(HANDLE parent, std::wstring_view name, const wchar_t* sddl) {
  if (parent == nullptr || parent == INVALID_HANDLE_VALUE || !IsPlainName(name)) {
    PRODUCT_LOG("folder not made, no plain name in a held folder: {}", WideToUtf8(ShownName(parent, name)));
    return NotMade(ERROR_BAD_PATHNAME);
  }
  ScopedLocalMemory descriptor;
  if (sddl != nullptr &&
      !::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, descriptor.Receive(), nullptr)) {
    const DWORD error = ::GetLastError();
    PRODUCT_LOG("folder not made, no security descriptor: {} (error {})", WideToUtf8(ShownName(parent, name)), error);
    return NotMade(error);
  }
  // The list asked for would be forgotten, and the folder left to every user.
  if (sddl != nullptr && !KeepsAccessLists(parent)) {
    PRODUCT_LOG("folder not made, its volume keeps no access lists: {}", WideToUtf8(ShownName(parent, name)));
    return NotMade(kNoAccessListsError);
  }
  HANDLE raw = nullptr;
  IO_STATUS_BLOCK io{};
  // FILE_CREATE: made by this very call or not at all. Whatever stands at the
  // name (a folder, a file, a link, a dangling one included) is no folder of
  // this call's making.
  const NTSTATUS status =
      nt::CreateFile(&raw, kNewFolderAccess, parent, name, descriptor.Get(), FILE_ATTRIBUTE_NORMAL,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_CREATE, kNtFolderOptions, &io);
  if (!NT_SUCCESS(status)) {
    const DWORD error = nt::ToWin32Error(status);
    // A name taken is the caller's to judge, not a failure of the file
    // system; it is not logged here.
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
      PRODUCT_LOG("folder not made: {} (error {})", WideToUtf8(ShownName(parent, name)), error);
    }
    return NotMade(error == ERROR_FILE_EXISTS ? ERROR_ALREADY_EXISTS : error);
  }
  return ScopedKernelHandle(raw);
}

ScopedKernelHandle CreateProbeFolder(HANDLE parent, std::wstring_view prefix, const wchar_t* sddl, DWORD access) {
  ScopedLocalMemory descriptor;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, descriptor.Receive(), nullptr)) {
    return {};
  }
  const std::wstring name = std::wstring(prefix) + Utf8ToWide(NewGuidString());
  constexpr ULONG kOptions =
      FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_DELETE_ON_CLOSE | FILE_OPEN_FOR_BACKUP_INTENT;
  HANDLE raw = nullptr;
  IO_STATUS_BLOCK io{};
  if (!NT_SUCCESS(nt::CreateFile(&raw, access | DELETE, parent, name, descriptor.Get(), FILE_ATTRIBUTE_NORMAL, 0,
                                 FILE_CREATE, kOptions, &io))) {
    return {};
  }
  return ScopedKernelHandle(raw);
}

ScopedKernelHandle CreateFolderHeld(const std::wstring& parent, std::wstring_view name, const wchar_t* sddl) {
  const ScopedKernelHandle held = OpenFolderAt(parent, FILE_READ_ATTRIBUTES | FILE_TRAVERSE);
  if (!held) {
    const DWORD error = ::GetLastError();
    PRODUCT_LOG("folder not made, its parent is no plain folder: {} (error {})", WideToUtf8(parent), error);
    return NotMade(error);
  }
  return CreateFolderHeld(held.Get(), name, sddl);
}

ScopedKernelHandle OpenFolderAt(const std::wstring& path, DWORD access) {
  if (path.empty()) return NotMade(ERROR_BAD_PATHNAME);
  // Win32 takes either separator; a native path only the backslash.
  std::wstring native = nt::NtPathOf(path);
  for (wchar_t& c : native) {
    if (c == L'/') c = L'\\';
  }
  return OpenPlainFolder(nullptr, native, path, access);
}

ScopedKernelHandle OpenFolderIn(HANDLE parent, std::wstring_view name, const std::wstring& path, DWORD access) {
  if (parent == nullptr || parent == INVALID_HANDLE_VALUE || !IsPlainName(name)) return NotMade(ERROR_BAD_PATHNAME);
  return OpenPlainFolder(parent, name, path, access);
}

HolderAndName HolderIn(HANDLE top, const FoldersBelow& below, std::wstring_view relative) {
  const size_t last = relative.find_last_of(L'\\');
  if (last == std::wstring_view::npos) return {top, relative};
  const std::wstring_view holder = relative.substr(0, last);
  HANDLE found = nullptr;
  for (const auto& [path, handle] : below) {
    if (path == holder) found = handle.Get();
  }
  return {found, relative.substr(last + 1)};
}

}  // namespace base
