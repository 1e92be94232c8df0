#include "src/zephris_install/src/global_config/install_paths.h"

#include <windows.h>

#include <shlobj.h>

#include <fmt/xchar.h>

#include "base/disk_drive_map.h"
#include "base/folder_chain_trust.h"
#include "base/held_folder.h"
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

// The install folder and the archive folder below the data folder are made
// admin-only, but a folder's list keeps it only while the folders above it
// stay (base/folder_chain_trust.h), and on a drive's root any user may make
// "Program Files", the maker's folder or the data folder before the
// installer does. Where one of them would not keep the installer's folder in
// place, the folder goes where a drive that cannot be used sends it: the
// system's Program Files, where only administrators make folders, and the
// system drive's data folder. Whatever the chosen place, the folders the
// installer makes on the way get Program Files' list.
//
// Only the installer's own choice is judged here. A folder the user picks in
// the window, or names on the command line for the archives, is theirs and
// stays as they chose it: the window makes only the missing part of it with
// Program Files' list, and an archive folder named on the command line is
// made admin-only new or not used at all.
void KeepFoldersWhereTheyStay(GlobalConfig& config) {
  const std::wstring system_install_dir = fmt::format(L"{}\\{}\\{}", SystemProgramFiles(), kMakerName, kProductName);
  if (!SamePath(config.install_dir, system_install_dir)) {
    if (const base::UntrustedParent unsafe = base::FirstUntrustedParent(config.install_dir)) {
      PRODUCT_LOG("install folder {} not used, {} would not keep it: {}; {} instead",
                  base::WideToUtf8(config.install_dir), base::WideToUtf8(unsafe.folder), unsafe.why,
                  base::WideToUtf8(system_install_dir));
      config.install_dir = system_install_dir;
      config.install_drive = 0;
    }
  }
  const std::wstring system_root = base::VolumeRootOf(system_install_dir);
  const std::wstring system_data_dir = fmt::format(L"{}{}", system_root.empty() ? L"C:\\" : system_root, kDataFolderName);
  if (!SamePath(config.data_dir, system_data_dir)) {
    if (const base::UntrustedParent unsafe = base::FirstUntrustedParent(config.data_dir + L"\\Component")) {
      PRODUCT_LOG("data folder {} not used, {} would not keep its archive folder: {}; {} instead",
                  base::WideToUtf8(config.data_dir), base::WideToUtf8(unsafe.folder), unsafe.why,
                  base::WideToUtf8(system_data_dir));
      config.data_dir = system_data_dir;
    }
  }
  config.component_dir = config.data_dir + L"\\Component";
}

}  // namespace

void ApplyInstallDrives(GlobalConfig& config, const InstallDriveFacts& facts) {
  wchar_t install_letter = facts.largest_letter;
  if (facts.ssd_found && facts.ssd_free_gib > kMinSsdFreeGib) {
    install_letter = facts.ssd_letter;
    config.install_drive = facts.ssd_letter;
  }
  config.install_dir = fmt::format(L"{}:\\Program Files\\{}\\{}", install_letter, kMakerName, kProductName);
  config.data_dir = fmt::format(L"{}:\\{}", facts.largest_letter, kDataFolderName);
  KeepFoldersWhereTheyStay(config);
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
