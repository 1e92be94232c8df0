#include "src/zephris_install/src/global_config/install_paths.h"

#include <windows.h>

#include <winioctl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/tests/fake_device_io.h"
#include "src/zephris_install/src/global_config/global_config.h"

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

}  // namespace
