#include "base/reparse_tag.h"

#include <winternl.h>

#include <functional>

#include "base/file_identity.h"
#include "base/nt_file.h"

namespace base {

bool IsCloudReparseTag(DWORD tag) {
  // The cloud tag's variants differ only in the bits of its mask.
  return !IsReparseTagNameSurrogate(tag) &&
         (tag & ~static_cast<DWORD>(IO_REPARSE_TAG_CLOUD_MASK)) == static_cast<DWORD>(IO_REPARSE_TAG_CLOUD);
}

bool IsLinkReparseTag(DWORD tag) {
  if (IsReparseTagNameSurrogate(tag)) return true;
  if (IsCloudReparseTag(tag)) return false;
  // The execution alias (IO_REPARSE_TAG_APPEXECLINK) names a program
  // elsewhere without being a name surrogate: it stays a link, as every tag
  // that is not one of these.
  return tag != static_cast<DWORD>(IO_REPARSE_TAG_WOF) && tag != static_cast<DWORD>(IO_REPARSE_TAG_DEDUP);
}

std::optional<EntryKind> KindOfHandle(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof(info))) return std::nullopt;
  EntryKind kind{info.FileAttributes, 0};
  if (kind.IsReparsePoint()) kind.reparse_tag = info.ReparseTag;
  return kind;
}

EntryKind KindOfFound(const WIN32_FIND_DATAW& found) {
  EntryKind kind{found.dwFileAttributes, 0};
  if (kind.IsReparsePoint()) kind.reparse_tag = found.dwReserved0;
  return kind;
}

std::optional<EntryKind> KindAt(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  EntryKind kind{attributes, 0};
  if (!kind.IsReparsePoint()) return kind;
  const DWORD error = ::GetLastError();
  // Opened only to read its attributes: no filter is asked for its data.
  const ScopedKernelHandle entry(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                               nullptr));
  const std::optional<EntryKind> held = entry ? KindOfHandle(entry.Get()) : std::nullopt;
  if (held && held->IsReparsePoint() && held->IsFolder() == kind.IsFolder()) kind.reparse_tag = held->reparse_tag;
  ::SetLastError(error);
  return kind;
}

namespace {

ScopedKernelHandle ReopenedForData(ScopedKernelHandle held, const std::function<ScopedKernelHandle()>& open_again) {
  const std::optional<EntryKind> kind = held ? KindOfHandle(held.Get()) : std::nullopt;
  if (!kind || kind->IsLink()) {
    ::SetLastError(ERROR_FILE_INVALID);
    return {};
  }
  if (!kind->IsReparsePoint()) return held;
  // A placeholder's data comes from the sync provider of its folder, any
  // user's own process: it may give other bytes at every read, so a file
  // checked and then run or loaded would not be the file checked. Only the
  // system's own filters (compression, deduplication) give a file's data.
  if (IsCloudReparseTag(kind->reparse_tag)) {
    ::SetLastError(ERROR_FILE_INVALID);
    return {};
  }
  const FileIdentity identity = IdentityOfFile(held.Get());
  // Closed first: its sharing could refuse the second open of the same
  // rights. Whatever stands at the name by then is judged by its number.
  held.Close();
  ScopedKernelHandle again = open_again();
  if (!again) return {};
  if (!identity.IsKnown() || IdentityOfFile(again.Get()) != identity) {
    ::SetLastError(ERROR_FILE_INVALID);
    return {};
  }
  return again;
}

}  // namespace

ScopedKernelHandle WithItsDataIn(ScopedKernelHandle held, HANDLE folder, std::wstring_view name, ACCESS_MASK access,
                                 ULONG share, ULONG options) {
  constexpr ULONG kOpenAsItself = 0x00200000;  // FILE_OPEN_REPARSE_POINT
  constexpr ULONG kOpenExisting = 0x00000001;  // FILE_OPEN
  return ReopenedForData(std::move(held), [&] {
    HANDLE again = nullptr;
    IO_STATUS_BLOCK io{};
    const NTSTATUS status =
        nt::CreateFile(&again, access, folder, name, nullptr, 0, share, kOpenExisting, options & ~kOpenAsItself, &io);
    if (!NT_SUCCESS(status)) {
      ::SetLastError(nt::ToWin32Error(status));
      return ScopedKernelHandle();
    }
    return ScopedKernelHandle(again);
  });
}

ScopedKernelHandle WithItsDataAt(ScopedKernelHandle held, const std::wstring& path, DWORD access, DWORD share) {
  return ReopenedForData(std::move(held), [&] {
    return ScopedKernelHandle(
        ::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  });
}

}  // namespace base
