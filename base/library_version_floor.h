// Libraries of the maker that the elevated installer takes from a file a
// user process can replace. The maker signed every build of them it ever
// shipped, those with flaws mended since among them: the signer's check
// passes an old build as well as the current one. Each is taken only at or
// above the oldest build this build accepts (cmake/QlLibraryFloors.cmake),
// read from the version resource of the very file held since its check.
#pragma once

#include <windows.h>

#include <string>

#include "base/file_version.h"

namespace base {

// "a.b.c.d", for the log.
std::string FileVersionText(const FileVersion& version);

// Why the library held open for reading as `file` may not be taken against
// `floor`: it states no file version, or one below the floor. Empty when it
// may. The file position is left as it was.
std::string LibraryVersionRefusal(HANDLE file, const FileVersion& floor);

}  // namespace base
