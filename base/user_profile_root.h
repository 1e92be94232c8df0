// The user's own folders as the elevated installer may take them. The
// temporary folder (TEMP, TMP), the application data folders and the Start
// menu come from the user's environment and registry (HKCU's shell folders),
// which the user writes: they can name another user's folder, a system
// folder, or a folder with a junction on the way. Only the profile folder of
// the process's token comes from the machine's own list, which only the
// system writes. A user's root is taken only at or below it, and a folder
// there is held from the profile folder down, every element a real folder.
#pragma once

#include <windows.h>
#include <shtypes.h>

#include <string>

#include "base/held_folder.h"

namespace base {

// The profile folder of the process token's user, as the machine's profile
// list names it (its system variables expanded from the system's own values,
// never from the environment), in its long form and without a trailing
// separator; empty when the list has none.
std::wstring TokenProfileFolder();

// `path` in the form the rest of the installer compares: its long form
// (short names resolved through the folders that exist), without a trailing
// separator. Empty, with one line of the product log, when it is no plain
// path at or below TokenProfileFolder(): another drive or folder, a "." or
// ".." element (or a name Windows trims to one), a UNC or "\\?\" path, a
// forward slash, a stream name. It looks at names only: a link on the way is
// for HoldUserFolder to refuse.
std::wstring UserRootAnchor(const std::wstring& path);

// The known folder `id` of the process token's user (SHGetKnownFolderPath
// with the token, not made when missing) as UserRootAnchor accepts it; empty
// when the shell cannot tell or the folder is not the user's own.
std::wstring TokenKnownFolder(REFKNOWNFOLDERID id);

// Holds `path` from TokenProfileFolder() down (see HoldFolder: every element
// below the profile folder a real folder, made as `how` says). A path that
// UserRootAnchor does not accept is refused as HoldFolder refuses a path
// outside its root. The held folder's path() is the anchored long form.
HeldFolder HoldUserFolder(const std::wstring& path, const FolderCreation& how = {});

}  // namespace base
