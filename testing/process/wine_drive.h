// A drive letter of the test's own Wine prefix mapped to a folder of the
// host, as Wine's mount manager keeps its drives: a drive the product finds
// as it finds any fixed drive, for the case's time.
#pragma once

#include <windows.h>

#include <winioctl.h>

#include <cstring>
#include <string>

#include "base/scoped_handle.h"

namespace testing_process {

// A drive of this prefix as Wine's mount manager keeps it (the request of
// its drive settings): its drive list, not the prefix's dosdevices folder,
// is what GetLogicalDrives reports once the prefix runs. The layout is Wine
// 8's; an empty `unix_folder` takes the drive away.
struct WineUnixDrive {
  ULONG size;
  ULONG type;
  ULONG fs_type;
  DWORD serial;
  ULONGLONG unix_dev;
  WCHAR letter;
  USHORT mount_point_offset;
  USHORT device_offset;
  USHORT label_offset;
};
constexpr DWORD kDefineUnixDrive = CTL_CODE('m', 32, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS);

inline std::string MapWineDrive(wchar_t letter, const std::string& unix_folder) {
  std::string request(sizeof(WineUnixDrive), '\0');
  WineUnixDrive drive{};
  drive.letter = letter;
  drive.type = unix_folder.empty() ? DRIVE_NO_ROOT_DIR : DRIVE_FIXED;
  if (!unix_folder.empty()) {
    drive.mount_point_offset = static_cast<USHORT>(request.size());
    request.append(unix_folder).push_back('\0');
  }
  drive.size = static_cast<ULONG>(request.size());
  std::memcpy(request.data(), &drive, sizeof(drive));
  base::ScopedKernelHandle manager(::CreateFileW(L"\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                                 nullptr));
  if (!manager) return "no mount manager: " + std::to_string(::GetLastError());
  DWORD returned = 0;
  if (!::DeviceIoControl(manager.Get(), kDefineUnixDrive, request.data(), static_cast<DWORD>(request.size()),
                         nullptr, 0, &returned, nullptr)) {
    return "the mount manager refused the drive: " + std::to_string(::GetLastError());
  }
  return "";
}

// The drive `letter` mapped to the host folder `unix_folder` while the
// object lives; mapped() false (and failure() the reason) when it is not.
class MappedWineDrive {
 public:
  MappedWineDrive(wchar_t letter, const std::string& unix_folder)
      : letter_(letter), failure_(MapWineDrive(letter, unix_folder)) {}
  ~MappedWineDrive() {
    if (mapped()) (void)MapWineDrive(letter_, "");
  }
  MappedWineDrive(const MappedWineDrive&) = delete;
  MappedWineDrive& operator=(const MappedWineDrive&) = delete;

  bool mapped() const { return failure_.empty(); }
  const std::string& failure() const { return failure_; }

 private:
  wchar_t letter_;
  std::string failure_;
};

}  // namespace testing_process
