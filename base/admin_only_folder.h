// Folders the elevated installer runs or loads code from. Only administrators
// and the system may write there, so that no other user can swap a program
// or drop a library beside it between its writing and its use.
#pragma once

#include <windows.h>

#include <string>

#include "base/scoped_handle.h"

namespace base {

// That access list, as security descriptor text: administrators own the
// folder, they and the system write, users may only read and run what is in
// it. Protected, so nothing of the parent's list leaks in.
extern const wchar_t kAdminOnlyFolderSddl[];

// Makes the folder `path` (its parent must exist) with that owner and access
// list, or gives a folder found there that owner and list again, whoever made
// it. What the folder holds already keeps its own lists. A junction, symbolic
// link or file at `path` is refused, and so is a folder whose owner or list
// cannot be set.
//
// Returns the folder held open without delete sharing: while the handle
// lives, nobody can rename the folder away and put another in its place. An
// empty handle (one line of the product log, the reason in GetLastError) when
// the folder cannot be made safe.
ScopedKernelHandle MakeAdminOnlyFolder(const std::wstring& path);

// The same with the owner and access list of `sddl` (security descriptor
// text that names an owner) in place of the admin-only ones.
ScopedKernelHandle MakeFolderWithOwnList(const std::wstring& path, const wchar_t* sddl);

// The same, for a folder the installer takes over wherever it is found: a
// folder found there that others could change (OthersCouldChange) may hold
// what they left for the elevated installer to run or load. It is taken
// over only when it holds nothing but folders, each taken over the same way;
// a file or link anywhere in it refuses it (ERROR_DIR_NOT_EMPTY), and
// nothing in it is removed. Refused, the folder and every folder in it that
// was taken over get back the list (and, where it can be set, the owner)
// they had: the tree stays its maker's.
// Taken over, it is not used in place: a handle opened on it before keeps
// the rights it was opened with, the right to change its list included. It
// is renamed away beside itself and replaced by a folder made with the list
// from its creation on, holding the same folders made anew; the renamed one
// is removed. One that cannot be renamed away (a handle without delete
// sharing) is refused, as a file in it refuses it.
ScopedKernelHandle TakeOverFolder(const std::wstring& path, const wchar_t* sddl);

// Whether anybody but the system, administrators, the system's installer
// service and `token_owner` owns the folder of the owner and list in
// `descriptor` (none: not read), or may write into it, delete it or change
// its list. `token_owner` is the owner this process's token gives what it
// makes: elevated through UAC, administrators. Not the account the process
// runs as: elevated, that is also every unelevated program's of the same
// user. `shown_owner` (or null) is trusted as well: on a file system that
// keeps no owner of its own, the account it shows as every folder's owner.
bool OthersCouldChange(PSECURITY_DESCRIPTOR descriptor, PSID token_owner, PSID shown_owner);

}  // namespace base
