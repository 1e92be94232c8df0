#include "base/volume_access_lists.h"

namespace base {

bool KeepsAccessLists(HANDLE on_volume) {
  if (on_volume == nullptr || on_volume == INVALID_HANDLE_VALUE) return false;
  DWORD flags = 0;
  if (!::GetVolumeInformationByHandleW(on_volume, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)) return false;
  return (flags & FILE_PERSISTENT_ACLS) != 0;
}

}  // namespace base
