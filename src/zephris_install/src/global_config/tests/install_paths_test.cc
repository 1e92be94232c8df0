#include "src/zephris_install/src/global_config/install_paths.h"

#include <windows.h>

#include <winioctl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/text_conversion.h"
#include "base/tests/access_lists.h"
#include "base/tests/fake_device_io.h"
#include "src/zephris_install/src/global_config/global_config.h"
#include "src/zephris_install/src/global_config/tests/log_capture.h"
#include "testing/process/wine_drive.h"

namespace {

GlobalConfig Config() { return GlobalConfig({L"QuilloraneInstaller.exe"}); }

TEST(InstallPathsTest, SolidStateVolumeNeedsMoreThan20GiB) {
  struct Case {
    const char* what;
    InstallDriveFacts facts;
    wchar_t install_drive;
    std::wstring install_dir;
    std::wstring data_dir;
  } cases[] = {
      {"fast and roomy", {true, L'E', 21, L'D'}, L'E', L"E:\\Program Files\\Orvalis\\Quillorane", L"D:\\QuilloraneData"},
      {"exactly 20 GiB", {true, L'E', 20, L'D'}, 0, L"D:\\Program Files\\Orvalis\\Quillorane", L"D:\\QuilloraneData"},
      {"no solid-state volume", {false, 0, 0, L'F'}, 0, L"F:\\Program Files\\Orvalis\\Quillorane",
       L"F:\\QuilloraneData"},
      {"nothing qualifies", {false, 0, 0, L'C'}, 0, L"C:\\Program Files\\Orvalis\\Quillorane", L"C:\\QuilloraneData"},
  };
  for (const Case& c : cases) {
    GlobalConfig config = Config();
    ApplyInstallDrives(config, c.facts);
    EXPECT_EQ(config.install_drive, c.install_drive) << c.what;
    EXPECT_EQ(config.install_dir, c.install_dir) << c.what;
    EXPECT_EQ(config.data_dir, c.data_dir) << c.what;
    EXPECT_EQ(config.component_dir, std::filesystem::path(c.data_dir + L"\\Component")) << c.what;
  }
}

// What the volumes and disks answer, by the test's choice: the letters in
// `internal` sit on a SATA bus, every other present drive on USB, and each
// letter in `solid_state` on a solid-state disk of its own.
void AnswerForDrives(base_testing::FakeDeviceIo& io, const std::wstring& internal, const std::wstring& solid_state) {
  const DWORD present = ::GetLogicalDrives();
  for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
    if ((present & (1u << (letter - L'A'))) == 0) continue;
    const bool usb = internal.find(letter) == std::wstring::npos;
    io.Add(std::wstring(L"\\\\?\\") + letter + L":").answers[IOCTL_STORAGE_QUERY_PROPERTY] =
        base_testing::Answer(base_testing::DescriptorWithBus(usb ? BusTypeUsb : BusTypeSata));
  }
  DWORD disk = 0;
  for (const wchar_t letter : solid_state) {
    STORAGE_DEVICE_NUMBER number{};
    number.DeviceType = FILE_DEVICE_DISK;
    number.DeviceNumber = disk;
    io.Add(std::wstring(L"\\\\.\\") + letter + L":").answers[IOCTL_STORAGE_GET_DEVICE_NUMBER] =
        base_testing::Answer(base_testing::BytesOf(number));
    io.Add(L"\\\\?\\PhysicalDrive" + std::to_wstring(disk)).responder =
        base_testing::DiskResponder({.trim = true, .seek_penalty = false, .rotation = 1});
    ++disk;
  }
}

uint64_t FreeGib(wchar_t letter) {
  ULARGE_INTEGER available{};
  const std::wstring root = std::wstring(1, letter) + L":\\";
  return ::GetDiskFreeSpaceExW(root.c_str(), &available, nullptr, nullptr) ? available.QuadPart >> 30 : 0;
}

// This machine's drives, with the bus and disk answers of a fixture: C:,
// which every Wine prefix has, and any other drive the prefix offers (each
// put on USB, so that none of them competes). The folders land where those
// facts send them.
TEST(InstallPathsTest, ThisMachinesDrives) {
  // A solid-state volume takes the install folder with more than 20 GiB free.
  const uint64_t free_gib = FreeGib(L'C');
  if (free_gib == 20 || free_gib == 21) GTEST_SKIP() << "C: is too close to the 20 GiB line to tell";
  const wchar_t roomy_c = free_gib > 20 ? L'C' : 0;

  struct Case {
    const char* what;
    std::wstring internal;
    std::wstring solid_state;
    wchar_t install_drive;
    std::vector<wchar_t> candidates;
  } cases[] = {
      {"C: is internal, on no solid-state disk", L"C", L"", 0, {}},
      {"C: is internal and solid-state", L"C", L"C", roomy_c, {L'C'}},
      // No drive qualifies at all: C: is the fallback of both folders.
      {"C: is solid-state but on USB", L"", L"C", 0, {}},
  };
  for (const Case& c : cases) {
    base_testing::FakeDeviceIo io;
    AnswerForDrives(io, c.internal, c.solid_state);
    GlobalConfig config = Config();
    InitInstallPaths(config, io);
    EXPECT_EQ(config.install_drive, c.install_drive) << c.what;
    EXPECT_EQ(config.install_dir, L"C:\\Program Files\\Orvalis\\Quillorane") << c.what;
    EXPECT_EQ(config.data_dir, L"C:\\QuilloraneData") << c.what;
    EXPECT_EQ(config.component_dir, std::filesystem::path(L"C:\\QuilloraneData\\Component")) << c.what;
    EXPECT_EQ(config.candidate_install_drives, c.candidates) << c.what;
  }
}

// A drive other than the system's, where any user may make the folders above
// the install folder before the installer does: one that would let others
// rename the installer's folder away sends it to the system drive, with one
// log line that says why. The data folder stays where it is: nothing runs
// from it once the installer has ended.
TEST(InstallPathsTest, AFolderAboveThatOthersCouldChangeSendsTheFolderToTheSystemDrive) {
  constexpr wchar_t kLetter = L'W';
  const std::string host = "/tmp/ql-install-drive-" + std::to_string(::GetCurrentProcessId());
  const std::filesystem::path root = L"Z:" + std::wstring(host.begin(), host.end());
  constexpr wchar_t kSystemInstall[] = L"C:\\Program Files\\Orvalis\\Quillorane";
  struct Case {
    const char* what;
    std::vector<const wchar_t*> folders;  // made on the drive, relative to its root
    const wchar_t* open;                  // one of them everybody may change, or null
    std::wstring install_dir;
    std::wstring data_dir;
    const char* log;  // a part of the one log line, or null for none
  } cases[] = {
      {"folders of the installer's kind", {L"Program Files\\Orvalis", L"QuilloraneData"}, nullptr,
       L"W:\\Program Files\\Orvalis\\Quillorane", L"W:\\QuilloraneData", nullptr},
      {"nothing made yet", {}, nullptr, L"W:\\Program Files\\Orvalis\\Quillorane", L"W:\\QuilloraneData", nullptr},
      {"Program Files open to everybody", {L"Program Files\\Orvalis"}, L"Program Files", kSystemInstall,
       L"W:\\QuilloraneData",
       "install folder W:\\Program Files\\Orvalis\\Quillorane not used, W:\\Program Files would not keep it: its list "
       "grants S-1-1-0"},
      {"the maker's folder open to everybody", {L"Program Files\\Orvalis"}, L"Program Files\\Orvalis", kSystemInstall,
       L"W:\\QuilloraneData", "W:\\Program Files\\Orvalis would not keep it: its list grants S-1-1-0"},
      // The install folder itself is the installer's to take over.
      {"the install folder itself open", {L"Program Files\\Orvalis\\Quillorane"}, L"Program Files\\Orvalis\\Quillorane",
       L"W:\\Program Files\\Orvalis\\Quillorane", L"W:\\QuilloraneData", nullptr},
      // A volume formatted elsewhere may leave its root open: the folders the
      // installer would make there first could be moved away.
      {"the drive's root open to everybody", {}, L"", kSystemInstall, L"W:\\QuilloraneData",
       "W:\\ would not keep it: its list grants S-1-1-0"},
      {"the data folder open to everybody", {L"QuilloraneData"}, L"QuilloraneData",
       L"W:\\Program Files\\Orvalis\\Quillorane", L"W:\\QuilloraneData", nullptr},
  };
  for (const Case& c : cases) {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    ASSERT_TRUE(std::filesystem::create_directories(root)) << c.what;
    for (const wchar_t* folder : c.folders) std::filesystem::create_directories(root / folder);
    if (c.open != nullptr) {
      ASSERT_TRUE(base::testing::OpenUp(*c.open == L'\0' ? root.wstring() : (root / c.open).wstring())) << c.what;
    }
    const testing_process::MappedWineDrive drive(kLetter, host);
    ASSERT_TRUE(drive.mapped()) << drive.failure();

    global_config_test::LogCapture log;
    GlobalConfig config = Config();
    ApplyInstallDrives(config, {true, kLetter, 100, kLetter});
    const std::string lines = log.Lines();
    EXPECT_EQ(config.install_dir, c.install_dir) << c.what;
    EXPECT_EQ(config.install_drive, c.install_dir == kSystemInstall ? 0 : kLetter) << c.what;
    EXPECT_EQ(config.data_dir, c.data_dir) << c.what;
    EXPECT_EQ(config.component_dir, c.data_dir + L"\\Component") << c.what;
    if (c.log == nullptr) {
      EXPECT_EQ(lines.find("not used"), std::string::npos) << c.what << ": " << lines;
    } else {
      EXPECT_NE(lines.find(c.log), std::string::npos) << c.what << ": " << lines;
      EXPECT_NE(lines.find("; " + base::WideToUtf8(c.install_dir) + " instead"), std::string::npos)
          << c.what << ": " << lines;
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
}

}  // namespace
