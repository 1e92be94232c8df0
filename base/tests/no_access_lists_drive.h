// The test rig's drive that keeps no access lists, as a USB stick's FAT32
// or exFAT keeps none (tools/wine-prefix.sh). Its folder is shared by every
// case of a prefix: a case works in a folder of its own there.
#pragma once

namespace base::testing {

inline constexpr wchar_t kNoAccessListsDrive[] = L"N:\\";

}  // namespace base::testing
