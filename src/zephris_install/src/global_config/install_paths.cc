#include "src/zephris_install/src/global_config/install_paths.h"

#include <fmt/xchar.h>

#include "base/disk_drive_map.h"
#include "base/system_probe.h"
#include "src/zephris_install/src/global_config/global_config.h"

namespace {

constexpr uint64_t kMinSsdFreeGib = 20;

}  // namespace

// The drives come from NTFS and ReFS volumes alone, which keep access lists:
// the install and data folders made there get lists that hold. A folder the
// registry names elsewhere is refused where it would be given one.
void ApplyInstallDrives(GlobalConfig& config, const InstallDriveFacts& facts) {
  wchar_t install_letter = facts.largest_letter;
  if (facts.ssd_found && facts.ssd_free_gib > kMinSsdFreeGib) {
    install_letter = facts.ssd_letter;
    config.install_drive = facts.ssd_letter;
  }
  config.install_dir = fmt::format(L"{}:\\Program Files\\{}\\{}", install_letter, L"Orvalis", L"Quillorane");
  config.data_dir = fmt::format(L"{}:\\{}", facts.largest_letter, L"QuilloraneData");
  config.component_dir = config.data_dir + L"\\Component";
}

void InitInstallPaths(GlobalConfig& config, base::DeviceIo& io) {
  base::DiskDriveMap drives = base::EnumFixedDrives(io);
  const base::SsdInstallDrive ssd = base::ChooseSsdInstallDrive(drives, /*filter=*/true, io);
  for (const wchar_t letter : drives.ssd_letters) {
    if (!base::IsUsbVolume(letter, io) && base::IsNtfsOrRefsVolume(letter)) {
      config.candidate_install_drives.push_back(letter);
    }
  }
  const base::LargestFixedDrive largest = base::ChooseLargestFixedDrive(io);
  ApplyInstallDrives(config, {ssd.found, ssd.letter, ssd.free_gib, largest.letter});
}
