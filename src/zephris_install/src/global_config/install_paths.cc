#include "src/zephris_install/src/global_config/install_paths.h"

#include <windows.h>

#include <shlobj.h>

#include <fmt/xchar.h>

#include "base/disk_drive_map.h"
#include "base/folder_chain_trust.h"
#include "base/folder.h"
#include "base/product_log.h"
#include "base/system_folders.h"
#include "base/system_probe.h"
#include "base/text_conversion.h"
#include "src/zephris_install/src/global_config/global_config.h"

namespace {

constexpr uint64_t kMinSsdFreeGib = 20;
constexpr wchar_t kMakerName[] = L"Orvalis";
constexpr wchar_t kProductName[] = L"Quillorane";
constexpr wchar_t kDataFolderName[] = L"QuilloraneData";

std::wstring SystemProgramFiles() { return base::GetFolderPath(CSIDL_PROGRAM_FILES).value_or(L"C:\\Program Files"); }

bool SamePath(const std::wstring& left, const std::wstring& right) {
  return ::CompareStringOrdinal(left.c_str(), static_cast<int>(left.size()), right.c_str(),
                                static_cast<int>(right.size()), TRUE) == CSTR_EQUAL;
}

// The install folder is made admin-only, but a folder's list keeps it only
// while the folders above it stay (base/folder_chain_trust.h), and on a
// drive's root any user may make "Program Files" or the maker's folder
// before the installer does. Once the installer has ended, whoever may rename
// a folder above it can put a folder of theirs in its place: the uninstall
// entry, the URL protocol and the links would run their programs, some of
// them as an administrator. Where a folder above would not keep it in place,
// the install folder goes where a drive that cannot be used sends it: the
// system's Program Files, where only administrators make folders. The
// folders the installer makes on the way get Program Files' list. A second
// drive's "Program Files" made by an elevated program, or by an earlier
// install, lets every user delete it only through what its drive's root
// hands down: such a folder keeps the drive. The walk that makes the install
// folder for the component setups gives it that list as its own, without
// the rights to move it, and makes an earlier install's product folder there
// anew (base/path_manager.h TakeOverInstallFolder); where that walk cannot,
// the install goes to the system's Program Files after all.
//
// The data folder is not judged: nothing runs from it once the installer has
// ended, and while it runs, its archive folder is held from the drive's root
// down and taken over whoever made it. Moving it would leave the product's
// data of earlier installs behind.
//
// Only the installer's own choice is judged here. A folder the user picks in
// the window, or names on the command line for the archives, is theirs and
// stays as they chose it: the window makes only the missing part of it with
// Program Files' list, and an archive folder named on the command line is
// made admin-only new or not used at all.
void KeepInstallFolderInPlace(GlobalConfig& config) {
  const std::wstring system_install_dir = fmt::format(L"{}\\{}\\{}", SystemProgramFiles(), kMakerName, kProductName);
  if (SamePath(config.install_dir, system_install_dir)) return;
  if (const base::UntrustedParent unsafe = base::FirstUntrustedParent(config.install_dir)) {
    PRODUCT_LOG("install folder {} not used, {} would not keep it: {}; {} instead",
                base::WideToUtf8(config.install_dir), base::WideToUtf8(unsafe.folder), unsafe.why,
                base::WideToUtf8(system_install_dir));
    config.install_dir = system_install_dir;
    config.install_drive = 0;
  }
}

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
  config.install_dir = fmt::format(L"{}:\\Program Files\\{}\\{}", install_letter, kMakerName, kProductName);
  config.data_dir = fmt::format(L"{}:\\{}", facts.largest_letter, kDataFolderName);
  config.component_dir = config.data_dir + L"\\Component";
  KeepInstallFolderInPlace(config);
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
