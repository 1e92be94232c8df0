#include "base/held_library.h"

#include <winternl.h>

#include <string_view>

#include "base/held_file.h"
#include "base/folder.h"
#include "base/library_search.h"
#include "base/link_refusal.h"
#include "base/new_folder.h"
#include "base/nt_file.h"
#include "base/reparse_tag.h"
#include "base/scoped_handle.h"

namespace base {
namespace {

constexpr ULONG kLibraryFileOptions = FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT;

HeldLibraryLoad NotLoaded(Refusal why, DWORD error) {
  ::SetLastError(error);
  return {nullptr, why, error};
}

// What a refused walk to the library's folder tells the caller: missing, a
// link, or not held, as for the file itself.
Refusal LibraryRefusalOf(Refusal why) {
  switch (why) {
    case Refusal::kMissing:
      return Refusal::kMissing;
    case Refusal::kLink:
      return Refusal::kLink;
    default:
      return Refusal::kFailed;
  }
}

// Opens the file `name` of the held folder `folder` for reading, sharing
// reading alone: while the handle lives nobody can write it, rename it away
// or delete it, and the loader, which only reads, can still map it. A link of
// that name is refused, never followed; `path` (its full path) is asked by
// name before and after, as Wine opens a link's target in spite of being told
// not to but shows the link itself by name.
HeldLibraryLoad HoldLibraryFile(HANDLE folder, std::wstring_view name, const std::wstring& path,
                                ScopedKernelHandle& held) {
  const std::optional<EntryKind> before = KindAt(path);
  if (!before) {
    const DWORD error = ::GetLastError();
    const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return NotLoaded(missing ? Refusal::kMissing : Refusal::kFailed, error);
  }
  if (!before->IsPlainFile()) return NotLoaded(Refusal::kLink, kLinkRefusedError);
  HANDLE raw = nullptr;
  IO_STATUS_BLOCK io{};
  const NTSTATUS status = nt::CreateFile(&raw, FILE_GENERIC_READ, folder, name, nullptr, 0, FILE_SHARE_READ,
                                         FILE_OPEN, kLibraryFileOptions, &io);
  if (!NT_SUCCESS(status)) {
    const DWORD error = nt::ToWin32Error(status);
    const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return NotLoaded(missing ? Refusal::kMissing : Refusal::kFailed, error);
  }
  ScopedKernelHandle file(raw);
  if (!KindOfHandle(file.Get())) return NotLoaded(Refusal::kFailed, ::GetLastError());
  if (!IsPlainFileByHandleAndName(file.Get(), path)) {
    return NotLoaded(Refusal::kLink, kLinkRefusedError);
  }
  // The check reads the file through the handle (a signature, a digest).
  file = WithItsDataIn(std::move(file), folder, name, FILE_GENERIC_READ, FILE_SHARE_READ, kLibraryFileOptions);
  if (!file) return NotLoaded(Refusal::kFailed, ::GetLastError());
  held = std::move(file);
  return {nullptr, Refusal::kNone, 0};
}

}  // namespace

const char* LibraryRefusalName(Refusal why) {
  switch (why) {
    case Refusal::kNone:
      return "loaded";
    case Refusal::kMissing:
      return "missing";
    case Refusal::kLink:
      return "a link on the way";
    case Refusal::kFailed:
      return "not held";
    case Refusal::kRefused:
      return "refused by its check";
    case Refusal::kNotLoaded:
      return "not loaded";
    case Refusal::kFound:
    case Refusal::kNoAccessLists:
    case Refusal::kUntrusted:
      return "not held";
  }
  return "unknown";
}

HeldFileCheck IsTheFile(FileIdentity expected) {
  return [expected](HANDLE file) { return expected.IsKnown() && IdentityOfFile(file) == expected; };
}

HeldLibraryLoad LoadHeldLibrary(const std::wstring& path, const HeldFileCheck& check) {
  const std::wstring root = VolumeRootOf(path);
  const size_t last = path.find_last_of(L"\\/");
  if (root.empty() || last == std::wstring::npos || last < 2 ||
      !IsPlainName(std::wstring_view(path).substr(last + 1))) {
    return NotLoaded(Refusal::kFailed, ERROR_BAD_PATHNAME);
  }
  FolderCreation how;
  how.create = false;
  how.quiet = true;
  // Every folder from the root down stays held until the load has ended.
  const Folder folder = HoldFolder(root, last == 2 ? root : path.substr(0, last), how);
  if (!folder) {
    const DWORD error = ::GetLastError();
    return NotLoaded(LibraryRefusalOf(folder.refusal()), error);
  }
  ScopedKernelHandle file;
  if (HeldLibraryLoad held = HoldLibraryFile(folder.Get(), std::wstring_view(path).substr(last + 1), path, file);
      held.refusal != Refusal::kNone) {
    return held;
  }
  if (!check || !check(file.Get())) return NotLoaded(Refusal::kRefused, ERROR_ACCESS_DENIED);
  // By the same path, every folder of which is held: the name leads to the
  // file checked, which nobody can change while it is held.
  const HMODULE module = LoadLibraryImportingFromSystemFolder(path);
  if (module == nullptr) return NotLoaded(Refusal::kNotLoaded, ::GetLastError());
  return {module, Refusal::kNone, 0};
}

}  // namespace base
