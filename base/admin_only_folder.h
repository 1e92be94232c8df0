// Folders the elevated installer runs or loads code from. Only administrators
// and the system may write there, so that no other user can swap a program
// or drop a library beside it between its writing and its use.
// Private to base/: the rest of the installer reaches a folder through
// base/folder.h and its files through base/held_file.h.
#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/folder.h"
#include "base/new_folder.h"
#include "base/scoped_handle.h"

namespace base {

// That access list is kAdminOnlyFolderSddl (base/new_folder.h).

// Makes the folder `path` with that owner and access list from its creation
// on, in one step with the handle that holds it. Its parent must exist and be
// a plain folder. A junction, symbolic link or file at `path` is refused.
//
// A folder found at `path` is never used as found: whoever made it may still
// hold a handle opened on it before, and access is checked when a handle is
// opened, so such a handle keeps the right to change the list whatever list
// the folder is given. Only the very folder this process made there, or took
// over, in this run (base/own_folders.h) is held as it is, its list set anew
// when another one is asked for: nobody's handle predates that list, and
// this process's other threads may be using it. One that holds nothing but folders is renamed away
// beside itself (and removed) and made anew, each folder it held made anew
// in it the same way. One that holds a file, a link or a name paths cannot
// reach is kept, with the owner and list given again, only when nobody but
// administrators and the system could have changed it (OthersCouldChange);
// else it is refused (ERROR_DIR_NOT_EMPTY) with its own list, and nothing in
// it is removed. One that cannot be renamed away (a handle open on it without
// delete sharing) is refused as well.
//
// On a volume that keeps no access lists (FAT32, exFAT) no folder is made or
// taken over: refused with kNoAccessListsError (base/volume_access_lists.h).
//
// Returns the folder held open without delete sharing: while the handle
// lives, nobody can rename the folder away and put another in its place. An
// empty handle (one line of the product log, the reason in GetLastError) when
// the folder cannot be made safe.
ScopedKernelHandle MakeAdminOnlyFolder(const std::wstring& path);

// The same for a folder whose content the installer writes anew every time it
// uses it: one found there that others could change is replaced whole, what
// it held removed with it, rather than refused.
ScopedKernelHandle MakeAdminOnlyWorkFolder(const std::wstring& path);

// The same as MakeAdminOnlyFolder with the owner and access list of `sddl`
// (security descriptor text that names an owner) in place of the admin-only
// ones.
ScopedKernelHandle MakeFolderWithOwnList(const std::wstring& path, const wchar_t* sddl);

// The same, for a folder the installer takes over wherever it is found: the
// product's folder, which a user may have made before the first install.
ScopedKernelHandle TakeOverFolder(const std::wstring& path, const wchar_t* sddl);

// For a folder that a caller's untrusted word names (a path on the command
// line): the folder `path` in the folder held by `parent`, made admin-only
// from its creation on. What stands there already is never taken over: a
// folder of somebody's, the system's own included, keeps its owner, list,
// name and content. Only two found there are held as they are: the one this
// process made there in this run, and one that already has the admin-only
// owner and list (made so by an earlier run; nothing of it changes). Any
// other found is refused with ERROR_ALREADY_EXISTS, anything but a folder
// with kLinkRefusedError (base/link_refusal.h), and any on a volume that keeps no access lists with
// kNoAccessListsError.
ScopedKernelHandle MakeNewAdminOnlyFolderIn(HANDLE parent, const std::wstring& path);

// What becomes of a folder found where one is made that holds more than
// folders and that others could change.
enum class FoundFiles {
  kKeptOnlyWhenNobodyElseCouldChangeThem,  // else refused, as MakeAdminOnlyFolder
  kReplaced,                               // as MakeAdminOnlyWorkFolder
  // Made anew, what it held renamed away and removed, when nothing but what
  // its list inherits lets others change it and its owner is trusted
  // (OthersHoldRightsOnlyByInheritance, base/folder_chain_trust.h): the
  // product's folder an earlier install made on a second drive, whose root
  // hands every user the right to change what is made below it. Whatever
  // any user may have put there while it stood open goes with it; the
  // install then writes it anew. Else refused, as the first.
  kMadeAnewWhenOthersOnlyInherit,
};

// The same, for the folder `path` in the folder held by `parent` (`path` is
// its full path, for the look into a folder found there and the log).
ScopedKernelHandle OwnFolderIn(HANDLE parent, const std::wstring& path, const wchar_t* sddl, FoundFiles found_files);

// FilesToHandOver: base/folder.h.

// MakeAdminOnlyFolder for a folder of files that are checked before every use
// (the downloaded archives), in the folder held by `parent` (`path` is its
// full path): one found there that others could change and that holds more
// than folders is taken over instead of refused. A folder made admin-only
// from its creation on takes its place, the one found is renamed away beside
// it, and of what that one held only the files `hand_over` names and finds
// verified move into the new one, each given the admin-only owner and list
// as it moves, while still held (a file keeps its list when moved). Anything
// else, folders, links, files of several names and files a handle may still
// write included, stays in the one renamed away, which is then removed as
// far as it can be (DeleteRenamedAsideTree, base/delete_tree.h; what cannot,
// such as a file held open by somebody, stays there, logged, until
// RemoveRenamedAsideIn removes it in a later run). A handle opened on a
// moved file before, that may change its list but not write it, keeps that
// right: such files are checked again before every use. Found otherwise, a
// folder is judged as MakeAdminOnlyFolder judges it.
ScopedKernelHandle TakeOverAdminOnlyFolderIn(HANDLE parent, const std::wstring& path,
                                             const FilesToHandOver& hand_over);

// For a folder the installer may not take over (one a caller's word names
// that somebody made): copies into the held admin-only folder `into` each
// file `files` names that, in the folder held by `from` (`from_path` is its
// full path, held from its drive on), is the plain file of that one name,
// held shared for reading only (a handle that may write it keeps it from
// being held at all) and verified through that hold; the copy is read
// through the very handle verified. Nothing of the folder found or of what
// it holds changes: neither owner, list, name nor content. A name in `into`
// is freed for the copy (FreeNameIn) only once there is one to put there,
// and the copy, made new there, is removed when it cannot be written whole.
// The files are looked for in `from` itself (`files.folder` is not read).
// Returns the names copied.
std::vector<std::wstring> CopyVerifiedFilesInto(HANDLE from, const std::wstring& from_path, const Folder& into,
                                               const FilesToHandOver& files);

// RemoveRenamedAsideIn: base/folder.h.

// Whether anybody but the system, administrators, the system's installer
// service and `token_owner` owns the folder of the owner and list in
// `descriptor` (none: not read), or may write into it, delete it or change
// its list. `token_owner` is the owner this process's token gives what it
// makes: elevated through UAC, administrators. Not the account the process
// runs as: elevated, that is also every unelevated program's of the same
// user. `shown_owner` (or null) is trusted as well: on a file system that
// keeps no owner of its own, the account it shows as every folder's owner.
bool OthersCouldChange(PSECURITY_DESCRIPTOR descriptor, PSID token_owner, PSID shown_owner);

// The accounts OthersCouldChange trusts: the system, administrators, the
// system's installer service, `token_owner` and `shown_owner` (either null).
bool IsTrustedAccount(PSID sid, PSID token_owner, PSID shown_owner);

// The owner this process's token gives what it makes (elevated through UAC,
// administrators); null when unread.
PSID TokenDefaultOwner();

// The account the file system of the folder held by `parent` shows as every
// folder's owner and writer when it keeps no owner of its own (Wine's shows
// the account this process runs as); null where the owner given is kept, as
// on Windows. Asked by making a folder in `parent` for the question, gone
// when asked.
PSID OwnerShownForAllIn(HANDLE parent);

}  // namespace base
