// Which reparse points the elevated installer takes for links. Windows puts
// reparse points on entries that lead nowhere else: OneDrive's placeholders
// (a Desktop moved into OneDrive holds nothing else), files that Windows'
// own `compact /EXE` compressed, files of a deduplicated volume. Refusing
// every reparse point refused those folders and files as links. A link is
// still anything that names another entry, and anything whose tag this
// code does not know: a filter of somebody else's may redirect the open.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/scoped_handle.h"

namespace base {

// Whether an entry carrying the reparse tag `tag` is a link for the
// installer: a name surrogate (symbolic links, junctions and any other
// tag that says it names another entry), the execution alias, and every tag
// not known here. Only the tags of Microsoft's filters that keep the entry's
// data where it is are none: cloud placeholders in all their variants, WOF
// compression and deduplication.
bool IsLinkReparseTag(DWORD tag);

// Whether `tag` is one of the cloud placeholders' (no link, but its data is
// given by the sync provider of its folder, which may be any user's own
// process): such a file is walked, listed and removed as the file it is,
// but its data is never read (WithItsDataIn, WithItsDataAt).
bool IsCloudReparseTag(DWORD tag);

// An entry as the file system shows it itself: its attributes, and its
// reparse tag where they carry FILE_ATTRIBUTE_REPARSE_POINT. A reparse point
// whose tag could not be read has the tag 0, which no filter uses: a link.
struct EntryKind {
  DWORD attributes = 0;
  DWORD reparse_tag = 0;

  bool IsReparsePoint() const { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
  bool IsFolder() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
  bool IsLink() const { return IsReparsePoint() && IsLinkReparseTag(reparse_tag); }
  // A folder or file that is no link: the plain one it is to every walk.
  bool IsPlainFolder() const { return IsFolder() && !IsLink(); }
  // No device either: a name the installer writes or reads as a file is none.
  bool IsPlainFile() const { return !IsFolder() && !IsLink() && (attributes & FILE_ATTRIBUTE_DEVICE) == 0; }
};

// The entry `handle` holds, as its handle tells (FileAttributeTagInfo):
// opened as itself (FILE_FLAG_OPEN_REPARSE_POINT), its own attributes and
// tag. None when they cannot be read.
std::optional<EntryKind> KindOfHandle(HANDLE handle);

// An entry of a FindFirstFile listing, whose dwReserved0 holds the tag of a
// reparse point.
EntryKind KindOfFound(const WIN32_FIND_DATAW& found);

// What stands at `path` itself, never followed: its attributes as asked by
// name, and a reparse point's tag read through a handle that opens the entry
// itself and reads nothing of it. A check that has only a name lets no
// reparse point through on its attributes alone. The tag stays 0 (a link)
// when it cannot be read, or when the handle reached something else than
// what the name shows: Wine opens a link's target in spite of the flag. None
// when nothing answers at `path` (the reason in GetLastError).
std::optional<EntryKind> KindAt(const std::wstring& path);

// A file judged no link through `held`, a handle that opened it as itself
// (FILE_FLAG_OPEN_REPARSE_POINT), made ready for its data. A plain file is
// `held` as it is. A reparse point's data may lie with the filter of its tag
// (compressed or deduplicated), which a handle opened as itself passes by:
// `held` is closed and the same name opened again without the flag, and
// that handle is given only when it reaches the very file `held` reached
// (its volume and number). Empty when not, and for a cloud placeholder
// (ERROR_FILE_INVALID for both). Reopened with the rights and sharing `held`
// was opened with: `name` in the folder held by `folder`, with
// NtCreateFile's `options`;
ScopedKernelHandle WithItsDataIn(ScopedKernelHandle held, HANDLE folder, std::wstring_view name, ACCESS_MASK access,
                                 ULONG share, ULONG options);
// or the Win32 path `path`.
ScopedKernelHandle WithItsDataAt(ScopedKernelHandle held, const std::wstring& path, DWORD access, DWORD share);

}  // namespace base
