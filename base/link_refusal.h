// What the base library's refusal of a link leaves in GetLastError. Its
// holds and walks never follow a junction or a symbolic link, nor open one
// as what it leads to, and a link shows as an entry of the other kind than
// asked for (a folder where a file was to be, or the reverse), which is
// refused the same way.
#pragma once

#include <windows.h>

namespace base {

// The one error of every such refusal; callers that tell a link from other
// failures test for it. ERROR_DIRECTORY, which every refusal of a folder has
// carried into the install's failure details.
inline constexpr DWORD kLinkRefusedError = ERROR_DIRECTORY;

}  // namespace base
