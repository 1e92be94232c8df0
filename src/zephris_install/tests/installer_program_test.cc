// QuilloraneInstaller.exe started as a child process in the test prefix: its
// exit codes, and what its start-up and shutdown leave behind (the device id
// in the registry, the firewall rule while it runs, the install-resources
// folder gone, the log lines and events).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/path_manager.h"
#include "base/registry.h"
#include "base/scoped_handle.h"
#include "base/single_instance.h"
#include "base/tests/settings_test_util.h"
#include "src/zephris_install/src/boot/installer_main.h"
#include "src/zephris_install/tests/installer_run.h"
#include "src/zephris_install/tests/installer_test_util.h"
#include "testing/firewall/netfw_stand_in.h"
#include "testing/firewall/netfw_stand_in_rig.h"
#include "testing/process/child_process.h"  // DosPath
#include "testing/telemetry/collector_rig.h"
#include "ui_toolkit/core/zip_reader.h"

namespace {

namespace fs = std::filesystem;
using installer_test::ReadString;

std::wstring InstallerPath() { return testing_process::DosPath(QL_INSTALLER_EXE); }

// The product as the installer sees it, started from nothing (a fresh
// machine) and put back to nothing afterwards; the firewall's policy class
// is the recording stand-in meanwhile.
class InstallerProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base::PathManager::GetInstance().Init(L"Quillorane");
    ClearProduct();
    log_start_ = installer_test::ProductLogSize();
    netfw_rig::PutStandInInPlace(testing_process::DosPath(QL_NETFW_STAND_IN));
  }
  void TearDown() override {
    netfw_rig::PutSystemServersBack();
    ClearProduct();
  }

  static void ClearProduct() {
    const std::wstring key = base::PathManager::GetInstance().GetRegistryKey(base::ComponentKind::kProduct);
    base::DeleteRegTree(HKEY_LOCAL_MACHINE, key);
    base::DeleteRegTree(HKEY_CURRENT_USER, key);
  }
  // Runs the installer with `arguments` to its end; its exit code.
  // With |notice_box_answered| the installer's notice box is answered as a
  // user would, by a click on its one button, and the flag says whether one
  // showed.
  // With |user|, that runs every 100 ms while the installer does, to act on its
  // windows as a user would.
  static std::optional<DWORD> RunInstaller(const std::wstring& arguments, bool* notice_box_answered = nullptr,
                                           const std::function<void(DWORD process_id)>& user = {}) {
    installer_test::InstallerRun run;
    if (!run.Start(InstallerPath(), arguments)) {
      ADD_FAILURE() << "the installer did not start in its job: " << run.failure();
      return std::nullopt;
    }
    if (notice_box_answered != nullptr || user) {
      if (notice_box_answered != nullptr) *notice_box_answered = false;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
      while (!run.Wait(100) && std::chrono::steady_clock::now() < deadline) {
        if (user) {
          user(run.id());
          continue;
        }
        const HWND box = ::FindWindowW(L"zephris_install_messagebox", nullptr);
        DWORD owner = 0;
        if (box == nullptr || !::IsWindowVisible(box) || (::GetWindowThreadProcessId(box, &owner), owner) != run.id()) {
          continue;
        }
        // The confirm button alone, moved to the middle of the button row.
        const LPARAM at = MAKELPARAM(382, 184);
        ::PostMessageW(box, WM_MOUSEMOVE, 0, at);
        ::PostMessageW(box, WM_LBUTTONDOWN, MK_LBUTTON, at);
        ::PostMessageW(box, WM_LBUTTONUP, 0, at);
        *notice_box_answered = true;
      }
    }
    return run.Wait(90000);
  }

  // The client's files as its setup leaves them: the machine's version names
  // the folder the installer looks in, the user's the same. The folder, or
  // empty when the installer would not find them.
  static fs::path PlantClientFiles() {
    base::PathManager& paths = base::PathManager::GetInstance();
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
      if (!base::WriteRegString(root, paths.GetRegistryKey(base::ComponentKind::kClient), L"Version", L"5.0.0.1")) {
        return {};
      }
    }
    const fs::path client_folder = paths.HoldComponentDir(base::ComponentKind::kClient).path();
    for (const wchar_t* file : {L"Quillorane.exe", L"QuilloraneEmulator.exe"}) {
      std::ofstream(client_folder / file) << "client";
    }
    return paths.HasClientFiles() ? client_folder : fs::path();
  }

  // What the runs of this case appended to the product log.
  std::string NewLog() const { return installer_test::ProductLogFrom(log_start_); }

  std::uintmax_t log_start_ = 0;
};

// The program carries its skins as the zip resource ZIPRES 102, with the four
// layouts at the zip's root.
TEST(InstallerProgramResourcesTest, TheProgramCarriesTheSkinZip) {
  const HMODULE program =
      ::LoadLibraryExW(InstallerPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(program, nullptr) << ::GetLastError();
  const HRSRC found = ::FindResourceW(program, MAKEINTRESOURCEW(102), L"ZIPRES");
  ASSERT_NE(found, nullptr);
  const void* bytes = ::LockResource(::LoadResource(program, found));
  const DWORD size = ::SizeofResource(program, found);
  ASSERT_NE(bytes, nullptr);
  SkinUI::ZipHandleUI* zip = SkinUI::ZipOpenFromMemory(bytes, size, nullptr);
  ASSERT_NE(zip, nullptr);
  for (const wchar_t* entry : {L"zephri_install_ui.xml", L"zephri_install_sdk_ui.xml", L"zephri_install_messagebox.xml",
                               L"zephri_install_feedback_box.xml", L"img/bkg_main.png"}) {
    int index = -1;
    SkinUI::ZipItemRecordUI item;
    EXPECT_EQ(SkinUI::ZipFindItem(zip, entry, false, &index, &item), SkinUI::kZipOk)
        << testing::PrintToString(std::wstring(entry));
    EXPECT_GT(item.uncompressed_size, 0u);
  }
  SkinUI::ZipClose(zip);
  ::FreeLibrary(program);
}

// The visible top-level window of |class_name| that belongs to the process.
HWND WindowOf(DWORD process_id, const wchar_t* class_name) {
  const HWND window = ::FindWindowW(class_name, nullptr);
  DWORD owner = 0;
  if (window == nullptr || !::IsWindowVisible(window)) return nullptr;
  ::GetWindowThreadProcessId(window, &owner);
  return owner == process_id ? window : nullptr;
}

void ClickAt(HWND window, POINT at) {
  const LPARAM where = MAKELPARAM(at.x, at.y);
  ::PostMessageW(window, WM_MOUSEMOVE, 0, where);
  ::PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, where);
  ::PostMessageW(window, WM_LBUTTONUP, 0, where);
}

// Centres of buttons in the skins' layouts at 100 %.
constexpr POINT kSdkCancelButton{349, 348};
constexpr POINT kMainCloseButton{646, 24};
constexpr POINT kBoxConfirmButton{272, 176};

// The user cancels the engine-SDK window's offer.
void CancelSdkWindow(DWORD process_id) {
  if (const HWND window = WindowOf(process_id, L"zephris_install_sdk")) ClickAt(window, kSdkCancelButton);
}

// The user closes the main window and confirms the quit question.
void QuitMainWindow(DWORD process_id) {
  if (const HWND box = WindowOf(process_id, L"zephris_install_messagebox")) {
    ClickAt(box, kBoxConfirmButton);
  } else if (const HWND window = WindowOf(process_id, L"zephris_install")) {
    if (::IsWindowEnabled(window)) ClickAt(window, kMainCloseButton);
  }
}

TEST_F(InstallerProgramTest, EachWindowFrontEndShowsItsWindowAndEndsWhenTheUserLeaves) {
  struct Case {
    const wchar_t* arguments;
    void (*user)(DWORD);
  } cases[] = {
      {L"", QuitMainWindow},
      {L"--install-ui 1", CancelSdkWindow},
      {L"--mode 0 --install-ui 1", CancelSdkWindow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "arguments: " << testing::PrintToString(std::wstring(c.arguments)));
    log_start_ = installer_test::ProductLogSize();
    EXPECT_EQ(RunInstaller(c.arguments, nullptr, c.user), 0u);
    EXPECT_EQ(NewLog().find("has no skin"), std::string::npos) << NewLog();
  }
}

// The installer lies where its user downloaded it. While it runs, its file
// cannot be renamed away and replaced by another program: the firewall rule
// it makes for itself names that path.
TEST_F(InstallerProgramTest, ItsOwnFileStaysInPlaceWhileItRuns) {
  const testing_process::TempFolder folder;
  const fs::path copy = fs::path(folder.path()) / L"QuilloraneInstaller.exe";
  ASSERT_TRUE(::CopyFileW(InstallerPath().c_str(), copy.c_str(), FALSE));
  installer_test::InstallerRun run;
  ASSERT_TRUE(run.Start(copy, L"--install-ui 1")) << run.failure();
  std::optional<bool> renamed;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (!run.Wait(100) && std::chrono::steady_clock::now() < deadline) {
    if (WindowOf(run.id(), L"zephris_install_sdk") == nullptr) continue;
    if (!renamed) renamed = ::MoveFileW(copy.c_str(), (copy.wstring() + L".old").c_str()) != FALSE;
    CancelSdkWindow(run.id());
  }
  EXPECT_EQ(run.Wait(90000), std::optional<DWORD>(0));
  ASSERT_TRUE(renamed) << "the window never showed";
  EXPECT_FALSE(*renamed);
}

TEST_F(InstallerProgramTest, StartUpLeavesTheDeviceIdAndTheRuleAndClearsInstallResources) {
  const fs::path resources = base::PathManager::GetInstance().HoldTempDir(base::TempDirKind::kInstallResources).path();
  ASSERT_FALSE(resources.empty());
  fs::create_directories(resources / L"left");
  std::ofstream(resources / L"left" / L"7za.dll", std::ios::binary) << "from an earlier run";

  ASSERT_EQ(RunInstaller(L"--install-ui 1", nullptr, CancelSdkWindow), 0u);

  // What an earlier run left is gone; the engine names its own folder anew.
  EXPECT_FALSE(fs::exists(resources / L"left"));
  const std::wstring env_key = base::PathManager::GetInstance().GetEnvKey();
  const std::optional<std::wstring> machine = ReadString(HKEY_LOCAL_MACHINE, env_key, L"svid");
  const std::optional<std::wstring> user = ReadString(HKEY_CURRENT_USER, env_key, L"svid");
  ASSERT_TRUE(machine);
  EXPECT_TRUE(std::regex_match(*machine, std::wregex(L"[0-9a-f]{32}"))) << testing::PrintToString(*machine);
  EXPECT_EQ(user, machine);

  // Added at start-up for the installer's own file, removed at shutdown.
  const std::vector<std::wstring> calls = netfw_rig::Calls();
  const auto at = [&calls](const std::wstring& call) {
    return std::find(calls.begin(), calls.end(), call) - calls.begin();
  };
  const std::ptrdiff_t named = at(L"Rule.put_Name(Zephris Installer)");
  const std::ptrdiff_t program = at(L"Rule.put_ApplicationName(" + InstallerPath() + L")");
  const std::ptrdiff_t added = at(L"Rules.Add");
  const std::ptrdiff_t removed = at(L"Rules.Remove(Zephris Installer)");
  const std::ptrdiff_t end = static_cast<std::ptrdiff_t>(calls.size());
  EXPECT_LT(named, end) << testing::PrintToString(calls);
  EXPECT_LT(program, end) << testing::PrintToString(calls);
  EXPECT_LT(added, removed) << testing::PrintToString(calls);
  EXPECT_LT(removed, end) << testing::PrintToString(calls);
  EXPECT_FALSE(settings_test::KeyExists(HKEY_CURRENT_USER,
                                        std::wstring(kNetFwStandInKey) + L"\\Rules\\Zephris Installer"));
}

std::wstring RuleKey() { return std::wstring(kNetFwStandInKey) + L"\\Rules\\Zephris Installer"; }

DWORD RuleDword(const wchar_t* name) {
  const settings_test::RawValue raw = settings_test::GetRawValue(HKEY_CURRENT_USER, RuleKey(), name);
  DWORD value = 0xDEAD;
  if (raw.found && raw.type == REG_DWORD && raw.bytes.size() == sizeof(value)) {
    std::memcpy(&value, raw.bytes.data(), sizeof(value));
  }
  return value;
}

// A rule of the installer's name that an earlier run left (it never reached
// its shutdown), since pointed at another program, narrowed to one profile
// and turned into one letting UDP in: none of it carries over into the rule
// of this run.
TEST_F(InstallerProgramTest, ARuleLeftByAnEarlierRunIsReplacedWholeAtStartUp) {
  settings_test::SetString(HKEY_CURRENT_USER, RuleKey(), L"ApplicationName",
                           L"C:\\users\\someone\\Downloads\\QuilloraneInstaller.exe");
  const std::pair<const wchar_t*, DWORD> left[] = {
      {L"Action", 1}, {L"Enabled", 1}, {L"Profiles", 1}, {L"Direction", 1}, {L"Protocol", 17}};
  for (const auto& [name, value] : left) settings_test::SetDword(HKEY_CURRENT_USER, RuleKey(), name, value);

  std::optional<std::wstring> program;
  std::vector<DWORD> properties;
  EXPECT_EQ(RunInstaller(L"--install-ui 1", nullptr,
                         [&](DWORD process_id) {
                           if (WindowOf(process_id, L"zephris_install_sdk") == nullptr) return;
                           if (!program) {
                             program = ReadString(HKEY_CURRENT_USER, RuleKey(), L"ApplicationName")
                                           .value_or(L"<no rule>");
                             for (const wchar_t* name : {L"Action", L"Enabled", L"Profiles", L"Direction", L"Protocol"}) {
                               properties.push_back(RuleDword(name));
                             }
                           }
                           CancelSdkWindow(process_id);
                         }),
            0u);
  ASSERT_TRUE(program) << "the window never showed";
  EXPECT_EQ(*program, InstallerPath());
  // Allow, enabled, every profile; outgoing TCP only.
  EXPECT_EQ(properties, (std::vector<DWORD>{1, 1, 0x7FFFFFFF, 2, 6})) << testing::PrintToString(netfw_rig::Calls());
  EXPECT_FALSE(settings_test::KeyExists(HKEY_CURRENT_USER, RuleKey()));
}

// The system ends a program as the session ends once it has told its
// windows; the installer's rule is gone by then. The end is told here and
// the process left running, to be seen without its rule.
TEST_F(InstallerProgramTest, TheSessionEndTakesTheRuleAway) {
  bool told = false;
  bool rule_before = false;
  bool rule_after = true;
  EXPECT_EQ(RunInstaller(L"--install-ui 1", nullptr,
                         [&](DWORD process_id) {
                           if (WindowOf(process_id, L"zephris_install_sdk") == nullptr) return;
                           if (!told) {
                             told = true;
                             rule_before = settings_test::KeyExists(HKEY_CURRENT_USER, RuleKey());
                             // Every top-level window of the process is told, as the system does.
                             for (HWND window = ::FindWindowExW(nullptr, nullptr, nullptr, nullptr); window != nullptr;
                                  window = ::FindWindowExW(nullptr, window, nullptr, nullptr)) {
                               DWORD owner = 0;
                               ::GetWindowThreadProcessId(window, &owner);
                               if (owner != process_id) continue;
                               DWORD_PTR answer = 0;
                               ::SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_BLOCK, 20000,
                                                     &answer);
                             }
                             rule_after = settings_test::KeyExists(HKEY_CURRENT_USER, RuleKey());
                           }
                           CancelSdkWindow(process_id);
                         }),
            0u);
  ASSERT_TRUE(told) << "the window never showed";
  EXPECT_TRUE(rule_before);
  EXPECT_FALSE(rule_after) << testing::PrintToString(netfw_rig::Calls());
}

// The stored IPC figures lie under HKCU, where the user writes, and are read
// at shutdown: whatever they hold, the shutdown completes and the rule goes.
// Figures in shape, however much longer than the installer's own, get this
// run's added; a value past the bounds of the read is left as it is for the
// programs that wrote it; one that is not JSON gives way to this run's. Each
// run of the installer meets one case in each of the two values.
TEST_F(InstallerProgramTest, HostileStoredIpcFiguresLeaveTheShutdownWhole) {
  const std::wstring sent = LR"([{"from":1,"msg_id":3,"to":2},{"success":7,"total":7}])";
  const std::wstring received = LR"([{"from":1,"msg_id":3,"to":2},{"avg_cost":7,"total":7}])";
  enum Outcome { kAdded, kLeft, kReplaced };
  struct Case {
    const char* what;
    std::wstring stored;
    Outcome outcome;
    std::wstring entry;  // with kAdded: what stays of it
  };
  struct Run {
    Case send;
    Case recv;
  } runs[] = {
      {{"figures in shape, far longer than the installer's", L"[" + sent + L"]" + std::wstring(100000, L' '), kAdded,
        sent},
       {"longer than the read's bound",
        L"[" + received + L"]" + std::wstring((1024 * 1024), L' '), kLeft}},
      {{"nested deep, never closed", std::wstring(1000000, L'['), kReplaced},
       {"nested deep", std::wstring(400000, L'[') + std::wstring(400000, L']'), kLeft}},
  };
  const std::wstring product_key = base::PathManager::GetInstance().GetRegistryKey(base::ComponentKind::kProduct);
  for (const Run& run : runs) {
    SCOPED_TRACE(testing::Message() << run.send.what << " / " << run.recv.what);
    ClearProduct();
    netfw_rig::ClearStandIn();
    ASSERT_TRUE(base::WriteRegString(HKEY_CURRENT_USER, product_key, L"ipc_send_analysis", run.send.stored));
    ASSERT_TRUE(base::WriteRegString(HKEY_CURRENT_USER, product_key, L"ipc_recv_analysis", run.recv.stored));

    EXPECT_EQ(RunInstaller(L"--install-ui 1", nullptr, CancelSdkWindow), 0u);

    const std::vector<std::wstring> calls = netfw_rig::Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), L"Rules.Add"), calls.end()) << testing::PrintToString(calls);
    EXPECT_FALSE(settings_test::KeyExists(HKEY_CURRENT_USER, RuleKey())) << testing::PrintToString(calls);
    const std::pair<const wchar_t*, const Case*> values[] = {{L"ipc_send_analysis", &run.send},
                                                             {L"ipc_recv_analysis", &run.recv}};
    for (const auto& [name, c] : values) {
      SCOPED_TRACE(c->what);
      const std::wstring kept = ReadString(HKEY_CURRENT_USER, product_key, name).value_or(L"<none>");
      switch (c->outcome) {
        case kAdded:
          // Written anew, compact, with the planted entry beside this run's.
          EXPECT_LT(kept.size(), 4096u);
          EXPECT_NE(kept.find(c->entry), std::wstring::npos) << testing::PrintToString(kept.substr(0, 200));
          break;
        case kLeft:
          EXPECT_TRUE(kept == c->stored) << kept.size() << " characters kept";
          break;
        case kReplaced:
          EXPECT_LT(kept.size(), 4096u);
          EXPECT_EQ(kept.find(LR"("from":1,)"), std::wstring::npos) << testing::PrintToString(kept.substr(0, 200));
          break;
      }
    }
  }
}

TEST_F(InstallerProgramTest, AnInstallResourcesFolderInUseLeavesStartUpAlone) {
  const fs::path resources = base::PathManager::GetInstance().HoldTempDir(base::TempDirKind::kInstallResources).path();
  ASSERT_FALSE(resources.empty());
  const fs::path held = resources / L"7za.dll";
  base::ScopedKernelHandle file(::CreateFileW(held.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  ASSERT_TRUE(file);

  EXPECT_EQ(RunInstaller(L"--install-ui 1", nullptr, CancelSdkWindow), 0u);
  EXPECT_TRUE(fs::exists(held));
  file.Close();
  std::error_code ignored;
  fs::remove_all(resources, ignored);
}

// Client files on the machine change nothing: they may be those of the
// install the other installer is carrying out. Nor does the refused start
// touch the firewall rule that the running installer holds.
TEST_F(InstallerProgramTest, AnotherInstallerEndsTheStartWithExitCode0OnEveryRoad) {
  // This process holds the mark every full installer takes, and the rule
  // is the running installer's, for its own file.
  ASSERT_FALSE(base::CheckInstallerSingleInstance(2000, 0, true));
  const std::wstring rule_key = std::wstring(kNetFwStandInKey) + L"\\Rules\\Zephris Installer";
  const std::wstring running = L"C:\\Program Files\\Running\\QuilloraneInstaller.exe";
  settings_test::SetString(HKEY_CURRENT_USER, rule_key, L"ApplicationName", running);
  for (const wchar_t* name : {L"Action", L"Enabled"}) settings_test::SetDword(HKEY_CURRENT_USER, rule_key, name, 1);
  struct Case {
    const wchar_t* arguments;
    bool box_shown;
    bool client_files;
  } cases[] = {
      {L"--mode 2", false, false},  // silent: no box
      {L"", true, false},
      {L"--mode 2", false, true},
      {L"", true, true},
  };
  // The failure goes out as telemetry to the collector.
  telemetry_rig::CollectorRig collector;
  ASSERT_TRUE(collector.Start("ok"));
  std::vector<std::string> sessions;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "arguments: " << testing::PrintToString(std::wstring(c.arguments))
                                    << ", client files: " << c.client_files);
    ClearProduct();
    fs::path client_folder;
    if (c.client_files) {
      client_folder = PlantClientFiles();
      ASSERT_FALSE(client_folder.empty());
    }
    log_start_ = installer_test::ProductLogSize();
    bool box_answered = false;
    EXPECT_EQ(RunInstaller(c.arguments, &box_answered), 0u);
    if (!client_folder.empty()) {
      std::error_code ignored;
      fs::remove_all(client_folder, ignored);
    }
    EXPECT_EQ(box_answered, c.box_shown);
    const std::string log = NewLog();
    // Logged on every road: a silent run's exit code is that of a finished one.
    EXPECT_NE(log.find("another installer is running"), std::string::npos) << log;
    EXPECT_EQ(log.find("has no skin"), std::string::npos) << log;
    // One "dt_error" with 101 of a new session, and no event of a front end
    // in that session: it ended in start-up.
    std::string session;
    std::vector<nlohmann::json> events;
    telemetry_rig::WaitFor(
        [&] {
          events = collector.Events();
          for (const auto& event : events) {
            const auto& params = event["params"];
            if (event.value("event_code", "") != "dt_error" || params.value("error_code", "") != "101") continue;
            const std::string id = params.value("session_id", "");
            if (std::find(sessions.begin(), sessions.end(), id) == sessions.end()) session = id;
          }
          return !session.empty();
        },
        std::chrono::seconds(20));
    ASSERT_FALSE(session.empty()) << collector.Log();
    sessions.push_back(session);
    for (const auto& event : events) {
      if (event["params"].value("session_id", "") != session) continue;
      EXPECT_NE(event.value("event_code", ""), "common_action");
    }
    EXPECT_EQ(ReadString(HKEY_CURRENT_USER, rule_key, L"ApplicationName"), running)
        << testing::PrintToString(netfw_rig::Calls());
  }
}

// Over a product that stands whole (client files, its registration, no
// install left unfinished) a silent run only completes, writing nothing of the
// product's: the product's programs start such runs to have the client started,
// and another installer's mark does not end it. A run with a window installs
// again over that product, and still ends for the mark.
TEST_F(InstallerProgramTest, AnotherInstallersMarkEndsOnlyRunsThatWrite) {
  ASSERT_FALSE(base::CheckInstallerSingleInstance(2000, 0, true));
  base::PathManager& paths = base::PathManager::GetInstance();
  const std::wstring product_key = paths.GetRegistryKey(base::ComponentKind::kProduct);
  const std::wstring uninstall_key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillorane";
  struct Case {
    const wchar_t* arguments;
    bool ends;
  } cases[] = {
      {L"--mode 2", false},
      {L"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.arguments)));
    ClearProduct();
    ASSERT_TRUE(base::WriteRegString(HKEY_LOCAL_MACHINE, product_key, L"Version", L"5.0.0.1"));
    ASSERT_TRUE(base::WriteRegString(HKEY_LOCAL_MACHINE, uninstall_key, L"DisplayVersion", L"5.0.0.1"));
    const fs::path client_folder = PlantClientFiles();
    ASSERT_FALSE(client_folder.empty());
    log_start_ = installer_test::ProductLogSize();
    bool box_answered = false;

    EXPECT_EQ(RunInstaller(c.arguments, &box_answered), 0u);

    std::error_code ignored;
    fs::remove_all(client_folder, ignored);
    base::DeleteRegTree(HKEY_LOCAL_MACHINE, uninstall_key);
    EXPECT_EQ(box_answered, c.ends);
    const std::string log = NewLog();
    EXPECT_EQ(log.find("another installer is running") != std::string::npos, c.ends) << log;
    EXPECT_EQ(log.find("this run only completes over the installed product") != std::string::npos, !c.ends) << log;
  }
  ClearProduct();
  base::ReleaseInstallerSingleInstance(2000, 0, true);
}

// Two installers started at once: the one that finds the other's mark
// writes nothing of the product's before it ends, neither the registry
// values of a fresh machine (the other's channel and install source stay
// as the other wrote them) nor a folder of the install (its looks at the
// install folder make none). The mark is this process's, taken as the
// first installer takes it; the install folder's and the values' absence
// are what the other left.
TEST_F(InstallerProgramTest, AnotherInstallerWritesNothingOfTheProductsBeforeItEnds) {
  ASSERT_FALSE(base::CheckInstallerSingleInstance(2000, 0, true));
  const fs::path install = base::PathManager::GetInstance().FindInstallPath();
  ASSERT_FALSE(install.empty());
  const std::wstring product_key = base::PathManager::GetInstance().GetRegistryKey(base::ComponentKind::kProduct);
  struct Case {
    const wchar_t* arguments;
    bool box_shown;
  } cases[] = {
      {L"--mode 2", false},
      {L"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.arguments)));
    ClearProduct();
    std::error_code ignored;
    fs::remove_all(install, ignored);
    ASSERT_FALSE(fs::exists(install));
    log_start_ = installer_test::ProductLogSize();
    bool box_answered = false;

    EXPECT_EQ(RunInstaller(c.arguments, &box_answered), 0u);

    EXPECT_EQ(box_answered, c.box_shown);
    const std::string log = NewLog();
    EXPECT_NE(log.find("another installer is running"), std::string::npos) << log;
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, product_key, L"InstallSource"), std::nullopt);
    EXPECT_FALSE(settings_test::GetRawValue(HKEY_LOCAL_MACHINE, product_key, L"ChannelId").found);
    EXPECT_FALSE(fs::exists(install)) << "the install folder was made";
  }
}

}  // namespace
