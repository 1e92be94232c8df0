// Start-up configuration as a real installer process sees it: a copy of the
// probe program is stamped with an install record, run with options, and its
// configuration, product log and registry values are checked.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/registry.h"
#include "base/scoped_handle.h"
#include "base/text_conversion.h"
#include "testing/process/start_process.h"
#include "tools/stamp_install_record/install_record_stamp.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

fs::path ProbeProgram() {
  wchar_t self[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  return fs::path(std::wstring(self, length)).parent_path() / QL_GLOBAL_CONFIG_PROBE;
}

constexpr char kRecord[] =
    R"({"channel_id":1234,"version":"5.1.0.8","display_name":"\u5938\u6d1b\u5170","app_id":"com.game.x",)"
    R"("client_pseudo_protocol":"zph://open?app=x&rid=rec-42","carousel_image_url":["https://img/a.png"],)"
    R"("report_info":{"scene":"store"}})";

class GlobalConfigProcessTest : public testing::Test {
 protected:
  static const std::wstring& TemporaryFolderAtStart() {
    static const std::wstring folder = fs::temp_directory_path().wstring();
    return folder;
  }

  void SetUp() override {
    TemporaryFolderAtStart();
    const std::wstring unique = std::wstring(L"QlTestGc") + std::to_wstring(::GetCurrentProcessId()) +
                                base::Utf8ToWide(testing::UnitTest::GetInstance()->current_test_info()->name());
    product_ = unique;
    key_ = L"SOFTWARE\\Orvalis\\" + product_;
    dir_ = fs::temp_directory_path() / unique;
    fs::create_directories(dir_);
    ASSERT_TRUE(base::WriteRegString(HKEY_LOCAL_MACHINE, key_, L"InstallPath", (dir_ / "install").wstring()));
  }

  void TearDown() override {
    // `Run` points this process's temporary folder into the case's folder,
    // which goes now: the next case must find the one it started with.
    ::SetEnvironmentVariableW(L"TMP", TemporaryFolderAtStart().c_str());
    ::SetEnvironmentVariableW(L"TEMP", TemporaryFolderAtStart().c_str());
    base::DeleteRegTree(HKEY_LOCAL_MACHINE, key_);
    base::DeleteRegTree(HKEY_CURRENT_USER, key_);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // A copy of the probe program, stamped with `record` unless it is empty.
  fs::path Installer(const std::string& record) {
    std::string image = ReadFile(ProbeProgram());
    EXPECT_GT(image.size(), 1000u) << "probe program missing: " << ProbeProgram().string();
    if (!record.empty()) {
      EXPECT_EQ(stamp::StampImage(image, record), "");
    }
    const fs::path installer = dir_ / "QuilloraneInstaller.exe";
    std::ofstream(installer, std::ios::binary | std::ios::trunc) << image;
    return installer;
  }

  // Runs the installer copy with `options` and returns its configuration.
  nlohmann::json Run(const fs::path& installer, const std::wstring& options) {
    const fs::path dump = dir_ / "config.json";
    fs::remove(dump);
    ::SetEnvironmentVariableW(L"QL_TEST_PRODUCT", product_.c_str());
    ::SetEnvironmentVariableW(L"QL_TEST_LOG", L"probe");
    ::SetEnvironmentVariableW(L"QL_CONFIG_DUMP", dump.c_str());
    ::SetEnvironmentVariableW(L"TMP", dir_.c_str());
    ::SetEnvironmentVariableW(L"TEMP", dir_.c_str());

    std::wstring command_line = L"\"" + installer.wstring() + L"\" " + options;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!testing_process::CreateChild(installer.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                      dir_.c_str(), &startup, &process)) {
      ADD_FAILURE() << "cannot start the installer copy: " << ::GetLastError();
      return nullptr;
    }
    base::ScopedKernelHandle process_handle(process.hProcess);
    base::ScopedKernelHandle thread_handle(process.hThread);
    EXPECT_EQ(::WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
    DWORD exit_code = 1;
    ::GetExitCodeProcess(process.hProcess, &exit_code);
    EXPECT_EQ(exit_code, 0u);
    log_ = ReadFile(dir_ / "Orvalis" / "Quillorane" / "probe.log");
    const std::string text = ReadFile(dump);
    if (text.empty()) {
      ADD_FAILURE() << "no configuration written; log:\n" << log_;
      return nullptr;
    }
    return nlohmann::json::parse(text);
  }

  uint64_t MachineQword(const wchar_t* name) { return base::ReadRegQword(HKEY_LOCAL_MACHINE, key_, name, 0xDEAD); }
  std::wstring MachineString(const wchar_t* name) {
    return base::ReadRegString(HKEY_LOCAL_MACHINE, key_, name, L"<absent>");
  }

  // Puts the client application's files in place, as an earlier install did.
  void InstallClient(uint64_t brand_code, bool with_store_ui) {
    const std::wstring client_key = key_ + L"\\QuilloraneEmulator";
    ASSERT_TRUE(base::WriteRegString(HKEY_LOCAL_MACHINE, client_key, L"Version", L"4.2.0.0"));
    ASSERT_TRUE(base::WriteRegQword(HKEY_CURRENT_USER, client_key, L"BrandCode", brand_code));
    const fs::path folder = dir_ / "install" / "Application" / "4.2.0.0";
    fs::create_directories(folder);
    std::ofstream(folder / "Quillorane.exe") << "MZ";
    std::ofstream(folder / "QuilloraneEmulator.exe") << "MZ";
    if (with_store_ui) std::ofstream(folder / "store_ui_dll.dll") << "MZ";
  }

  std::wstring product_;
  std::wstring key_;
  fs::path dir_;
  std::string log_;
};

TEST_F(GlobalConfigProcessTest, UnstampedInstallerKeepsTheDefaults) {
  const nlohmann::json config = Run(Installer(""), L"");
  ASSERT_TRUE(config.is_object());
  EXPECT_EQ(config["channel_id"], 2000);
  EXPECT_EQ(config["version"], "1.0.0.0");
  EXPECT_EQ(config["pullup_type"], 1);
  EXPECT_EQ(config["install_json"], "");
  EXPECT_EQ(config["client_installed"], false);
  EXPECT_NE(log_.find("compare magic failed."), std::string::npos) << log_;
  EXPECT_NE(log_.find("parse install json failed: "), std::string::npos) << log_;
  EXPECT_NE(log_.find("install version: 1.0.0.0"), std::string::npos) << log_;
  EXPECT_NE(log_.find("set channel id: 2000"), std::string::npos) << log_;
  EXPECT_EQ(MachineQword(L"ChannelId"), 2000u);
  EXPECT_EQ(MachineString(L"InstallSource"), L"");
}

TEST_F(GlobalConfigProcessTest, StampedRecordConfiguresTheInstaller) {
  const nlohmann::json config = Run(Installer(kRecord), L"");
  ASSERT_TRUE(config.is_object());
  EXPECT_EQ(config["channel_id"], 1234);
  EXPECT_EQ(config["version"], "5.1.0.8");
  EXPECT_EQ(config["display_name"], "\xE5\xA4\xB8\xE6\xB4\x9B\xE5\x85\xB0");
  EXPECT_EQ(config["app_id"], "com.game.x");
  EXPECT_EQ(config["rid"], "rec-42");
  EXPECT_EQ(config["carousel_images"], nlohmann::json::array({"https://img/a.png"}));
  EXPECT_EQ(config["report_info"], nlohmann::json({{"scene", "store"}}));

  std::string kept = kRecord;
  kept.erase(kept.find("zph://open?app=x&rid=rec-42"), std::string("zph://open?app=x&rid=rec-42").size());
  EXPECT_EQ(config["install_json"], kept) << "the pseudo-protocol URL is cut out";
  EXPECT_EQ(config["report_json"], kept);
  EXPECT_EQ(MachineQword(L"ChannelId"), 1234u);
  EXPECT_EQ(MachineString(L"InstallSource"), base::Utf8ToWide(kept)) << "UTF-8 record stored as UTF-16";
  EXPECT_EQ(log_.find("compare magic failed."), std::string::npos) << log_;
  EXPECT_NE(log_.find("install version: 5.1.0.8"), std::string::npos) << log_;
}

TEST_F(GlobalConfigProcessTest, CommandLineOverridesTheRecord) {
  const nlohmann::json config = Run(
      Installer(kRecord), L"--force-channel 99 --mode=2 --app-id \"com.other app\" --pseudo-protocol zph://x?rid=9");
  ASSERT_TRUE(config.is_object());
  EXPECT_EQ(config["channel_id"], 99);
  EXPECT_EQ(config["install_mode"], 2);
  EXPECT_EQ(config["app_id"], "com.other app");
  EXPECT_EQ(config["client_pseudo_protocol"], "zph://x?rid=9");
  EXPECT_EQ(config["rid"], "9") << "the query is read after the options";
  EXPECT_EQ(config["version"], "5.1.0.8") << "what no option names stays the record's";
  EXPECT_EQ(MachineQword(L"ChannelId"), 99u);
  EXPECT_NE(log_.find("[ForceChannel][Origin]:1234 [Force]: 99"), std::string::npos) << log_;
  EXPECT_NE(log_.find("[PullupType]: 1 [InstallMode]: 2"), std::string::npos) << log_;
}

TEST_F(GlobalConfigProcessTest, FromSourceReplacesTheStampedRecord) {
  const nlohmann::json config =
      Run(Installer(kRecord), L"--from-source \"{\\\"channel_id\\\":777,\\\"version\\\":\\\"7.7\\\"}\"");
  ASSERT_TRUE(config.is_object());
  EXPECT_EQ(config["channel_id"], 777);
  EXPECT_EQ(config["version"], "7.7");
  EXPECT_EQ(config["app_id"], "") << "nothing of the stamped record is taken";
  EXPECT_EQ(config["install_json"], R"({"channel_id":777,"version":"7.7"})");
  EXPECT_EQ(MachineString(L"InstallSource"), LR"({"channel_id":777,"version":"7.7"})");
}

// HKLM's "InstallSource" holds the record's text: one longer than the bound,
// from the option or from the stamp, is not taken and so not stored.
TEST_F(GlobalConfigProcessTest, RecordLongerThanTheBoundIsNotStored) {
  const std::string head = R"({"channel_id":777,"source_trace":")", tail = R"("})";
  const std::string filler(kMaxInstallJsonBytes + 1 - head.size() - tail.size(), 'x');
  const std::string long_record = head + filler + tail;
  ASSERT_EQ(long_record.size(), kMaxInstallJsonBytes + 1);
  struct Case {
    const char* what;
    std::string stamped;
    std::wstring options;
  } cases[] = {
      {"option", kRecord, L"--from-source \"{\\\"channel_id\\\":777,\\\"source_trace\\\":\\\"" +
                              base::Utf8ToWide(filler) + L"\\\"}\""},
      {"stamp", long_record, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    base::DeleteRegTree(HKEY_LOCAL_MACHINE, key_);
    ASSERT_TRUE(base::WriteRegString(HKEY_LOCAL_MACHINE, key_, L"InstallPath", (dir_ / "install").wstring()));
    const nlohmann::json config = Run(Installer(c.stamped), c.options);
    ASSERT_TRUE(config.is_object());
    EXPECT_EQ(config["channel_id"], 2000) << "the defaults stay";
    EXPECT_EQ(config["install_json"], "");
    EXPECT_EQ(MachineString(L"InstallSource"), L"");
    EXPECT_NE(log_.find("install source of " + std::to_string(kMaxInstallJsonBytes + 1) + " bytes not taken"),
              std::string::npos)
        << log_.substr(0, 4096);
  }
}

TEST_F(GlobalConfigProcessTest, SupplyIdOfTheMakerWinsOnAFreshMachine) {
  {
    base::ScopedRegKey supply;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Orvalis\\Mobivane", 0, nullptr, 0,
                                KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, supply.Receive(), nullptr),
              ERROR_SUCCESS);
    const DWORD supply_id = 5150;
    ASSERT_EQ(::RegSetValueExW(supply.Get(), L"SupplyId", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&supply_id),
                               sizeof(supply_id)),
              ERROR_SUCCESS);
  }

  const nlohmann::json config = Run(Installer(kRecord), L"");
  ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Orvalis\\Mobivane", KEY_WOW64_32KEY, 0);

  ASSERT_TRUE(config.is_object());
  EXPECT_EQ(config["channel_id"], 1234) << "the configuration keeps the record's channel";
  EXPECT_EQ(MachineQword(L"ChannelId"), 5150u);
}

TEST_F(GlobalConfigProcessTest, InstalledClientLeavesTheRegistryAlone) {
  InstallClient(/*brand_code=*/0, /*with_store_ui=*/false);
  const nlohmann::json config = Run(Installer(kRecord), L"");
  ASSERT_TRUE(config.is_object());
  EXPECT_EQ(config["client_installed"], true);
  EXPECT_EQ(config["client_intact"], true);
  EXPECT_EQ(config["need_reinstall"], false);
  EXPECT_EQ(MachineQword(L"ChannelId"), 0xDEADu);
  EXPECT_EQ(MachineString(L"InstallSource"), L"<absent>");
  EXPECT_EQ(log_.find("set channel id"), std::string::npos) << log_;
}

// Where the client's version is recorded, and what a run takes for
// installed: the client's own reading (the user's version first, then the
// machine's; a setup may record it for the user alone) decides whether it is
// installed, and whether a product stood before the run (which a failed run
// must leave as it was) counts the machine's record too, so that a user's own
// value cannot hide it. A fresh machine only remembers where its install came
// from.
struct VersionRecordCase {
  const char* name;
  const wchar_t* user;        // HKCU "Version" of the client; nullptr: none
  const wchar_t* machine;     // HKLM "Version" of the client; nullptr: none
  const wchar_t* with_files;  // the version folder holding the client's programs; nullptr: none
  bool registered;            // the product's own "Version" is there
  bool installed;
  bool stood;
};

const VersionRecordCase kVersionRecords[] = {
    {"MachineAndUser", L"4.2.0.0", L"4.2.0.0", L"4.2.0.0", false, true, true},
    {"MachineAlone", nullptr, L"4.2.0.0", L"4.2.0.0", false, true, true},
    {"UserAlone", L"4.2.0.0", nullptr, L"4.2.0.0", false, true, true},
    {"UserAloneWithoutTheFiles", L"4.2.0.0", nullptr, nullptr, false, false, false},
    {"UsersVersionNamesAFolderNotThere", L"4.3.0.0", L"4.2.0.0", L"4.2.0.0", false, false, true},
    {"UsersVersionNamesAnOlderFolder", L"4.1.0.0", L"4.2.0.0", L"4.1.0.0", false, true, true},
    {"NoVersionAnywhere", nullptr, nullptr, L"4.2.0.0", false, false, false},
    {"RegisteredWithoutTheClientsFiles", nullptr, L"4.2.0.0", nullptr, true, false, true},
};

class VersionRecordTest : public GlobalConfigProcessTest,
                          public testing::WithParamInterface<VersionRecordCase> {};

TEST_P(VersionRecordTest, TheClientsReadingDecidesInstalledAndEveryRecordAnEarlierProduct) {
  const VersionRecordCase& c = GetParam();
  const std::wstring client_key = key_ + L"\\QuilloraneEmulator";
  if (c.user) ASSERT_TRUE(base::WriteRegString(HKEY_CURRENT_USER, client_key, L"Version", c.user));
  if (c.machine) ASSERT_TRUE(base::WriteRegString(HKEY_LOCAL_MACHINE, client_key, L"Version", c.machine));
  if (c.registered) ASSERT_TRUE(base::WriteRegString(HKEY_LOCAL_MACHINE, key_, L"Version", L"4.2.0.0"));
  if (c.with_files) {
    const fs::path folder = dir_ / "install" / "Application" / c.with_files;
    fs::create_directories(folder);
    std::ofstream(folder / "Quillorane.exe") << "MZ";
    std::ofstream(folder / "QuilloraneEmulator.exe") << "MZ";
  }
  const nlohmann::json config = Run(Installer(kRecord), L"");
  ASSERT_TRUE(config.is_object());
  EXPECT_EQ(config["client_installed"], c.installed) << log_;
  EXPECT_EQ(config["product_stood"], c.stood) << log_;
  EXPECT_EQ(MachineQword(L"ChannelId") == 1234u, !c.installed) << "only a machine without a client remembers it";
}

INSTANTIATE_TEST_SUITE_P(Records, VersionRecordTest, testing::ValuesIn(kVersionRecords),
                         [](const testing::TestParamInfo<VersionRecordCase>& info) { return info.param.name; });

TEST_F(GlobalConfigProcessTest, StoreUiClientWithoutItsLibraryNeedsReinstall) {
  InstallClient(/*brand_code=*/10, /*with_store_ui=*/false);
  const nlohmann::json config = Run(Installer(""), L"");
  ASSERT_TRUE(config.is_object());
  EXPECT_EQ(config["client_installed"], true);
  EXPECT_EQ(config["client_intact"], false);
  EXPECT_EQ(config["need_reinstall"], true);
}

TEST_F(GlobalConfigProcessTest, StoreUiClientWithItsLibraryIsIntact) {
  InstallClient(/*brand_code=*/10, /*with_store_ui=*/true);
  const nlohmann::json config = Run(Installer(""), L"");
  ASSERT_TRUE(config.is_object());
  EXPECT_EQ(config["client_intact"], true);
  EXPECT_EQ(config["need_reinstall"], false);
}

// What a run finds of an earlier install, and whether it takes the product
// for installed. The mark of an unfinished install outweighs everything else
// that stands; the version a component list named, even "1.0.0.0", is a
// version like any other.
struct InstalledCase {
  const char* name;
  const wchar_t* product_version;  // nullptr: no "Version" value
  bool unfinished;                 // the mark of an unfinished install is set
  uint64_t brand_code;
  bool product_installed;
  bool need_reinstall;
};

const InstalledCase kInstalledCases[] = {
    {"WholeInstall", L"5.0.0.1", false, 0, true, false},
    {"ListVersionOneZeroZeroZero", L"1.0.0.0", false, 0, true, false},
    {"NoVersionValue", nullptr, false, 0, false, false},
    {"UpdateCutOffBeforeItsRegistration", L"4.2.0.0", true, 0, false, false},
    {"FirstInstallCutOffBeforeItsLinks", L"5.0.0.1", true, 0, false, false},
    // A store-UI client without its library would be switched back; cut off
    // half way, it is installed again instead.
    {"StoreUiClientCutOffHalfWay", L"5.0.0.1", true, 10, false, false},
};

class ProductInstalledTest : public GlobalConfigProcessTest,
                             public testing::WithParamInterface<InstalledCase> {
 protected:
  void SetUp() override {
    GlobalConfigProcessTest::SetUp();
    // The uninstall entry's name is the product's own, not the test's: made
    // for the case when the prefix has none, and then removed again.
    if (!base::OpenRegKey(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_READ)) {
      ASSERT_TRUE(base::WriteRegString(HKEY_LOCAL_MACHINE, kUninstallKey, L"DisplayName", L"OrvalisQuillorane"));
      made_uninstall_entry_ = true;
    }
  }
  void TearDown() override {
    if (made_uninstall_entry_) base::DeleteRegTree(HKEY_LOCAL_MACHINE, kUninstallKey);
    GlobalConfigProcessTest::TearDown();
  }

  static constexpr wchar_t kUninstallKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillorane";
  bool made_uninstall_entry_ = false;
};

TEST_P(ProductInstalledTest, OnlyAWholeInstallIsInstalled) {
  const InstalledCase& c = GetParam();
  InstallClient(c.brand_code, /*with_store_ui=*/false);
  if (c.product_version) {
    ASSERT_TRUE(base::WriteRegString(HKEY_LOCAL_MACHINE, key_, L"Version", c.product_version));
  }
  if (c.unfinished) {
    // As the installer leaves it: a DWORD 1 under the product key.
    base::ScopedRegKey key = base::OpenRegKey(HKEY_LOCAL_MACHINE, key_, KEY_SET_VALUE);
    ASSERT_TRUE(key);
    const DWORD set = 1;
    ASSERT_EQ(::RegSetValueExW(key.Get(), L"InstallInProgress", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&set),
                               sizeof(set)),
              ERROR_SUCCESS);
  }
  const nlohmann::json config = Run(Installer(""), L"");
  ASSERT_TRUE(config.is_object());
  EXPECT_EQ(config["client_installed"], true);
  EXPECT_EQ(config["product_installed"], c.product_installed) << log_;
  EXPECT_EQ(config["need_reinstall"], c.need_reinstall);
  // Reading the state changes none of it.
  const bool still_marked = base::OpenRegKey(HKEY_LOCAL_MACHINE, key_, KEY_READ) &&
                            ::RegGetValueW(HKEY_LOCAL_MACHINE, key_.c_str(), L"InstallInProgress", RRF_RT_ANY,
                                           nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  EXPECT_EQ(still_marked, c.unfinished);
}

INSTANTIATE_TEST_SUITE_P(EarlierInstalls, ProductInstalledTest, testing::ValuesIn(kInstalledCases),
                         [](const testing::TestParamInfo<InstalledCase>& info) { return info.param.name; });

}  // namespace
