#include "base/file_identity.h"

namespace base {

FileIdentity IdentityOfFile(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info;
  if (file == nullptr || file == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(file, &info)) return {};
  return {info.dwVolumeSerialNumber, (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

}  // namespace base
