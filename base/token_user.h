// Who this process runs as, from its own token: the environment and the
// user's registry could name anyone.
#pragma once

#include <string>

namespace base {

// The token user's SID as text ("S-1-5-21-..."); empty when it cannot be had.
std::wstring TokenUserSid();

}  // namespace base
