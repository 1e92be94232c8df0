// The user's own folders as the elevated installer may take them. The
// temporary folder (TEMP, TMP), the application data folders, the Desktop and
// the Start menu come from the user's environment and registry (HKCU's shell
// folders), which the user writes: they can name another user's folder, a
// folder others may write in, or a folder with a junction on the way. Only the
// profile folder of the process's token comes from the machine's own list,
// which only the system writes. A folder at or below it is held from the
// profile folder down, every element a real folder.
//
// Managed machines often keep these folders elsewhere: redirected to a share
// or another drive, TEMP on a drive of its own. Such a folder is taken when
// nobody but the user, the system and administrators could move any folder
// from its drive's or share's root down to it away, nor change the folder
// itself (ChainTrust::kUser, base/folder_chain_trust.h): it is then as much
// the user's own as one in their profile. It is held from that root down,
// each element judged as it is found or made.
#pragma once

#include <windows.h>
#include <shtypes.h>

#include <string>

#include "base/folder.h"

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

// A folder the user names, as the installer takes it.
struct TakenUserFolder {
  std::wstring folder;   // in the form compared (see UserRootAnchor); empty: none
  std::wstring refused;  // the folder named, when it was not taken (`folder` is then a stand-in, or none)
  Refusal why = Refusal::kNone;  // why `refused` was not taken
};

// Why a folder was not taken, in the words of the product log.
const char* RefusalText(Refusal why);

// `path` taken as a folder of the user's: at or below their profile folder
// (as UserRootAnchor takes it), or elsewhere, a plain path on a drive letter
// or a share ("\\server\share\..."), when every folder from its root down
// that stands there is a real folder that nobody but the user, the system and
// administrators could move away, and the folder itself, when it stands,
// one that nobody else may write in. Folders still missing are judged when
// they are made. Nothing is made here, and nothing is logged.
TakenUserFolder TakeUserFolder(const std::wstring& path);

// The user's temporary folder (GetTempPath) as TakeUserFolder takes it. One
// not taken gives way to the profile's own default one
// (<profile>\AppData\Local\Temp), as Windows makes it for every profile:
// the nearest folder of the user's that others cannot reach into. None when
// the system names none (GetTempPath fails).
TakenUserFolder TakeUserTempFolder();

// The known folder `id` of the process token's user (SHGetKnownFolderPath
// with the token, not made when missing) as TakeUserFolder takes it. One not
// taken is named in one line of the product log, the first time in a process
// that it is asked for (every telemetry event asks again); the application data
// folders (roaming and local) then give way to their default places in the
// profile, any other folder to none (empty): a link put on a Desktop or in a
// Start menu the shell does not show is of no use.
std::wstring TokenKnownFolder(REFKNOWNFOLDERID id);

// Holds `path`, a folder of the user's, made as `how` says: at or below the
// profile folder from the profile folder down (see HoldFolder: every element
// below it a real folder), elsewhere from its drive's or share's root down,
// each element judged as TakeUserFolder judges it (Refusal::kUntrusted
// when one fails). A path that is no plain path on a drive letter or a share
// is refused as HoldFolder refuses a path outside its root. The held
// folder's path() is in the form compared.
Folder HoldUserFolder(const std::wstring& path, const FolderCreation& how = {});

}  // namespace base
