// Files the elevated installer creates or writes in folders the user owns
// (their application data, their temporary folder). Any element of such a
// path may be a junction or link the user put there, and the file itself may
// be a link or a second name of a file the user could not write: whatever the
// installer wrote by that name would land in the link's target.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "base/folder.h"
#include "base/link_refusal.h"
#include "base/plain_name.h"
#include "base/scoped_handle.h"

namespace base {

// Where the check of a file's folders starts: the token's profile folder
// when it holds `path` (base/user_profile_root.h: the user names every
// folder below it, their application data and temporary folders included),
// else the path's drive root; without a trailing separator but for "X:\";
// empty for a path on no drive letter.
std::wstring UserFileRoot(const std::wstring& path);

// Holds `folder`, a folder of the user's that a file of theirs lies in, made
// as `how` says: from UserFileRoot(folder) down when that is their profile
// folder; elsewhere (their temporary or application data folder on another
// drive or a share) from its drive's or share's root down, each element
// judged as a user's folder outside the profile is (base/user_profile_root.h):
// refused (Refusal::kUntrusted) where others could move one away or
// change the folder itself.
Folder HoldUserFileFolder(const std::wstring& folder, const FolderCreation& how);

// How a held file stays held (HoldFileIn).
enum class FileHold { kReadHold, kAppendHold, kUnchangedHold };

class HeldFile {
 public:
  HeldFile() = default;
  HeldFile(HeldFile&&) = default;
  HeldFile& operator=(HeldFile&&) = default;

  bool IsValid() const { return file_.IsValid(); }
  explicit operator bool() const { return IsValid(); }
  HANDLE Get() const { return file_.Get(); }
  // Why it was not held; kMissing: it is not there and was not to be made.
  Refusal refusal() const { return refusal_; }
  // Made by the call that held it.
  bool created() const { return created_; }
  uint64_t size() const { return size_; }
  // The handle, given to a caller that keeps the file held in a type of its
  // own; this one holds nothing any more.
  ScopedKernelHandle TakeHandle() { return std::move(file_); }

 private:
  friend HeldFile HoldFileIn(const Folder&, const PlainName&, bool, FileHold);

  ScopedKernelHandle file_;
  Refusal refusal_ = Refusal::kFailed;
  bool created_ = false;
  uint64_t size_ = 0;
};

// Whether a file opened by the name `path` as itself (with
// FILE_FLAG_OPEN_REPARSE_POINT) and held by `held` is a plain file: neither
// what the handle reached nor what the name shows when asked now is a
// folder or a link (a reparse point that is no link, base/reparse_tag.h, is
// the file it is). Asked by name as well: Wine opens a link's target in
// spite of the flag but shows the link itself by name.
bool IsPlainFileByHandleAndName(HANDLE held, const std::wstring& path);

// Opens the existing file `path` as itself, for `access` and sharing `share`,
// for a caller that checks it through the handle and then uses it by that
// path while it is held. Empty when it cannot be opened, or when its own
// name is a link, a junction or a folder (`why`, when given, then says
// Refusal::kLink, and GetLastError kLinkRefusedError; else kFailed): asked by
// name before the open, so that a link is not opened at all, and through the
// handle and by name once more after it (IsPlainFileByHandleAndName). A
// reparse point that is no link is given opened for its data (WithItsDataAt,
// base/reparse_tag.h). The folders above are the caller's to hold
// (base/folder.h).
ScopedKernelHandle OpenPlainFile(const std::wstring& path, DWORD access, DWORD share, Refusal* why = nullptr);

// `name`, read at run time, as the name of a file of the held `folder` that
// the calls below take: nothing, with one line of the product log and
// ERROR_BAD_PATHNAME, when it is no plain name (base/plain_name.h), which
// would reach another entry by its path than the one found in the folder.
std::optional<PlainName> PlainNameIn(const Folder& folder, std::wstring_view name);

// Holds the file `name` of the held `folder`, made when missing and `create`
// says so, and refused (one line of the product log) when the file is a
// link, a folder, or a file with another name besides this one. With `kReadHold` it
// stays open for reading without delete sharing: nobody can rename it away
// and put a link in its place while the caller writes it by its path, and
// whoever opens it by name sharing reading opens it as before. A name only
// checked and then handed to a writer that opens it again by path would
// prove nothing: the user could put another file at it in between. With
// `kAppendHold` the handle appends, and may rename or
// delete the file (base/nt_file.h): a writer that never uses the name again
// after this call, so others may share everything, renaming included.
// With `kUnchangedHold` it is open for reading and shared for reading only:
// while it is held nobody can write, rename or delete it, and a handle that
// may already write it (one opened before the folder became the installer's)
// makes the hold fail. For a file checked once and then used as checked.
// The file is found or made in the held folder's handle, not by its path. A
// reparse point that is no link (base/reparse_tag.h) is held opened for its
// data, as the same file.
HeldFile HoldFileIn(const Folder& folder, const PlainName& name, bool create,
                    FileHold hold = FileHold::kReadHold);

// Removes the file `name` (a plain name, base/plain_name.h) of the held
// `folder`, found in the folder's handle and deleted through its own handle,
// only when it is a plain file of that one name: a link stays (never anything
// it leads to), and so do a folder and a file with another name besides.
// False when nothing was removed.
bool RemoveFileIn(const Folder& folder, const PlainName& name);

// Frees the name `name` of the held `folder` for a new file: nothing there,
// or a plain file, or one name of a file with others, which goes as itself
// (the file stays under its other names, its bytes and attributes as they
// were). Found in the folder's handle and deleted through its own handle,
// never by its path. A link, a folder and a read-only file stay (false, the
// reason in GetLastError): the name is not free.
bool FreeNameIn(const Folder& folder, const PlainName& name);

// Makes the file `name` in the held `folder`, found or made in the folder's
// handle, never by its path: shared for reading only, and none found there
// (ERROR_FILE_EXISTS), a link of that name included. Empty when refused.
ScopedKernelHandle CreateNewFileIn(const Folder& folder, const PlainName& name, DWORD access);

// Makes a new file at `path` for `access`, in its folder held from
// UserFileRoot(path) on (never made here): a link at any folder on the way
// refuses it, and what stands at the file's name goes as FreeNameIn takes it
// or stays and refuses it. Nothing is looked up by the composed path after
// the folder is held. `held`, when given, gets the folder, for a caller that
// renames or removes the file later. Empty when refused (logged).
ScopedKernelHandle CreateNewUserFile(const std::wstring& path, DWORD access, Folder* held = nullptr);

// Marks the file held by `file` (opened with DELETE) to be deleted when its
// last handle closes: the very file held goes, never another one found by its
// name. False, the reason in GetLastError, when refused.
bool DeleteHeldFileOnClose(HANDLE file);

// Renames the file held by `file` (opened with DELETE) to `name` in the held
// `folder`, through the handle: the very file held moves, never another one
// found by its old name, and the new name is found in the folder's handle,
// never by its path. What stands at `name` is replaced only when `replace`
// says so. False, the reason in GetLastError, when refused.
bool RenameHeldFileIn(HANDLE file, const Folder& folder, const PlainName& name, bool replace);

// The whole content of a file held for reading (FileHold::kReadHold), read
// through its handle from the start: the bytes of the file that was checked,
// whatever its name leads to by now. Nothing when it holds more than
// `max_bytes` (no more than that is ever read into memory) or cannot be read.
std::optional<std::string> ReadHeldFile(const HeldFile& file, size_t max_bytes);

// A file with its folder, held from `root` on (see HoldFolder; the folder is
// made when missing).
struct HeldUserFile {
  Folder folder;
  HeldFile file;
  explicit operator bool() const { return file.IsValid(); }
};
HeldUserFile HoldUserFile(const std::wstring& root, const std::wstring& path, bool create,
                          FileHold hold = FileHold::kReadHold);

}  // namespace base
