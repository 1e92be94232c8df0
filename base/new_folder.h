// A folder the elevated installer makes for itself. Made by one call and
// held by the handle that made it, it has its access list from the first
// moment it exists and nobody else has a handle opened on it before: no
// handle a user opened earlier keeps rights the list would deny them, and no
// second look up of its name can reach anything else.
// Private to base/: the rest of the installer reaches a folder through
// base/folder.h and its files through base/held_file.h.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/folder.h"
#include "base/link_refusal.h"
#include "base/plain_name.h"
#include "base/scoped_handle.h"

namespace base {

// What a folder made or held here may be used for through its handle: walked
// and listed, its list read and set, and further folders made or opened
// relative to it.
inline constexpr DWORD kNewFolderAccess = READ_CONTROL | WRITE_DAC | WRITE_OWNER | FILE_READ_ATTRIBUTES |
                                          FILE_TRAVERSE | FILE_LIST_DIRECTORY | SYNCHRONIZE;

// kAdminOnlyFolderSddl, the list of an admin-only folder, is base/folder.h's.

// Makes the folder `name` (one plain name, base/plain_name.h) in the folder held
// by `parent`, with the owner and access list of `sddl` (security descriptor
// text; null: what the parent hands down). The folder must not exist: one
// found there, or a link of that name, is refused (ERROR_ALREADY_EXISTS) and
// left as it is. Returns it held without delete sharing, so that nobody can
// rename it away while the handle lives; empty (one line of the product log,
// the reason in GetLastError) when it was not made. A folder with a list of
// its own is not made on a volume that keeps no access lists
// (kNoAccessListsError, base/volume_access_lists.h).
ScopedKernelHandle CreateFolderHeld(HANDLE parent, std::wstring_view name, const wchar_t* sddl);

// The same in the folder `parent` names, which must be a plain folder: a
// link or a file there is refused (kLinkRefusedError). It is held for the
// call's time only.
ScopedKernelHandle CreateFolderHeld(const std::wstring& parent, std::wstring_view name, const wchar_t* sddl);

// Makes a folder of a name nobody can have taken before (`prefix` and a
// GUID) in the folder held by `parent`, with the owner and list of `sddl`,
// opened with `access` and without sharing, and gone once its handle is
// closed: a folder to ask the file system a question of, beside the one the
// answer is for. Empty when it could not be made (not logged: the caller
// decides what an unasked question means).
ScopedKernelHandle CreateProbeFolder(HANDLE parent, std::wstring_view prefix, const wchar_t* sddl, DWORD access);

// Opens the existing folder `name` of the folder held by `parent` with
// kNewFolderAccess and without delete sharing. A link or a file of that name
// is refused (kLinkRefusedError), never followed (a reparse point that is no
// link, base/reparse_tag.h, is the folder it is); a missing one is
// ERROR_FILE_NOT_FOUND. `path` is its full path, asked as well: Wine opens a
// link's target in spite of being told not to, but shows the link by name.
ScopedKernelHandle OpenFolderIn(HANDLE parent, std::wstring_view name, const std::wstring& path,
                                DWORD access = kNewFolderAccess);

// Opens the existing plain folder `path` (a full path) the same way: a link
// or a file there is refused (kLinkRefusedError), never followed.
ScopedKernelHandle OpenFolderAt(const std::wstring& path, DWORD access = kNewFolderAccess);

// Folders below a held folder, each by its path relative to that folder,
// with the handle it was made or opened with (empty when it was not).
using FoldersBelow = std::vector<std::pair<std::wstring, ScopedKernelHandle>>;

// Where the folder `relative` (below the folder held by `top`) is reached
// relative to a handle: its last name, and the handle of the folder that
// holds it, which is `top` for a name alone, else the one of `below` named
// by the rest of `relative` (listed before it), and null when that one is
// not there or was not held: what it holds is then left alone.
struct HolderAndName {
  HANDLE holder;
  std::wstring_view name;
};
HolderAndName HolderIn(HANDLE top, const FoldersBelow& below, std::wstring_view relative);

}  // namespace base
