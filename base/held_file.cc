#include "base/held_file.h"

#include <windows.h>

#include "base/link_refusal.h"
#include "base/nt_file.h"
#include "base/plain_name.h"
#include "base/product_log.h"
#include "base/reparse_tag.h"
#include "base/text_conversion.h"
#include "base/user_profile_root.h"

namespace base {
namespace {

void Refused(Refusal why, const std::wstring& path, const char* what) {
  if (why != Refusal::kMissing) PRODUCT_LOG("file refused, {}: {}", what, WideToUtf8(path));
}

}  // namespace

std::optional<PlainName> PlainNameIn(const Folder& folder, std::wstring_view name) {
  std::optional<PlainName> plain = PlainName::Of(name);
  if (!plain) {
    Refused(Refusal::kFailed, folder.path() + L"\\" + std::wstring(name), "no plain name in a held folder");
    ::SetLastError(ERROR_BAD_PATHNAME);
  }
  return plain;
}

bool IsPlainFileByHandleAndName(HANDLE held, const std::wstring& path) {
  const std::optional<EntryKind> by_handle = KindOfHandle(held);
  if (!by_handle || !by_handle->IsPlainFile()) return false;
  const std::optional<EntryKind> by_name = KindAt(path);
  return by_name && by_name->IsPlainFile();
}

ScopedKernelHandle OpenPlainFile(const std::wstring& path, DWORD access, DWORD share, Refusal* why) {
  Refusal ignored;
  Refusal& refusal = why != nullptr ? *why : ignored;
  refusal = Refusal::kFailed;
  const auto refuse_link = [&] {
    refusal = Refusal::kLink;
    ::SetLastError(kLinkRefusedError);
    return ScopedKernelHandle();
  };
  const std::optional<EntryKind> before = KindAt(path);
  if (!before) return {};
  if (!before->IsPlainFile()) return refuse_link();
  ScopedKernelHandle file(::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return {};
  if (!IsPlainFileByHandleAndName(file.Get(), path)) return refuse_link();
  file = WithItsDataAt(std::move(file), path, access, share);
  if (file) refusal = Refusal::kNone;
  return file;
}

std::wstring UserFileRoot(const std::wstring& path) {
  const std::wstring profile = TokenProfileFolder();
  if (!profile.empty() && IsAtOrBelow(profile, path)) return profile;
  return VolumeRootOf(path);
}

Folder HoldUserFileFolder(const std::wstring& folder, const FolderCreation& how) {
  const std::wstring profile = TokenProfileFolder();
  if (!profile.empty() && IsAtOrBelow(profile, folder)) return HoldFolder(profile, folder, how);
  const std::wstring share = ShareRootOf(folder);
  FolderCreation judged = how;
  judged.judged = ChainTrust::kUser;
  return HoldFolder(share.empty() ? VolumeRootOf(folder) : share, folder, judged);
}

HeldFile HoldFileIn(const Folder& folder, const PlainName& name, bool create, FileHold hold) {
  HeldFile held;
  if (!folder) {
    held.refusal_ = Refusal::kFailed;
    Refused(held.refusal_, folder.path() + L"\\" + name.str(), "no plain name in a held folder");
    return held;
  }
  std::wstring path = folder.path();
  if (path.back() != L'\\') path += L'\\';
  path += name;
  // Asked by name first: a link is not to be opened at all, lest a dangling
  // one make its target.
  const std::optional<EntryKind> before = KindAt(path);
  if (before && !before->IsPlainFile()) {
    held.refusal_ = Refusal::kLink;
    Refused(held.refusal_, path, "a link or no file");
    ::SetLastError(kLinkRefusedError);
    return held;
  }
  if (!before && !create) {
    held.refusal_ = Refusal::kMissing;
    return held;
  }
  // Opened for reading when it is to be kept: a handle that only reads
  // attributes takes no part in sharing.
  DWORD access = FILE_READ_ATTRIBUTES | SYNCHRONIZE;
  ULONG share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  if (hold == FileHold::kReadHold || hold == FileHold::kUnchangedHold) access |= FILE_READ_DATA;
  if (hold == FileHold::kUnchangedHold) share = FILE_SHARE_READ;
  if (hold == FileHold::kAppendHold) {
    access |= FILE_APPEND_DATA | DELETE;
    share |= FILE_SHARE_DELETE;
  }
  // Found or made in the held folder itself, not looked up by its path
  // again: whatever becomes of that path meanwhile (an empty folder may be
  // turned into a junction while it is held), the file is the folder's.
  HANDLE opened = nullptr;
  IO_STATUS_BLOCK io{};
  const NTSTATUS status = nt::CreateFile(
      &opened, access, folder.Get(), name, nullptr, FILE_ATTRIBUTE_NORMAL, share, create ? FILE_OPEN_IF : FILE_OPEN,
      FILE_OPEN_REPARSE_POINT | FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, &io);
  if (!NT_SUCCESS(status)) {
    const DWORD error = nt::ToWin32Error(status);
    held.refusal_ = error == ERROR_FILE_NOT_FOUND ? Refusal::kMissing : Refusal::kFailed;
    Refused(held.refusal_, path, "not opened");
    ::SetLastError(error);
    return held;
  }
  ScopedKernelHandle file(opened);
  const bool made = io.Information == FILE_CREATED;
  // Once more by name now that it is held.
  if (!IsPlainFileByHandleAndName(file.Get(), path)) {
    held.refusal_ = Refusal::kLink;
    Refused(held.refusal_, path, "a link or no file");
    ::SetLastError(kLinkRefusedError);
    return held;
  }
  file = WithItsDataIn(std::move(file), folder.Get(), name, access, share,
                       FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT);
  BY_HANDLE_FILE_INFORMATION info;
  if (!file || !::GetFileInformationByHandle(file.Get(), &info)) {
    held.refusal_ = Refusal::kFailed;
    Refused(held.refusal_, path, "no information");
    return held;
  }
  // A second name is a hard link: the user may make one to any file they can
  // read, in their own folder, and what is written here would change it.
  if (info.nNumberOfLinks != 1) {
    held.refusal_ = Refusal::kLink;
    Refused(held.refusal_, path, "a file with another name");
    return held;
  }
  held.file_ = std::move(file);
  held.refusal_ = Refusal::kNone;
  held.created_ = made;
  held.size_ = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return held;
}

namespace {

std::wstring PathIn(const Folder& folder, std::wstring_view name) {
  std::wstring path = folder.path();
  if (path.empty() || path.back() != L'\\') path += L'\\';
  return path.append(name);
}

// The file `name` of the held `folder`, opened in the folder's handle to be
// deleted through its own, and marked: a plain file, or, when `other_names`
// allows it, one name of a file with others. A link, a folder, and a file
// the attribute makes read-only, stay: clearing it would change every name.
bool RemoveName(const Folder& folder, const PlainName& name, bool other_names) {
  if (!folder) {
    ::SetLastError(ERROR_BAD_PATHNAME);
    return false;
  }
  HANDLE opened = nullptr;
  IO_STATUS_BLOCK io{};
  const NTSTATUS status = nt::CreateFile(
      &opened, DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, folder.Get(), name, nullptr, 0,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
      FILE_OPEN_REPARSE_POINT | FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, &io);
  if (!NT_SUCCESS(status)) {
    ::SetLastError(nt::ToWin32Error(status));
    return false;
  }
  const ScopedKernelHandle file(opened);
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(file.Get(), &info)) return false;
  if (!IsPlainFileByHandleAndName(file.Get(), PathIn(folder, name))) {
    Refused(Refusal::kLink, PathIn(folder, name), "not removed, a link or no file");
    ::SetLastError(kLinkRefusedError);
    return false;
  }
  if (info.nNumberOfLinks != 1 && !other_names) {
    Refused(Refusal::kLink, PathIn(folder, name), "not removed, a file with another name");
    ::SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  const NTSTATUS removed = nt::MarkForDeletion(file.Get());
  if (!NT_SUCCESS(removed)) {
    ::SetLastError(nt::ToWin32Error(removed));
    return false;
  }
  return true;
}

}  // namespace

bool RemoveFileIn(const Folder& folder, const PlainName& name) { return RemoveName(folder, name, false); }

bool FreeNameIn(const Folder& folder, const PlainName& name) {
  if (RemoveName(folder, name, true)) return true;
  const DWORD error = ::GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
  ::SetLastError(error);
  return false;
}

ScopedKernelHandle CreateNewFileIn(const Folder& folder, const PlainName& name, DWORD access) {
  if (!folder) {
    ::SetLastError(ERROR_BAD_PATHNAME);
    return {};
  }
  HANDLE opened = nullptr;
  IO_STATUS_BLOCK io{};
  const NTSTATUS status =
      nt::CreateFile(&opened, access | SYNCHRONIZE, folder.Get(), name, nullptr, FILE_ATTRIBUTE_NORMAL,
                     FILE_SHARE_READ, FILE_CREATE,
                     FILE_OPEN_REPARSE_POINT | FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, &io);
  if (!NT_SUCCESS(status)) {
    ::SetLastError(nt::ToWin32Error(status));
    return {};
  }
  return ScopedKernelHandle(opened);
}

ScopedKernelHandle CreateNewUserFile(const std::wstring& path, DWORD access, Folder* held) {
  const size_t last = path.find_last_of(L"\\/");
  if (last == std::wstring::npos || last + 1 == path.size()) {
    PRODUCT_LOG("file refused, no folder and name: {}", WideToUtf8(path));
    ::SetLastError(ERROR_BAD_PATHNAME);
    return {};
  }
  const std::wstring parent = path.substr(0, last == 2 && path[1] == L':' ? last + 1 : last);
  FolderCreation existing;
  existing.create = false;
  Folder folder = HoldFolder(UserFileRoot(path), parent, existing);
  if (!folder) {
    ::SetLastError(folder.refusal() == Refusal::kMissing ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
    return {};
  }
  const std::optional<PlainName> name = PlainName::Of(std::wstring_view(path).substr(last + 1));
  if (!name || !FreeNameIn(folder, *name)) {
    const DWORD error = ::GetLastError();
    PRODUCT_LOG("file refused, its name is not free: {} (error {})", WideToUtf8(path), error);
    ::SetLastError(error);
    return {};
  }
  ScopedKernelHandle file = CreateNewFileIn(folder, *name, access);
  if (!file) {
    const DWORD error = ::GetLastError();
    PRODUCT_LOG("file not made: {} (error {})", WideToUtf8(path), error);
    ::SetLastError(error);
    return {};
  }
  if (held != nullptr) *held = std::move(folder);
  return file;
}

bool DeleteHeldFileOnClose(HANDLE file) {
  const NTSTATUS status = nt::MarkForDeletion(file);
  if (NT_SUCCESS(status)) return true;
  ::SetLastError(nt::ToWin32Error(status));
  return false;
}

bool RenameHeldFileIn(HANDLE file, const Folder& folder, const PlainName& name, bool replace) {
  if (!folder) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  IO_STATUS_BLOCK io{};
  const NTSTATUS status = nt::RenameFile(file, folder.Get(), name, replace, &io);
  if (NT_SUCCESS(status)) return true;
  ::SetLastError(nt::ToWin32Error(status));
  return false;
}

std::optional<std::string> ReadHeldFile(const HeldFile& file, size_t max_bytes) {
  if (!file) return std::nullopt;
  std::string bytes;
  uint64_t offset = 0;
  char chunk[64 * 1024];
  for (;;) {
    // Positioned reads: whoever used the handle before leaves its file
    // pointer wherever it left it.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!::ReadFile(file.Get(), chunk, sizeof(chunk), &got, &at)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      PRODUCT_LOG("held file not read: {}", ::GetLastError());
      return std::nullopt;
    }
    if (got == 0) break;
    if (got > max_bytes - bytes.size()) return std::nullopt;
    bytes.append(chunk, got);
    offset += got;
  }
  return bytes;
}

HeldUserFile HoldUserFile(const std::wstring& root, const std::wstring& path, bool create, FileHold hold) {
  HeldUserFile held;
  const size_t last = path.find_last_of(L"\\/");
  if (last == std::wstring::npos) return held;
  held.folder = HoldFolder(root, path.substr(0, last), FolderCreation{});
  if (!held.folder) return held;
  const std::optional<PlainName> name = PlainNameIn(held.folder, std::wstring_view(path).substr(last + 1));
  if (name) held.file = HoldFileIn(held.folder, *name, create, hold);
  return held;
}

}  // namespace base
