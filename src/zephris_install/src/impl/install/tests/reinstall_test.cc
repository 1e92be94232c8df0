// The reinstall engine on an installed client that lost its store-UI
// library, in a product of the case's own: the library restored from its
// backup, the links, the uninstall entry and the URL protocol recreated, the
// statuses the front end sees, and what a rig peer registered as the client
// receives. Without a backup the switch fails and leaves everything alone.
#include "src/zephris_install/src/impl/install/reinstall.h"

#include <windows.h>
#include <shlobj.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/path_manager.h"
#include "base/registry.h"
#include "base/system_probe.h"
#include "base/tests/reparse_points.h"
#include "base/tests/settings_test_util.h"
#include "ipc/ipc_packet.h"
#include "src/zephris_install/src/global_config/client_state.h"
#include "src/zephris_install/src/global_config/global_config.h"
#include "src/zephris_install/src/impl/install_impl/install_impl.h"
#include "src/zephris_install/src/tool/tests/log_capture.h"
#include "src/zephris_install/src/tool/tests/shell_test_product.h"
#include "src/zephris_install/src/tool/uninstall_entry.h"
#include "testing/ipc/child_process.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr wchar_t kUninstallKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillorane";
// A client library as the maker signed it.
fs::path SignedLibrary() { return ipc_testing::ToWindowsPath(QL_SIGNED_COM_STUB_DLL); }
// The backup the client keeps is its store-UI library as the maker signed
// it, of the client folder's version (5.6.7.8).
fs::path StoreUiLibrary() { return ipc_testing::ToWindowsPath(QL_SIGNED_STORE_UI_DLL); }

class RecordingNotify : public IInstallNotify {
 public:
  void OnInstallStatus(const InstallStatus& status) override {
    std::lock_guard lock(mutex_);
    codes_.push_back(status.code);
  }
  void OnAppInstallState(const InstallerAppInstallState&) override {}
  void HandleInstallStatus(InstallStatus) override {}
  void HandleAppInstallState(InstallerAppInstallState) override {}
  void OnUserInstallCtrl(InstallCtrl) override {}

  std::vector<int32_t> codes() {
    std::lock_guard lock(mutex_);
    return codes_;
  }

 private:
  std::mutex mutex_;
  std::vector<int32_t> codes_;
};

fs::path ShellFolder(int csidl) {
  wchar_t folder[MAX_PATH] = {};
  EXPECT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, folder)));
  return folder;
}

fs::path DesktopLink() { return ShellFolder(CSIDL_DESKTOP) / (std::wstring(kProductDisplayText) + L".lnk"); }
fs::path StartMenuLink() { return ShellFolder(CSIDL_COMMON_PROGRAMS) / (std::wstring(kProductDisplayText) + L".lnk"); }

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void RemoveShellTraces() {
  std::error_code ignored;
  fs::remove(DesktopLink(), ignored);
  fs::remove(StartMenuLink(), ignored);
  base::DeleteRegTree(HKEY_LOCAL_MACHINE, kUninstallKey);
  base::DeleteRegTree(HKEY_CLASSES_ROOT, L"Quillorane");
}

class ReinstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RemoveShellTraces();
    product_.SetClientType(0);
    auto& paths = base::PathManager::GetInstance();
    // As the client's setup stores it: for the user and for the machine.
    for (const HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      settings_test::SetString(root, paths.GetRegistryKey(base::ComponentKind::kClient), L"Version", L"5.6.7.8");
    }
    client_dir_ = paths.HoldComponentDir(base::ComponentKind::kClient).path();
    ASSERT_FALSE(client_dir_.empty());
    // An installed store-UI client (brand code 10) without its library.
    for (const wchar_t* file : {L"Quillorane.exe", L"QuilloraneEmulator.exe"}) std::ofstream(client_dir_ / file) << "x";
    // Its launcher, which the links point at, beside the version folders.
    std::ofstream(fs::path(paths.HoldComponentInstallDir(base::ComponentKind::kClient).path()) /
                  L"QuilloraneLauncher.exe")
        << "x";
    settings_test::SetQword(HKEY_CURRENT_USER, paths.GetRegistryKey(base::ComponentKind::kClient), L"BrandCode", 10);
    backup_ = fs::path(paths.HoldAppDataDir(base::AppDataDirKind::kSelf).path()) / L"zephris.bak";

    GlobalConfig& config = GlobalConfig::Instance();
    InitConfigDefaults(config);
    config.outcome.result_code = 0;
    config.zephris_main_version = "5.6.7.8";
    notify_ = std::make_shared<RecordingNotify>();
  }
  void TearDown() override {
    if (quit_) quit_->Set();
    peer_.Wait(10000);
    RemoveShellTraces();
  }

  void WriteBackup() { fs::copy_file(StoreUiLibrary(), backup_, fs::copy_options::overwrite_existing); }

  // A rig peer as the client, recording the show requests.
  void StartClientPeer() {
    received_ = temp_.path() / L"received.jsonl";
    const std::string ready = ipc_testing::UniqueName("reinstall-ready");
    const std::string quit = ipc_testing::UniqueName("reinstall-quit");
    ipc_testing::NamedEvent ready_event(ready);
    quit_ = std::make_unique<ipc_testing::NamedEvent>(quit);
    ASSERT_TRUE(peer_.Start(ipc_testing::ToWindowsPath(QL_RECORD_PEER_EXE),
                            {"--type", std::to_string(ipc::kClientAppstore), "--msgs",
                             std::to_string(ipc::kMsgShowTrayAndWindow), "--out", received_.string(), "--ready", ready,
                             "--quit", quit}));
    ASSERT_TRUE(ready_event.Wait(20000));
  }

  // The show requests of this process the peer received, once it had time
  // for one.
  std::vector<json> ShowRequests(bool expect_one) {
    return expect_one ? install_testing::WaitForOwnPackets(received_.wstring(), 1, 20000)
                      : install_testing::OwnPackets(received_.wstring());
  }

  shell_test::ScopedShellProduct product_;
  settings_test::ScopedTempDir temp_;
  fs::path client_dir_;
  fs::path backup_;
  fs::path received_;
  std::shared_ptr<RecordingNotify> notify_;
  ipc_testing::ChildProcess peer_;
  std::unique_ptr<ipc_testing::NamedEvent> quit_;
};

TEST_F(ReinstallTest, RestoresTheLibraryAndRecreatesTheIntegration) {
  WriteBackup();
  StartClientPeer();
  GlobalConfig::Instance().pullup_type = 1;
  Reinstall engine(notify_);
  EXPECT_EQ(engine.Run(), 0);
  EXPECT_EQ(engine.stage(), kStatusCompleted);
  EXPECT_EQ(notify_->codes(), (std::vector<int32_t>{kStatusStarted, kStatusInstallStarted, kStatusInstallFinished,
                                                    kStatusCompleted}));
  EXPECT_EQ(ReadFile(client_dir_ / L"store_ui_dll.dll"), ReadFile(StoreUiLibrary()));
  EXPECT_FALSE(fs::exists(client_dir_ / L"store_ui_dll.dll.restore"));
  EXPECT_TRUE(fs::exists(DesktopLink()));
  EXPECT_TRUE(fs::exists(StartMenuLink()));
  const auto version = settings_test::GetRawValue(HKEY_LOCAL_MACHINE, kUninstallKey, L"DisplayVersion");
  ASSERT_TRUE(version.found);
  EXPECT_EQ(settings_test::RawText(version), L"5.6.7.8");
  EXPECT_TRUE(settings_test::KeyExists(HKEY_CLASSES_ROOT, L"Quillorane\\shell\\open\\command"));

  const std::vector<json> requests = ShowRequests(true);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["to"], ipc::kClientAppstore);
  EXPECT_EQ(requests[0]["msg_id"], ipc::kMsgShowTrayAndWindow);
  EXPECT_EQ(requests[0]["handle_self_ipc"], true);
  EXPECT_EQ(requests[0]["data"], json({{"show_main_window", true}, {"show_tray", true}}));
}

// Only the links the configuration asks for are made.
// The entry shows what the machine has installed; the installer file's
// stamped text, which a user may change in a copy, only stands in for a
// machine without a record, and only as a version.
TEST_F(ReinstallTest, TheUninstallEntryShowsTheInstalledVersion) {
  struct Case {
    const char* what;
    const wchar_t* installed;  // HKLM product "Version"; nullptr: none
    std::string stamped;
    std::wstring shown;
  } cases[] = {
      {"the machine's record over an unstamped installer", L"5.6.7.8", "1.0.0.0", L"5.6.7.8"},
      {"the machine's record over a stamped text", L"5.6.7.8", "9.9.9.9", L"5.6.7.8"},
      {"no record: the stamped version", nullptr, "5.6.7.9", L"5.6.7.9"},
      {"the record's none: the stamped version", L"1.0.0.0", "5.6.7.9", L"5.6.7.9"},
      {"no record and a stamped text that is no version", nullptr, "5.6.7.9 <b>" + std::string(9000, 'x'), L""},
      {"a record that is no version and a stamped one", L"five", "5.6.7.9", L"5.6.7.9"},
  };
  const std::wstring product_key = base::PathManager::GetInstance().GetRegistryKey(base::ComponentKind::kProduct);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, product_key.c_str(), L"Version");
    if (c.installed != nullptr) settings_test::SetString(HKEY_LOCAL_MACHINE, product_key, L"Version", c.installed);
    WriteBackup();
    GlobalConfig::Instance().zephris_main_version = c.stamped;
    Reinstall engine(notify_);
    EXPECT_EQ(engine.Run(), 0);
    const auto version = settings_test::GetRawValue(HKEY_LOCAL_MACHINE, kUninstallKey, L"DisplayVersion");
    ASSERT_TRUE(version.found);
    EXPECT_EQ(settings_test::RawText(version), c.shown);
  }
}

TEST_F(ReinstallTest, LinksFollowTheConfiguration) {
  WriteBackup();
  struct Case {
    int desktop;
    int start_menu;
  };
  for (const Case c : {Case{0, 1}, Case{1, 0}, Case{0, 0}}) {
    SCOPED_TRACE(std::to_string(c.desktop) + "/" + std::to_string(c.start_menu));
    RemoveShellTraces();
    GlobalConfig::Instance().create_desktop_link = c.desktop;
    GlobalConfig::Instance().create_start_menu_link = c.start_menu;
    EXPECT_TRUE(SwitchToNormalMode(L"1.0.0.0", ReinstallOptionsFromConfig()));
    EXPECT_EQ(fs::exists(DesktopLink()), c.desktop == 1);
    EXPECT_EQ(fs::exists(StartMenuLink()), c.start_menu == 1);
  }
}

// Without the backup every copy attempt fails: the engine ends failed and
// makes no link, no entry and no message.
TEST_F(ReinstallTest, MissingBackupFailsAndChangesNothing) {
  StartClientPeer();
  ASSERT_TRUE(settings_test::KeyExists(HKEY_LOCAL_MACHINE, product_.product().key()));
  // The case is the one this engine exists for.
  ASSERT_TRUE(IsClientInstalled());
  ASSERT_TRUE(NeedReinstall());
  install_testing::LogCapture log("reinstall_missing_backup");
  Reinstall engine(notify_);
  // A failed switch is no success: the run ends with the setup failure's
  // code and the copy's error, which the front end makes the exit code.
  EXPECT_EQ(engine.Run(), kResultSetupFailed);
  EXPECT_EQ(GlobalConfig::Instance().outcome.result_code, kResultSetupFailed);
  EXPECT_EQ(GlobalConfig::Instance().outcome.detail_code_0, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(engine.stage(), kStatusFailed);
  EXPECT_EQ(notify_->codes(), (std::vector<int32_t>{kStatusStarted, kStatusInstallStarted, kStatusFailed}));
  EXPECT_FALSE(fs::exists(client_dir_ / L"store_ui_dll.dll"));
  EXPECT_FALSE(fs::exists(DesktopLink()));
  EXPECT_FALSE(fs::exists(StartMenuLink()));
  EXPECT_FALSE(settings_test::KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
  EXPECT_EQ(log.Count("restore store ui dll fail, error: 2"), 1u) << log.Text();
  EXPECT_EQ(log.Count("BadExit switch to normal mode fail"), 1u) << log.Text();
  // The product's keys of the earlier installation stay.
  EXPECT_TRUE(settings_test::KeyExists(HKEY_LOCAL_MACHINE, product_.product().key()));
  // The peer took every message sent before the run ended; none came.
  EXPECT_TRUE(ShowRequests(false).empty());
}

// A code set while the switch ran (a front end's stop that gave up waiting
// for it, 103) is the one the run ends with: the restore's failure does not
// replace it, nor its detail. Without one the restore's failure is the run's.
TEST_F(ReinstallTest, ACodeSetBeforeTheRestoreFailedStays) {
  struct Case {
    int32_t before;
    int32_t result;
    int32_t detail;
  };
  const Case cases[] = {{kResultTaskStillRunning, kResultTaskStillRunning, 0},
                        {kResultSuccess, kResultSetupFailed, kBackupNotSignedError}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    std::ofstream(backup_, std::ios::binary) << "MZ planted";
    GlobalConfig::Instance().outcome = {};
    GlobalConfig::Instance().outcome.result_code = c.before;
    Reinstall engine(notify_);
    EXPECT_EQ(engine.Run(), c.result);
    EXPECT_EQ(GlobalConfig::Instance().outcome.result_code, c.result);
    EXPECT_EQ(GlobalConfig::Instance().outcome.detail_code_0, c.detail);
    EXPECT_EQ(engine.stage(), kStatusFailed);
    EXPECT_FALSE(fs::exists(client_dir_ / L"store_ui_dll.dll"));
  }
}

// Any process of the user can write the backup: what the installer's signer
// did not sign never becomes the client's library, and the run fails as a
// missing backup does, without a copy left behind.
TEST_F(ReinstallTest, ABackupTheInstallersSignerDidNotSignIsNotRestored) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> plant;
  };
  const Case cases[] = {
      {"bytes of the user's", [](const fs::path& to) { std::ofstream(to, std::ios::binary) << "MZ planted"; }},
      {"an unsigned library",
       [](const fs::path& to) {
         fs::copy_file(ipc_testing::ToWindowsPath(QL_COM_STUB_DLL), to, fs::copy_options::overwrite_existing);
       }},
      {"a library of another signer",
       [](const fs::path& to) {
         fs::copy_file(ipc_testing::ToWindowsPath(QL_FOREIGN_COM_STUB_DLL), to, fs::copy_options::overwrite_existing);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.plant(backup_);
    install_testing::LogCapture log("reinstall_unsigned_backup");
    const StepResult restored = RestoreStoreUiDll();
    ASSERT_FALSE(restored);
    EXPECT_EQ(restored.failure().result_code, kResultSetupFailed);
    EXPECT_EQ(restored.failure().detail_code_0, kBackupNotSignedError);
    EXPECT_FALSE(fs::exists(client_dir_ / L"store_ui_dll.dll"));
    EXPECT_FALSE(fs::exists(client_dir_ / L"store_ui_dll.dll.restore"));
    EXPECT_EQ(log.Count("restore store ui dll fail, error: 577"), 1u) << log.Text();
  }
}

// The maker signed every store-UI library it ever shipped, those with flaws
// mended since among them: a backup the user put in place of the client's own
// passes the signer's check whatever its version. The library's version is
// its own, nothing ties it to the client's: a backup is restored when its
// build is no older than the oldest this build restores, whatever version the
// client has and whichever of the user's and the machine's records names it
// (a setup may record it for the user alone). One below that floor, or one
// that states no version, is refused with the refusal's detail, without a
// copy left behind.
struct BackupVersionCase {
  const char* name;
  const char* library;             // a signed store-UI library; nullptr: a signed library without a version
  const wchar_t* user_version;     // the client's HKCU "Version"
  const wchar_t* machine_version;  // the client's HKLM "Version"; nullptr: none
  bool restored;
};
void PrintTo(const BackupVersionCase& c, std::ostream* os) { *os << c.name; }

class StoreUiBackupVersionTest : public ReinstallTest, public ::testing::WithParamInterface<BackupVersionCase> {};

TEST_P(StoreUiBackupVersionTest, OnlyABuildBelowTheFloorIsRefused) {
  const BackupVersionCase& c = GetParam();
  const fs::path library = c.library ? fs::path(ipc_testing::ToWindowsPath(c.library)) : SignedLibrary();
  fs::copy_file(library, backup_, fs::copy_options::overwrite_existing);
  const std::wstring client_key = base::PathManager::GetInstance().GetRegistryKey(base::ComponentKind::kClient);
  settings_test::SetString(HKEY_CURRENT_USER, client_key, L"Version", c.user_version);
  if (c.machine_version) {
    settings_test::SetString(HKEY_LOCAL_MACHINE, client_key, L"Version", c.machine_version);
  } else {
    ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, client_key.c_str(), L"Version");
  }
  install_testing::LogCapture log("reinstall_backup_version");

  const StepResult restored = RestoreStoreUiDll();
  EXPECT_EQ(static_cast<bool>(restored), c.restored) << log.Text();

  EXPECT_FALSE(fs::exists(client_dir_ / L"store_ui_dll.dll.restore"));
  if (c.restored) {
    EXPECT_TRUE(ReadFile(client_dir_ / L"store_ui_dll.dll") == ReadFile(library)) << "not the backup's library";
    return;
  }
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.failure().result_code, kResultSetupFailed);
  EXPECT_EQ(restored.failure().detail_code_0, kBackupTooOldError);
  EXPECT_FALSE(fs::exists(client_dir_ / L"store_ui_dll.dll"));
  EXPECT_EQ(log.Count("restore store ui dll fail, error: 1150"), 1u) << log.Text();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoreUiBackupVersionTest,
    ::testing::Values(
        BackupVersionCase{"TheClientsVersion", QL_SIGNED_STORE_UI_DLL, L"5.6.7.8", L"5.6.7.8", true},
        BackupVersionCase{"AnotherVersionThanTheClients", QL_SIGNED_OLDER_STORE_UI_DLL, L"5.6.7.8", L"5.6.7.8",
                          true},
        BackupVersionCase{"AnotherVersionTheUsersVersionNames", QL_SIGNED_OLDER_STORE_UI_DLL, L"5.0.0.1",
                          L"5.6.7.8", true},
        BackupVersionCase{"ClientRecordedForTheUserAlone", QL_SIGNED_STORE_UI_DLL, L"5.6.7.8", nullptr, true},
        BackupVersionCase{"ABuildBelowTheFloor", QL_SIGNED_BELOW_FLOOR_STORE_UI_DLL, L"5.6.7.8", L"5.6.7.8", false},
        BackupVersionCase{"ABuildBelowTheFloorTheUsersVersionNames", QL_SIGNED_BELOW_FLOOR_STORE_UI_DLL,
                          L"0.0.0.1", L"5.6.7.8", false},
        BackupVersionCase{"ALibraryWithoutAVersion", nullptr, L"5.6.7.8", L"5.6.7.8", false}),
    [](const ::testing::TestParamInfo<BackupVersionCase>& info) { return std::string(info.param.name); });

// The backup is read by its name in a folder any process of the user can
// fill: the signed library reached there through a link, or through a second
// name of a file the user keeps changing under another name, is not the
// backup the check and the copy would see alike. Neither is restored, and the
// run fails with the refusal's detail, without a copy left behind.
TEST_F(ReinstallTest, ABackupReachedThroughALinkIsNotRestored) {
  struct Case {
    const char* what;
    // False when the file system cannot make it.
    std::function<bool(const fs::path& backup, const fs::path& elsewhere)> plant;
  };
  const Case cases[] = {
      {"a second name of a signed library elsewhere",
       [](const fs::path& backup, const fs::path& elsewhere) {
         fs::copy_file(StoreUiLibrary(), elsewhere / L"library.dll", fs::copy_options::overwrite_existing);
         return ::CreateHardLinkW(backup.c_str(), (elsewhere / L"library.dll").c_str(), nullptr) != FALSE;
       }},
      {"a link to a signed library elsewhere, or, where the file system makes none to a file, to a folder",
       [](const fs::path& backup, const fs::path& elsewhere) {
         fs::copy_file(StoreUiLibrary(), elsewhere / L"zephris.bak", fs::copy_options::overwrite_existing);
         if (base::testing::MakeFileSymlink(backup.wstring(), (elsewhere / L"zephris.bak").wstring()) !=
             base::testing::LinkMade::kNone) {
           return true;
         }
         return base::testing::MakeJunction(backup.wstring(), elsewhere.wstring()) != base::testing::LinkMade::kNone;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path elsewhere = temp_.path() / L"elsewhere";
    fs::create_directories(elsewhere);
    ASSERT_TRUE(c.plant(backup_, elsewhere)) << "the link was not made";
    install_testing::LogCapture log("reinstall_linked_backup");

    const StepResult restored = RestoreStoreUiDll();

    ASSERT_FALSE(restored);
    EXPECT_EQ(restored.failure().result_code, kResultSetupFailed);
    EXPECT_EQ(restored.failure().detail_code_0, kBackupReachedThroughALinkError);
    EXPECT_FALSE(fs::exists(client_dir_ / L"store_ui_dll.dll"));
    EXPECT_FALSE(fs::exists(client_dir_ / L"store_ui_dll.dll.restore"));
    EXPECT_EQ(log.Count("restore store ui dll fail, error: 1920"), 1u) << log.Text();
    ASSERT_TRUE(base::testing::RemoveTreeOnHost(backup_.wstring()) || ::DeleteFileW(backup_.c_str()) ||
                ::RemoveDirectoryW(backup_.c_str()));
    ASSERT_FALSE(base::testing::Exists(backup_.wstring()));
  }
}

// The backup is the user's to make as large as they like: one larger than
// any library of the maker's is not copied into the client's folder, whose
// disk the elevated copy would fill, nor tried again, and the run fails with
// the refusal's detail, without a copy left behind.
TEST_F(ReinstallTest, ABackupLargerThanAnyLibraryIsNotCopied) {
  {
    // Made without writing its bytes: all but the last are a hole.
    std::ofstream out(backup_, std::ios::binary);
    out.seekp(static_cast<std::streamoff>(kMaxStoreUiBackupBytes));
    out << 'x';
  }
  ASSERT_EQ(fs::file_size(backup_), kMaxStoreUiBackupBytes + 1);
  install_testing::LogCapture log("reinstall_large_backup");

  const StepResult restored = RestoreStoreUiDll();

  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.failure().result_code, kResultSetupFailed);
  EXPECT_EQ(restored.failure().detail_code_0, kBackupTooLargeError);
  EXPECT_FALSE(fs::exists(client_dir_ / L"store_ui_dll.dll"));
  EXPECT_FALSE(fs::exists(client_dir_ / L"store_ui_dll.dll.restore"));
  EXPECT_EQ(log.Count("restore store ui dll fail, error: 223"), 1u) << log.Text();
}

// The client's version folder may have been made by a user before the
// installer took it over, with a second name of a file the user could not
// write left in it under the name the restore copies to. Taking the folder
// over does not change what it holds: the copy must not land in that file.
TEST_F(ReinstallTest, TheRestoreWritesNoOtherFileThroughASecondName) {
  WriteBackup();
  const fs::path victim = temp_.path() / L"victim.dll";
  { std::ofstream(victim, std::ios::binary) << "admin-only bytes"; }
  const fs::path staged = client_dir_ / L"store_ui_dll.dll.restore";
  ASSERT_TRUE(::CreateHardLinkW(staged.c_str(), victim.c_str(), nullptr)) << ::GetLastError();

  EXPECT_TRUE(RestoreStoreUiDll());

  EXPECT_TRUE(ReadFile(victim) == "admin-only bytes") << "the library was copied into the other file";
  EXPECT_TRUE(ReadFile(client_dir_ / L"store_ui_dll.dll") == ReadFile(StoreUiLibrary()));
  EXPECT_FALSE(fs::exists(staged));
}

// A junction left at the name the restore copies to, leading to an empty
// folder of anybody's, stays a link: nothing is removed through it, and
// nothing is copied there.
TEST_F(ReinstallTest, AJunctionAtTheStagedNameLeadsNoRemovalIntoItsTarget) {
  WriteBackup();
  const fs::path victim = temp_.path() / L"empty-victim";
  fs::create_directories(victim);
  const fs::path staged = client_dir_ / L"store_ui_dll.dll.restore";
  ASSERT_NE(base::testing::MakeJunction(staged.wstring(), victim.wstring()), base::testing::LinkMade::kNone);

  EXPECT_FALSE(RestoreStoreUiDll());

  EXPECT_TRUE(fs::is_directory(victim)) << "the folder behind the junction was removed";
  std::error_code ec;
  EXPECT_TRUE(fs::is_empty(victim, ec)) << "the library was copied through the junction";
  ASSERT_TRUE(base::testing::RemoveTreeOnHost(staged.wstring()));
}

// The user's own version (HKCU) names another version folder than the
// machine's (HKLM), the one the client runs from: one that stands (an older
// version's), or one not yet made. The library is restored where the client
// loads it, and nothing is written, or made, in the folder the user named.
struct UsersVersionCase {
  const char* name;
  const wchar_t* user_version;
  bool folder_stands;
};
void PrintTo(const UsersVersionCase& c, std::ostream* os) { *os << c.name; }

class StoreUiRestoreFolderTest : public ReinstallTest, public ::testing::WithParamInterface<UsersVersionCase> {};

TEST_P(StoreUiRestoreFolderTest, TheLibraryGoesToTheMachinesVersionFolder) {
  const UsersVersionCase& c = GetParam();
  WriteBackup();
  const fs::path users_folder = client_dir_.parent_path() / c.user_version;
  if (c.folder_stands) fs::create_directories(users_folder);
  settings_test::SetString(HKEY_CURRENT_USER,
                           base::PathManager::GetInstance().GetRegistryKey(base::ComponentKind::kClient), L"Version",
                           c.user_version);

  EXPECT_TRUE(RestoreStoreUiDll());

  EXPECT_TRUE(ReadFile(client_dir_ / L"store_ui_dll.dll") == ReadFile(StoreUiLibrary()))
      << "the folder the client runs from got no library";
  EXPECT_FALSE(fs::exists(client_dir_ / L"store_ui_dll.dll.restore"));
  EXPECT_FALSE(fs::exists(users_folder / L"store_ui_dll.dll"));
  EXPECT_FALSE(fs::exists(users_folder / L"store_ui_dll.dll.restore"));
  EXPECT_EQ(fs::exists(users_folder), c.folder_stands);
}

INSTANTIATE_TEST_SUITE_P(Cases, StoreUiRestoreFolderTest,
                         ::testing::Values(UsersVersionCase{"AnOlderFolderThatStands", L"1.5.0.0", true},
                                           UsersVersionCase{"AFolderNotYetMade", L"9.0.0.0", false}),
                         [](const ::testing::TestParamInfo<UsersVersionCase>& info) {
                           return std::string(info.param.name);
                         });

// What the client is asked to show, by pull-up type.
// A link at the install folder, to a folder of the user's laid out as the
// client's: the client's folder is not handed out, so the library's restore
// writes nothing where the link leads (nor beside the current folder), the
// run fails, and no uninstall entry or protocol points through the link.
TEST_F(ReinstallTest, NothingIsWrittenThroughALinkAtTheInstallFolder) {
  WriteBackup();
  const fs::path install = product_.install_path();
  const fs::path victim = temp_.path() / L"victim";
  const fs::path victim_client = victim / L"Application" / L"5.6.7.8";
  fs::create_directories(victim_client);
  fs::remove_all(install);
  ASSERT_NE(base::testing::MakeJunction(install.wstring(), victim.wstring()), base::testing::LinkMade::kNone);
  RemoveShellTraces();

  const StepResult restored = RestoreStoreUiDll();
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.failure().result_code, kResultSetupFailed);
  WriteUninstallAndProtocol(L"5.6.7.8");

  EXPECT_TRUE(fs::is_empty(victim_client));
  EXPECT_FALSE(settings_test::KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
  EXPECT_FALSE(settings_test::KeyExists(HKEY_CLASSES_ROOT, L"Quillorane"));
  for (const wchar_t* name : {L"store_ui_dll.dll", L"store_ui_dll.dll.restore", L"\\store_ui_dll.dll",
                              L"\\store_ui_dll.dll.restore"}) {
    EXPECT_FALSE(fs::exists(name)) << base::WideToUtf8(name);
  }
  ASSERT_TRUE(base::testing::RemoveTreeOnHost(install.wstring()));
}

TEST_F(ReinstallTest, ShowFlagsByPullupType) {
  WriteBackup();
  StartClientPeer();
  struct Case {
    int32_t pullup_type;
    bool main_window;
    bool tray;
  };
  const Case cases[] = {{0, false, true}, {1, true, true}, {2, false, true}, {3, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pullup_type);
    std::error_code ignored;
    fs::remove(received_, ignored);
    GlobalConfig::Instance().pullup_type = c.pullup_type;
    GlobalConfig::Instance().create_desktop_link = 0;
    GlobalConfig::Instance().create_start_menu_link = 0;
    ASSERT_TRUE(SwitchToNormalMode(L"1.0.0.0", ReinstallOptionsFromConfig()));
    const std::vector<json> requests = ShowRequests(true);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["data"], json({{"show_main_window", c.main_window}, {"show_tray", c.tray}}));
  }
}

// The context-menu extensions, with the rig's COM stand-in (it records its
// registration under HKCU\Software\QlTest\ComStub, by file name) as both
// libraries and the command-line recorder as the Windows 11 program.
// Another recorder is planted as regsvr32.exe in the current folder: the
// system's regsvr32 must be the one that registers the extension. This
// program is signed as the installer is; the client's files are copies signed
// by the same signer, or unsigned ones, which must be neither run nor loaded.
TEST_F(ReinstallTest, ContextMenusByWindowsVersion) {
  const std::wstring stub_key = L"Software\\QlTest\\ComStub";
  const auto registered = [&stub_key](const wchar_t* dll) {
    return settings_test::GetRawValue(HKEY_CURRENT_USER, stub_key, dll).found;
  };
  const fs::path record = temp_.path() / L"context_menu_args.txt";
  ASSERT_TRUE(SetEnvironmentVariableW(L"QL_RECORD_ARGS", record.c_str()));
  const fs::path planted = temp_.path() / L"planted";
  fs::create_directories(planted);
  fs::copy_file(ipc_testing::ToWindowsPath(QL_RECORD_ARGS_EXE), planted / L"regsvr32.exe");
  const fs::path previous_folder = fs::current_path();
  fs::current_path(planted);
  const bool windows11 = base::IsWindows11OrLater();
  const bool windows10 = base::IsWindows10OrLater();
  SCOPED_TRACE(std::string("windows 10: ") + (windows10 ? "yes" : "no") + ", 11: " + (windows11 ? "yes" : "no"));

  struct Case {
    bool signed_files;
    bool assistant_present;
  };
  for (const Case c : {Case{true, false}, Case{true, true}, Case{false, false}, Case{false, true}}) {
    SCOPED_TRACE(::testing::Message() << "signed: " << c.signed_files << ", assistant: " << c.assistant_present);
    const fs::path program = ipc_testing::ToWindowsPath(c.signed_files ? QL_SIGNED_RECORD_ARGS_EXE : QL_RECORD_ARGS_EXE);
    const fs::path library = ipc_testing::ToWindowsPath(c.signed_files ? QL_SIGNED_COM_STUB_DLL : QL_COM_STUB_DLL);
    const auto over = fs::copy_options::overwrite_existing;
    fs::create_directories(client_dir_ / L"win11_context_menu");
    fs::copy_file(program, client_dir_ / L"win11_context_menu" / L"PCvztContextMenuApp.exe", over);
    fs::copy_file(library, client_dir_ / L"context_menu_ext.dll", over);
    std::error_code ignored;
    fs::remove(client_dir_ / L"ZephrisAiAssistantContextMenu.dll", ignored);
    if (c.assistant_present) fs::copy_file(library, client_dir_ / L"ZephrisAiAssistantContextMenu.dll");
    fs::remove(record, ignored);
    base::DeleteRegTree(HKEY_CURRENT_USER, stub_key);
    EXPECT_TRUE(RegisterContextMenus());
    // The extension library is registered only between Windows 10 and 11;
    // on Windows 11 the program takes its place ("/u" first, then "/i").
    EXPECT_EQ(registered(L"context_menu_ext.dll"), c.signed_files && windows10 && !windows11);
    EXPECT_EQ(registered(L"ZephrisAiAssistantContextMenu.dll"), c.signed_files && c.assistant_present);
    EXPECT_EQ(install_testing::ArgumentsOf(ReadFile(record)), c.signed_files && windows11 ? "/i" : "");
    EXPECT_TRUE(UnregisterContextMenus());
    EXPECT_FALSE(registered(L"context_menu_ext.dll"));
    EXPECT_FALSE(registered(L"ZephrisAiAssistantContextMenu.dll"));
    EXPECT_EQ(install_testing::ArgumentsOf(ReadFile(record)), c.signed_files && windows11 ? "/u" : "");
  }
  fs::current_path(previous_folder);
  SetEnvironmentVariableW(L"QL_RECORD_ARGS", nullptr);
}

// The client's folder may be one its user can write (a folder they picked):
// a library checked there must stay the file checked until regsvr32 has done
// with it. The stand-in library tries to rename itself away while it is
// registered, as a user's process could between the check and the load.
TEST_F(ReinstallTest, AClientLibraryStaysInPlaceFromItsCheckToItsRegistration) {
  const std::wstring stub_key = L"Software\\QlTest\\ComStub";
  const auto recorded = [&stub_key](const wchar_t* name) {
    return settings_test::GetRawValue(HKEY_CURRENT_USER, stub_key, name).found;
  };
  base::DeleteRegTree(HKEY_CURRENT_USER, stub_key);
  fs::copy_file(SignedLibrary(), client_dir_ / L"ZephrisAiAssistantContextMenu.dll",
                fs::copy_options::overwrite_existing);
  EXPECT_TRUE(RegisterContextMenus());
  EXPECT_TRUE(recorded(L"ZephrisAiAssistantContextMenu.dll"));
  EXPECT_FALSE(recorded(L"ZephrisAiAssistantContextMenu.dll.movable"));
  EXPECT_TRUE(UnregisterContextMenus());
  base::DeleteRegTree(HKEY_CURRENT_USER, stub_key);
  std::error_code ignored;
  fs::remove(client_dir_ / L"ZephrisAiAssistantContextMenu.dll", ignored);
}

// A signed library regsvr32 cannot register (a program under the
// library's name, with no registration entry) is logged with regsvr32's code
// at each try: the registration's own unregistration first, its
// registration, the unregistration. One that registers logs nothing of the
// kind.
TEST_F(ReinstallTest, ARegistrationRegsvr32RefusesIsLogged) {
  const fs::path library = client_dir_ / L"ZephrisAiAssistantContextMenu.dll";
  struct Case {
    const char* what;
    fs::path file;
    size_t logged;
  };
  for (const Case& c : {Case{"not a library", ipc_testing::ToWindowsPath(QL_SIGNED_RECORD_ARGS_EXE), 1u},
                        Case{"a library", SignedLibrary(), 0u}}) {
    SCOPED_TRACE(c.what);
    fs::copy_file(c.file, library, fs::copy_options::overwrite_existing);
    install_testing::LogCapture log("reinstall_regsvr32_refuses");
    EXPECT_TRUE(RegisterContextMenus());
    EXPECT_TRUE(UnregisterContextMenus());
    EXPECT_EQ(log.Count("client COM library ZephrisAiAssistantContextMenu.dll register ended with regsvr32 code 0x"),
              c.logged)
        << log.Text();
    EXPECT_EQ(log.Count("client COM library ZephrisAiAssistantContextMenu.dll unregister ended with regsvr32 code 0x"),
              2 * c.logged)
        << log.Text();
  }
  base::DeleteRegTree(HKEY_CURRENT_USER, L"Software\\QlTest\\ComStub");
  std::error_code ignored;
  fs::remove(library, ignored);
}

// The assistant's library is registered from the client's folder that the
// machine's version names; whether it is there is asked of that folder too,
// not of the one the user's own version names.
struct AssistantPlaceCase {
  const char* name;
  bool in_the_machines_folder;
};
void PrintTo(const AssistantPlaceCase& c, std::ostream* os) { *os << c.name; }

class AssistantLibraryFolderTest : public ReinstallTest, public ::testing::WithParamInterface<AssistantPlaceCase> {};

TEST_P(AssistantLibraryFolderTest, OnlyTheMachinesVersionFolderCounts) {
  const std::wstring stub_key = L"Software\\QlTest\\ComStub";
  const auto registered = [&stub_key] {
    return settings_test::GetRawValue(HKEY_CURRENT_USER, stub_key, L"ZephrisAiAssistantContextMenu.dll").found;
  };
  base::DeleteRegTree(HKEY_CURRENT_USER, stub_key);
  const fs::path users_folder = client_dir_.parent_path() / L"1.5.0.0";
  fs::create_directories(users_folder);
  settings_test::SetString(HKEY_CURRENT_USER,
                           base::PathManager::GetInstance().GetRegistryKey(base::ComponentKind::kClient), L"Version",
                           L"1.5.0.0");
  const fs::path library =
      (GetParam().in_the_machines_folder ? client_dir_ : users_folder) / L"ZephrisAiAssistantContextMenu.dll";
  fs::copy_file(SignedLibrary(), library, fs::copy_options::overwrite_existing);

  EXPECT_TRUE(RegisterContextMenus());
  EXPECT_EQ(registered(), GetParam().in_the_machines_folder);
  if (GetParam().in_the_machines_folder) {
    EXPECT_TRUE(UnregisterContextMenus());
    EXPECT_FALSE(registered());
  }
  base::DeleteRegTree(HKEY_CURRENT_USER, stub_key);
  std::error_code ignored;
  fs::remove(library, ignored);
}

INSTANTIATE_TEST_SUITE_P(Cases, AssistantLibraryFolderTest,
                         ::testing::Values(AssistantPlaceCase{"InTheMachinesFolder", true},
                                           AssistantPlaceCase{"OnlyInTheUsersFolder", false}),
                         [](const ::testing::TestParamInfo<AssistantPlaceCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(ClientShowRequestJson, WritesOnlyPresentValues) {
  EXPECT_EQ(json(ClientShowRequest{}).dump(), "{}");
  EXPECT_EQ(json(ClientShowRequest{true, std::nullopt}).dump(), R"({"show_tray":true})");
  EXPECT_EQ(json(ClientShowRequest{false, true}).dump(), R"({"show_main_window":true,"show_tray":false})");
}

}  // namespace
