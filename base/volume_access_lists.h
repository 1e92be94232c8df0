// Whether a volume keeps the access list a file or folder is given. FAT32
// and exFAT (a USB stick, a memory card) keep none: a list set on a folder
// there is accepted and then forgotten, and every user may write, rename and
// replace whatever the folder holds. A folder the elevated installer makes
// admin-only, or gives Program Files' list, to write or run code from is
// safe only on a volume that keeps it.
#pragma once

#include <windows.h>

namespace base {

// The error a folder is refused with when the volume it would stand on keeps
// no access lists: ERROR_FILE_SYSTEM_LIMITATION, which mingw-w64's headers
// lack.
inline constexpr DWORD kNoAccessListsError = 665;

// Whether the volume of the file or folder held by `on_volume` keeps access
// lists (FILE_PERSISTENT_ACLS), asked of the volume through the handle: a
// path would be looked up again, and a mount point may put another volume
// below a drive letter. False when the volume cannot be asked.
bool KeepsAccessLists(HANDLE on_volume);

}  // namespace base
