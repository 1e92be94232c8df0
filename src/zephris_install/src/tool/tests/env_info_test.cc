// The environment record of the web requests over the Wine registry and
// file system, with a product name of each case's own.
#include "src/zephris_install/src/tool/env_info.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "base/path_manager.h"
#include "base/scoped_handle.h"
#include "base/tests/start_latch.h"
#include "base/tests/settings_test_util.h"
#include "base/text_conversion.h"

namespace {

using settings_test::ScopedTestProduct;

TEST(EnvInfoTest, FileTimesAsUnixSeconds) {
  struct Case {
    uint64_t ticks;
    uint64_t seconds;
  } cases[] = {
      {0, 0},                                     // 1601: before 1970
      {116444736000000000ULL, 0},                 // 1970-01-01
      {116444736000000000ULL + 9999999, 0},       // under a second
      {116444736000000000ULL + 17198352000000000ULL, 1719835200},  // 2024-07-01 12:00 UTC
  };
  for (const Case& c : cases) {
    const FILETIME time{static_cast<DWORD>(c.ticks), static_cast<DWORD>(c.ticks >> 32)};
    EXPECT_EQ(FileTimeToUnixSeconds(time), c.seconds) << c.ticks;
  }
}

// A folder made just now gives the current time in UTC seconds: no time-zone
// bias or daylight-saving hour on the way. (Wine keeps no creation time
// that could be set, so the folder is a fresh one.)
TEST(EnvInfoTest, InstallTimeIsTheFoldersCreationTimeInUtc) {
  ScopedTestProduct product;
  settings_test::ScopedTempDir folder;
  const std::filesystem::path install = folder.path() / L"Quillorane";
  std::filesystem::create_directories(install);
  settings_test::SetString(HKEY_LOCAL_MACHINE, product.key(), L"InstallPath", install.wstring());
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  const uint64_t expected = FileTimeToUnixSeconds(now);
  // Wine keeps no creation time of its own: what it reports for a fresh
  // folder was seen to move by a second between two reads, so each read is
  // checked against the clock rather than against the other.
  for (const uint64_t read : {ReadInstallFolderTime(), GetEnvInfo().vzt_install_time}) {
    EXPECT_LE(read, expected + 2);
    EXPECT_GE(read + 60, expected);
  }
}

// Before anything is installed there is no install time: the record the
// start-up's first request carries reads the install folder's time, and
// makes no install folder to read it from.
TEST(EnvInfoTest, NoInstallFolderGivesNoInstallTimeAndIsNotMade) {
  ScopedTestProduct product;
  settings_test::ScopedTempDir folder;
  const std::filesystem::path install = folder.path() / L"Quillorane";
  settings_test::SetString(HKEY_LOCAL_MACHINE, product.key(), L"InstallPath", install.wstring());
  for (const uint64_t read : {ReadInstallFolderTime(), GetEnvInfo().vzt_install_time}) {
    EXPECT_EQ(read, 0u);
    EXPECT_FALSE(std::filesystem::exists(install)) << "the install folder was made";
  }
}

TEST(EnvInfoTest, PerCallFieldsFollowTheRegistry) {
  ScopedTestProduct product;
  const std::wstring settings = base::PathManager::GetInstance().GetSettingsKey();
  EnvInfo info = GetEnvInfo();
  EXPECT_EQ(info.is_auto_pre_download, 1);  // the settings default
  EXPECT_EQ(info.client_type, -1);
  EXPECT_EQ(info.media_channel, "2000");
  EXPECT_EQ(info.main_version, "1.0.0.0");
  EXPECT_EQ(info.oem_type, 0);
  EXPECT_EQ(info.login_openid, "");
  EXPECT_EQ(info.guid.size(), 32u);
  EXPECT_FALSE(info.region.empty());
  for (char c : info.region) EXPECT_FALSE(c >= 'a' && c <= 'z') << info.region;

  settings_test::SetQword(HKEY_CURRENT_USER, settings, L"PreDownloadSwitch", 0x100000000ULL);
  settings_test::SetQword(HKEY_CURRENT_USER, product.key(), L"ClientType", ~uint64_t{0});
  settings_test::SetQword(HKEY_LOCAL_MACHINE, product.key(), L"ClientType", 20001);
  settings_test::SetQword(HKEY_LOCAL_MACHINE, product.key(), L"ChannelId", 4294967297ULL);
  info = GetEnvInfo();
  EXPECT_EQ(info.is_auto_pre_download, 1);  // no switch: the default
  EXPECT_EQ(info.client_type, 20001);
  EXPECT_EQ(info.media_channel, "1");
}

// The user's numbers the web requests carry, each within what its writer
// gives it: the pre-download switch is off or on (anything else is the
// settings' default, on), the store's launch time a time since 1970 (anything
// that reads as negative, or lies past the year 9999 even in milliseconds,
// is none). A machine's real values pass.
TEST(EnvInfoTest, TheUsersNumbersAreSentOnlyWithinTheirRanges) {
  ScopedTestProduct product;
  const std::wstring settings = base::PathManager::GetInstance().GetSettingsKey();
  const std::wstring client = base::PathManager::GetInstance().GetRegistryKey(base::ComponentKind::kClient);
  const struct {
    const char* name;
    uint64_t pre_download;
    uint64_t launch_time;
    int32_t pre_download_sent;
    uint64_t launch_time_sent;
  } cases[] = {
      {"RealValues", 0, 1700000000123ull, 0, 1700000000123ull},
      {"OnAndSeconds", 1, 1700000000ull, 1, 1700000000ull},
      {"AllOnesOf32Bits", 0xFFFFFFFFull, 0xFFFFFFFFull, 1, 0xFFFFFFFFull},
      {"MinusOne", ~uint64_t{0}, ~uint64_t{0}, 1, 0},
      {"Huge", uint64_t{1} << 40, uint64_t{1} << 62, 1, 0},
      {"SwitchInTheLowBitsOfMore", 0x100000000ull, 253402300799999ull, 1, 253402300799999ull},
      {"LaunchTimeJustPastItsRange", 2, 253402300800000ull, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings_test::SetQword(HKEY_CURRENT_USER, settings, L"PreDownloadSwitch", c.pre_download);
    settings_test::SetQword(HKEY_CURRENT_USER, client, L"AppStoreLaunchTime", c.launch_time);
    const EnvInfo info = GetEnvInfo();
    EXPECT_EQ(info.is_auto_pre_download, c.pre_download_sent);
    EXPECT_EQ(info.vzt_open_time, c.launch_time_sent);
  }
  base::DeleteRegTree(HKEY_CURRENT_USER, client);
}

// In a process of its own the two calls are the first; after other cases
// they find the part gathered already. Either way it is gathered once.
TEST(EnvInfoTest, ConcurrentFirstCallsShareOneStaticPart) {
  EnvInfo a;
  EnvInfo b;
  test_util::StartLatch together(2);
  std::thread first([&] {
    together.arrive_and_wait();
    a = GetEnvInfo();
  });
  std::thread second([&] {
    together.arrive_and_wait();
    b = GetEnvInfo();
  });
  first.join();
  second.join();
  EXPECT_EQ(StaticEnvInfoGatherings(), 1);
  GetEnvInfo();
  EXPECT_EQ(StaticEnvInfoGatherings(), 1);
  EXPECT_EQ(a.guid, b.guid);
  EXPECT_EQ(a.cpu_model, b.cpu_model);
  EXPECT_EQ(a.max_disk_size, b.max_disk_size);
  EXPECT_EQ(a.physical_memory, b.physical_memory);
  EXPECT_GT(a.physical_memory, 0);
  EXPECT_FALSE(a.architecture.empty());
}

TEST(EnvInfoTest, AutoStartSwitchIsWrittenSignExtended) {
  ScopedTestProduct product;
  SetAppStoreAutoStartSwitch(-1);
  const auto raw = settings_test::GetRawValue(HKEY_LOCAL_MACHINE, base::PathManager::GetInstance().GetSettingsKey(),
                                              L"AppStoreAutoStartSwitch");
  ASSERT_TRUE(raw.found && raw.type == REG_QWORD && raw.bytes.size() == 8);
  uint64_t value = 0;
  std::memcpy(&value, raw.bytes.data(), 8);
  EXPECT_EQ(value, ~uint64_t{0});
}

}  // namespace
