#include "base/path_manager.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>
#include <fstream>
#include <string>
#include <thread>

#include "base/delete_tree.h"
#include "base/folder_chain_trust.h"
#include "base/system_folders.h"
#include "base/tests/access_lists.h"
#include "base/tests/planted_drive.h"
#include "base/tests/reparse_points.h"
#include "base/tests/settings_test_util.h"
#include "base/tests/start_latch.h"
#include "base/text_conversion.h"
#include "base/user_profile_root.h"

namespace {

namespace fs = std::filesystem;
using base::AppDataDirKind;
using base::ComponentKind;
using base::TempDirKind;
using settings_test::SetDword;
using settings_test::SetQword;
using settings_test::SetString;

bool EndsWith(const std::wstring& text, const std::wstring& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Every case runs under a product name of its own, with its install path in
// a temporary folder of its own.
class PathManagerTest : public testing::Test {
 protected:
  void SetUp() override { SetString(HKEY_LOCAL_MACHINE, key(), L"InstallPath", install_path()); }

  base::PathManager& paths() { return base::PathManager::GetInstance(); }
  const std::wstring& key() const { return product_.key(); }
  std::wstring install_path() const { return (temp_.path() / "install").wstring(); }

  settings_test::ScopedTestProduct product_;
  settings_test::ScopedTempDir temp_;
};

TEST_F(PathManagerTest, RegistryKeysOfEveryKind) {
  const std::wstring product = L"SOFTWARE\\Orvalis\\" + product_.name();
  EXPECT_EQ(key(), product);
  const struct {
    ComponentKind kind;
    std::wstring key;
  } cases[] = {
      {ComponentKind::kProduct, product},
      {ComponentKind::kClient, product + L"\\QuilloraneEmulator"},
      {ComponentKind::kBox, L"SOFTWARE\\QuilloraneBox"},
      {ComponentKind::kImage, product + L"\\Image"},
      {ComponentKind::kMinaroRuntime, product + L"\\MinaroRuntime"},
      {ComponentKind::kLudrix, product + L"\\Ludrix"},
      {ComponentKind::kTikoApplet, product + L"\\TikoApplet"},
      {ComponentKind::kNimbrelRuntime, product + L"\\NimbrelRuntime"},
      {ComponentKind::kReserved8, product + L"\\"},
      {ComponentKind::kReserved9, product + L"\\"},
      {ComponentKind::kReserved11, product + L"\\"},
      {ComponentKind::kKesmoEngine, product + L"\\KesmoEngine"},
      {static_cast<ComponentKind>(13), L""},
      {static_cast<ComponentKind>(-1), L""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(paths().GetRegistryKey(c.kind), c.key) << static_cast<int>(c.kind);
  }
  EXPECT_EQ(paths().GetEnvKey(), product + L"\\Env");
  EXPECT_EQ(paths().GetSettingsKey(), product + L"\\Settings\\QuilloraneSettings");
}

// A program states what it installs by such a name: only the names of the
// table stand for a kind, the box's among them.
TEST(ComponentKindOfRegistryNameTest, OnlyTheTablesNamesAreKinds) {
  const struct {
    std::wstring_view name;
    std::optional<ComponentKind> kind;
  } cases[] = {
      {L"QuilloraneEmulator", ComponentKind::kClient},
      {L"quilloraneemulator", ComponentKind::kClient},
      {L"QuilloraneBox", ComponentKind::kBox},
      {L"Image", ComponentKind::kImage},
      {L"MinaroRuntime", ComponentKind::kMinaroRuntime},
      {L"Ludrix", ComponentKind::kLudrix},
      {L"TikoApplet", ComponentKind::kTikoApplet},
      {L"NimbrelRuntime", ComponentKind::kNimbrelRuntime},
      {L"KesmoEngine", ComponentKind::kKesmoEngine},
      {L"", std::nullopt},
      {L"Data", std::nullopt},
      {L"LUdrix2", std::nullopt},
      {L"Application", std::nullopt},
      {L"QuilloraneEmulator ", std::nullopt},
      {std::wstring_view(L"Image\0x", 7), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base::ComponentKindOfRegistryName(c.name), c.kind) << base::WideToUtf8(std::wstring(c.name));
  }
}

TEST_F(PathManagerTest, ComponentFoldersUnderTheInstallPath) {
  SetString(HKEY_LOCAL_MACHINE, paths().GetRegistryKey(ComponentKind::kClient), L"Version", L"9.1.0.3");
  SetString(HKEY_CURRENT_USER, paths().GetRegistryKey(ComponentKind::kTikoApplet), L"Version", L"2.0.0.0");
  const std::wstring root = install_path();
  const struct {
    ComponentKind kind;
    std::wstring install_dir;
    std::wstring working_dir;
  } cases[] = {
      {ComponentKind::kProduct, root + L"\\Data", L""},
      {ComponentKind::kClient, root + L"\\Application", root + L"\\Application\\9.1.0.3"},
      {ComponentKind::kImage, root + L"\\Image", root + L"\\Image"},
      {ComponentKind::kMinaroRuntime, root + L"\\MinaroRuntime", root + L"\\MinaroRuntime\\1.0.0.0"},
      {ComponentKind::kLudrix, root + L"\\LUdrix", root + L"\\LUdrix"},
      {ComponentKind::kTikoApplet, root + L"\\TikoApplet", root + L"\\TikoApplet\\2.0.0.0"},
      {ComponentKind::kNimbrelRuntime, root + L"\\OskanLaunch", L""},
      {ComponentKind::kReserved10, root, L""},
      {ComponentKind::kKesmoEngine, root + L"\\KesmoEngine", root + L"\\KesmoEngine"},
  };
  for (const auto& c : cases) {
    const int kind = static_cast<int>(c.kind);
    EXPECT_EQ(paths().HoldComponentInstallDir(c.kind).path(), c.install_dir) << kind;
    EXPECT_TRUE(fs::is_directory(c.install_dir)) << kind;
    EXPECT_EQ(paths().HoldComponentDir(c.kind).path(), c.working_dir) << kind;
    if (!c.working_dir.empty()) {
      EXPECT_TRUE(fs::is_directory(c.working_dir)) << kind;
    }
  }
}

// The looks name the folders the getters would hand out and make none of
// them; the held look finds a folder only once it stands.
TEST_F(PathManagerTest, TheLooksNameTheGettersFoldersAndMakeNone) {
  SetString(HKEY_LOCAL_MACHINE, paths().GetRegistryKey(ComponentKind::kClient), L"Version", L"9.1.0.3");
  SetString(HKEY_CURRENT_USER, paths().GetRegistryKey(ComponentKind::kClient), L"Version", L"8.0.0.2");
  SetString(HKEY_CURRENT_USER, paths().GetRegistryKey(ComponentKind::kTikoApplet), L"Version", L"2.0.0.0");
  const std::wstring root = install_path();
  const struct {
    ComponentKind kind;
    std::wstring install_dir;
    std::wstring working_dir;
  } cases[] = {
      {ComponentKind::kProduct, root + L"\\Data", L""},
      {ComponentKind::kClient, root + L"\\Application", root + L"\\Application\\8.0.0.2"},
      {ComponentKind::kImage, root + L"\\Image", root + L"\\Image"},
      {ComponentKind::kMinaroRuntime, root + L"\\MinaroRuntime", root + L"\\MinaroRuntime\\1.0.0.0"},
      {ComponentKind::kTikoApplet, root + L"\\TikoApplet", root + L"\\TikoApplet\\2.0.0.0"},
      {ComponentKind::kNimbrelRuntime, root + L"\\OskanLaunch", L""},
      {ComponentKind::kKesmoEngine, root + L"\\KesmoEngine", root + L"\\KesmoEngine"},
  };
  EXPECT_EQ(paths().FindInstallPath(), root);
  for (const auto& c : cases) {
    const int kind = static_cast<int>(c.kind);
    EXPECT_EQ(paths().FindComponentInstallDir(c.kind), c.install_dir) << kind;
    EXPECT_EQ(paths().FindComponentDir(c.kind), c.working_dir) << kind;
  }
  const base::Folder missing = paths().HoldExistingComponentDir(ComponentKind::kClient);
  EXPECT_EQ(missing.refusal(), base::Refusal::kMissing);
  EXPECT_FALSE(fs::exists(root)) << "a folder was made";

  // Made by the install: the held look finds the machine's version folder.
  const std::wstring made = paths().HoldComponentDir(ComponentKind::kClient).path();
  EXPECT_EQ(made, root + L"\\Application\\9.1.0.3");
  EXPECT_EQ(paths().HoldExistingComponentDir(ComponentKind::kClient).path(), made);
}

TEST_F(PathManagerTest, WorkingFolderOfAComponentWithoutOneCreatesNothing) {
  fs::remove_all(install_path());
  EXPECT_EQ(paths().HoldComponentDir(ComponentKind::kProduct).path(), L"");
  EXPECT_EQ(paths().HoldComponentDir(ComponentKind::kNimbrelRuntime).path(), L"");
  EXPECT_FALSE(fs::exists(install_path()));
}

TEST_F(PathManagerTest, ComponentVersionPrefersTheUsersOwn) {
  const std::wstring client = paths().GetRegistryKey(ComponentKind::kClient);
  struct Case {
    const wchar_t* user;     // nullptr: no value
    const wchar_t* machine;  // nullptr: no value
    std::wstring expected;
  } cases[] = {
      {nullptr, nullptr, L"1.0.0.0"},
      {nullptr, L"2.5.0.1", L"2.5.0.1"},
      {L"1.0.0.0", L"2.5.0.1", L"2.5.0.1"},
      {L"3.0.0.0", L"2.5.0.1", L"3.0.0.0"},
      {L"3.0.0.0", nullptr, L"3.0.0.0"},
  };
  for (const Case& c : cases) {
    base::DeleteRegTree(HKEY_CURRENT_USER, client);
    base::DeleteRegTree(HKEY_LOCAL_MACHINE, client);
    if (c.user) SetString(HKEY_CURRENT_USER, client, L"Version", c.user);
    if (c.machine) SetString(HKEY_LOCAL_MACHINE, client, L"Version", c.machine);
    EXPECT_EQ(paths().GetComponentVersion(ComponentKind::kClient), c.expected)
        << (c.user ? "user" : "-") << " " << (c.machine ? "machine" : "-");
  }
}

// The versioned folder is where the elevated installer runs programs from:
// a planted value that is no version counts as none.
TEST_F(PathManagerTest, OnlyAVersionNamesTheVersionedFolder) {
  const std::wstring client = paths().GetRegistryKey(ComponentKind::kClient);
  const std::wstring versions = install_path() + L"\\Application\\";
  struct Case {
    const wchar_t* user;     // nullptr: no value
    const wchar_t* machine;  // nullptr: no value
    std::wstring expected;
  } cases[] = {
      {L"5.0.0.1", nullptr, L"5.0.0.1"},
      {L"7", nullptr, L"7"},
      {L"10.20", nullptr, L"10.20"},
      {L"0.0.1", nullptr, L"0.0.1"},
      {L"..\\..\\..\\x", nullptr, L"1.0.0.0"},
      {L"..\\..\\..\\users\\Public\\planted", nullptr, L"1.0.0.0"},
      {L"1.0\\..\\..", nullptr, L"1.0.0.0"},
      {L"1.0/../..", nullptr, L"1.0.0.0"},
      {L"..", nullptr, L"1.0.0.0"},
      {L"1..2", nullptr, L"1.0.0.0"},
      {L".1", nullptr, L"1.0.0.0"},
      {L"1.", nullptr, L"1.0.0.0"},
      {L"1.2.3.4.5", nullptr, L"1.0.0.0"},
      {L"1.0.0.0a", nullptr, L"1.0.0.0"},
      {L"-1.0", nullptr, L"1.0.0.0"},
      {L" 1.0", nullptr, L"1.0.0.0"},
      {L"C:\\Windows", nullptr, L"1.0.0.0"},
      {L"\\\\server\\share", nullptr, L"1.0.0.0"},
      {L"", nullptr, L"1.0.0.0"},
      {L"..\\..\\..\\x", L"2.5.0.1", L"2.5.0.1"},  // a bad user value is no value: the machine's counts
      {nullptr, L"..\\..\\x", L"1.0.0.0"},
      {L"1..2", L"1.0\\..\\..", L"1.0.0.0"},
  };
  for (const Case& c : cases) {
    base::DeleteRegTree(HKEY_CURRENT_USER, client);
    base::DeleteRegTree(HKEY_LOCAL_MACHINE, client);
    if (c.user) SetString(HKEY_CURRENT_USER, client, L"Version", c.user);
    if (c.machine) SetString(HKEY_LOCAL_MACHINE, client, L"Version", c.machine);
    const std::wstring label = std::wstring(c.user ? c.user : L"-") + L" | " + (c.machine ? c.machine : L"-");
    EXPECT_EQ(paths().GetComponentVersion(ComponentKind::kClient), c.expected) << label;
    const std::wstring folder = paths().HoldComponentDir(ComponentKind::kClient).path();
    EXPECT_EQ(folder, versions + c.expected) << label;
    EXPECT_EQ(fs::path(folder).lexically_normal().parent_path(), fs::path(versions).lexically_normal().parent_path())
        << label;
  }
}

// Tries to rename each folder away (and puts back what moved): a held chain
// keeps every one of them in place.
void ExpectNoneRenamed(const std::vector<fs::path>& folders) {
  for (const fs::path& folder : folders) {
    const std::wstring away = folder.wstring() + L"-away";
    const bool renamed = ::MoveFileW(folder.c_str(), away.c_str()) != FALSE;
    EXPECT_FALSE(renamed) << base::WideToUtf8(folder.wstring());
    if (renamed) ::MoveFileW(away.c_str(), folder.c_str());
  }
}

// Code is run from the client's folder through its held chain: while it is
// held, neither the install folder nor any folder below it on the way can be
// renamed away and replaced by a folder of the renamer's; let go, they can.
TEST_F(PathManagerTest, AHeldClientFolderStaysInPlace) {
  SetString(HKEY_LOCAL_MACHINE, paths().GetRegistryKey(ComponentKind::kClient), L"Version", L"3.1.0.0");
  const fs::path install = install_path();
  const std::vector<fs::path> folders = {install, install / L"Application", install / L"Application\\3.1.0.0"};
  base::Folder held = paths().HoldComponentDir(ComponentKind::kClient);
  ASSERT_TRUE(held.IsValid());
  EXPECT_EQ(held.path(), folders.back().wstring());
  ExpectNoneRenamed(folders);
  held.Release();
  const std::wstring away = install.wstring() + L"-away";
  EXPECT_TRUE(::MoveFileW(install.c_str(), away.c_str()));
  ::MoveFileW(away.c_str(), install.c_str());
}

// Volume and file id of the folder at `path`; 0 when there is none.
uint64_t IdOfFolderAt(const fs::path& path) {
  const base::ScopedKernelHandle folder(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!folder || !::GetFileInformationByHandle(folder.Get(), &info)) return 0;
  return (uint64_t{info.dwVolumeSerialNumber} << 40) ^ (uint64_t{info.nFileIndexHigh} << 32) ^ info.nFileIndexLow;
}

// The names in each of `folders` that a takeover gives a folder it renames
// away.
std::vector<std::wstring> RenamedAwayIn(const std::vector<fs::path>& folders) {
  std::vector<std::wstring> aside;
  for (const fs::path& folder : folders) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().filename().wstring().find(L".replaced-") != std::wstring::npos) {
        aside.push_back(entry.path().wstring());
      }
    }
  }
  return aside;
}

// The install folders are asked for over and over while an install runs.
// Made (and taken over) by the first question, each later one finds them as
// they are: the same folders, none made anew in its place.
TEST_F(PathManagerTest, InstallFoldersMadeInThisRunAreFoundAgainAsTheyAre) {
  SetString(HKEY_LOCAL_MACHINE, paths().GetRegistryKey(ComponentKind::kClient), L"Version", L"9.1.0.3");
  const fs::path drive = temp_.path() / L"drive";
  const fs::path install = drive / product_.name();
  SetString(HKEY_LOCAL_MACHINE, key(), L"InstallPath", install.wstring());
  const std::vector<fs::path> folders = {install, install / L"Application", install / L"Application" / L"9.1.0.3"};
  ASSERT_EQ(paths().HoldComponentDir(ComponentKind::kClient).path(), folders[2].wstring());
  std::vector<uint64_t> made;
  for (const fs::path& folder : folders) made.push_back(IdOfFolderAt(folder));

  for (int again = 0; again < 2; ++again) {
    EXPECT_EQ(paths().HoldInstallPath().path(), folders[0].wstring());
    EXPECT_EQ(paths().HoldComponentInstallDir(ComponentKind::kClient).path(), folders[1].wstring());
    EXPECT_EQ(paths().HoldComponentDir(ComponentKind::kClient).path(), folders[2].wstring());
    EXPECT_EQ(paths().HoldComponentDir(ComponentKind::kClient).path(), folders[2].wstring());
  }
  for (size_t i = 0; i < folders.size(); ++i) {
    EXPECT_EQ(IdOfFolderAt(folders[i]), made[i]) << folders[i].string();
  }
  EXPECT_EQ(RenamedAwayIn({drive, install, folders[1]}), std::vector<std::wstring>{});
}

// While one thread holds the image folder (and the install folder above it),
// several others ask for the install folders at once and then write into the
// install folder. None is refused for the hold, and every file written is in
// the install folder, the same one throughout.
TEST_F(PathManagerTest, ThreadsAskingForTheInstallFolderWhileAnotherHoldsItGetIt) {
  constexpr int kThreads = 4;
  const fs::path install = temp_.path() / L"drive" / product_.name();
  SetString(HKEY_LOCAL_MACHINE, key(), L"InstallPath", install.wstring());
  base::Folder held = paths().HoldComponentDir(ComponentKind::kImage);
  ASSERT_TRUE(held.IsValid());
  const uint64_t made = IdOfFolderAt(install);

  test_util::StartLatch start(kThreads);
  test_util::StartLatch looked(kThreads);
  struct Answers {
    std::wstring install;
    std::wstring client;
    std::wstring image;
    bool client_held = false;
  };
  std::vector<Answers> answers(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      answers[i].install = paths().HoldInstallPath().path();
      answers[i].client = paths().HoldComponentInstallDir(ComponentKind::kClient).path();
      answers[i].image = paths().HoldComponentDir(ComponentKind::kImage).path();
      answers[i].client_held = paths().HoldComponentDir(ComponentKind::kClient).IsValid();
      // Every look is over before anything is written: a folder that held a
      // file when it was looked at would have been kept in any case.
      looked.arrive_and_wait();
      std::ofstream(install / (L"thread-" + std::to_wstring(i) + L".txt")) << i;
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::ofstream(install / L"holder.txt") << "held";

  for (int i = 0; i < kThreads; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(answers[i].install, install.wstring());
    EXPECT_EQ(answers[i].client, (install / L"Application").wstring());
    EXPECT_EQ(answers[i].image, (install / L"Image").wstring());
    EXPECT_TRUE(answers[i].client_held);
    EXPECT_TRUE(fs::is_regular_file(install / (L"thread-" + std::to_wstring(i) + L".txt")));
  }
  EXPECT_TRUE(fs::is_regular_file(install / L"holder.txt"));
  EXPECT_EQ(IdOfFolderAt(install), made);
  EXPECT_EQ(RenamedAwayIn({install.parent_path(), install}), std::vector<std::wstring>{});
}

// The user's version may name an older version folder, still there with
// programs the installer's signer signed: it is the version reported, but
// the folder code is run from is named by the machine's version whenever the
// machine holds one. A setup that records the version for the user alone
// leaves the machine none: the user's version, as a version, names the
// client's folder in the install folder then.
TEST_F(PathManagerTest, TheFolderCodeIsRunFromIsNamedByTheMachinesVersion) {
  const std::wstring client = paths().GetRegistryKey(ComponentKind::kClient);
  const std::wstring versions = install_path() + L"\\Application\\";
  struct Case {
    const wchar_t* user;     // nullptr: no value
    const wchar_t* machine;  // nullptr: no value
    std::wstring reported;
    std::wstring machines;  // GetMachineComponentVersion
    std::wstring run_from;
  } cases[] = {
      {L"4.0.0.1", L"5.0.0.1", L"4.0.0.1", L"5.0.0.1", L"5.0.0.1"},
      {L"6.0.0.1", L"5.0.0.1", L"6.0.0.1", L"5.0.0.1", L"5.0.0.1"},
      {L"4.0.0.1", nullptr, L"4.0.0.1", L"1.0.0.0", L"4.0.0.1"},
      {nullptr, L"5.0.0.1", L"5.0.0.1", L"5.0.0.1", L"5.0.0.1"},
      {L"4.0.0.1", L"..\\..\\x", L"4.0.0.1", L"1.0.0.0", L"4.0.0.1"},
      {nullptr, nullptr, L"1.0.0.0", L"1.0.0.0", L"1.0.0.0"},
      {L"..\\..\\x", nullptr, L"1.0.0.0", L"1.0.0.0", L"1.0.0.0"},
      // A part of any length would name whatever folder the user wants.
      {L"4.0.0.12345678901", L"5.0.0.1", L"5.0.0.1", L"5.0.0.1", L"5.0.0.1"},
      {L"4.0.0.12345678901", nullptr, L"1.0.0.0", L"1.0.0.0", L"1.0.0.0"},
      {L"4.0.0.1", L"5.0.0.12345678901", L"4.0.0.1", L"1.0.0.0", L"4.0.0.1"},
      {L"4.0.0.1234567890", L"5.0.0.1", L"4.0.0.1234567890", L"5.0.0.1", L"5.0.0.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.user ? base::WideToUtf8(c.user) : "-") << " / "
                                    << (c.machine ? base::WideToUtf8(c.machine) : "-"));
    base::DeleteRegTree(HKEY_CURRENT_USER, client);
    base::DeleteRegTree(HKEY_LOCAL_MACHINE, client);
    if (c.user) SetString(HKEY_CURRENT_USER, client, L"Version", c.user);
    if (c.machine) SetString(HKEY_LOCAL_MACHINE, client, L"Version", c.machine);
    EXPECT_EQ(paths().GetComponentVersion(ComponentKind::kClient), c.reported);
    EXPECT_EQ(paths().GetMachineComponentVersion(ComponentKind::kClient), c.machines);
    EXPECT_EQ(paths().GetCodeComponentVersion(ComponentKind::kClient), c.run_from);
    EXPECT_EQ(paths().HoldComponentDir(ComponentKind::kClient).path(), versions + c.run_from);
    EXPECT_EQ(paths().FindMachineComponentDir(ComponentKind::kClient), versions + c.run_from);
  }
}

TEST_F(PathManagerTest, AProgramPlantedBesideTheInstallFolderIsNotTheClients) {
  // Where "..\..\planted" would lead from <install>\Application.
  const fs::path planted = temp_.path() / "planted";
  fs::create_directories(planted);
  std::ofstream(planted / "opengl_checker.exe") << "MZ planted";
  std::ofstream(planted / "Quilloranix.exe") << "MZ planted";
  SetString(HKEY_CURRENT_USER, paths().GetRegistryKey(ComponentKind::kClient), L"Version", L"..\\..\\planted");

  const fs::path folder = paths().HoldComponentDir(ComponentKind::kClient).path();
  for (const wchar_t* program : {L"opengl_checker.exe", L"Quilloranix.exe"}) {
    std::error_code ec;
    EXPECT_FALSE(fs::equivalent(folder / program, planted / program, ec)) << program;
    EXPECT_FALSE(fs::exists(folder / program)) << program;
  }
  EXPECT_EQ(folder, fs::path(install_path()) / "Application" / "1.0.0.0");
}

TEST_F(PathManagerTest, ProductValuesAndTheirDefaults) {
  EXPECT_EQ(paths().GetProductVersion(), L"1.0.0.0");
  EXPECT_EQ(paths().GetChannelId(), 2000);
  SetString(HKEY_LOCAL_MACHINE, key(), L"Version", L"5.4.3.2");
  EXPECT_EQ(paths().GetProductVersion(), L"5.4.3.2");

  const struct {
    uint64_t stored;
    int32_t channel;
  } cases[] = {{1234, 1234}, {(uint64_t{1} << 32) + 5, 5}, {0xFFFFFFFFull, -1}};
  for (const auto& c : cases) {
    SetQword(HKEY_LOCAL_MACHINE, key(), L"ChannelId", c.stored);
    EXPECT_EQ(paths().GetChannelId(), c.channel) << c.stored;
  }
  SetDword(HKEY_LOCAL_MACHINE, key(), L"ChannelId", 77);
  EXPECT_EQ(paths().GetChannelId(), 2000) << "a DWORD is not a channel";
}

TEST_F(PathManagerTest, ApiDebugModeIsOnlyAQwordOfOne) {
  struct Case {
    const char* what;
    HKEY root;
    DWORD type;
    uint64_t value;
    bool on;
  } cases[] = {
      {"user QWORD 1", HKEY_CURRENT_USER, REG_QWORD, 1, true},
      {"machine QWORD 1", HKEY_LOCAL_MACHINE, REG_QWORD, 1, true},
      {"user DWORD 1", HKEY_CURRENT_USER, REG_DWORD, 1, false},
      {"machine QWORD 2", HKEY_LOCAL_MACHINE, REG_QWORD, 2, false},
      {"user QWORD -1", HKEY_CURRENT_USER, REG_QWORD, ~uint64_t{0}, false},
  };
  EXPECT_FALSE(paths().IsApiDebugMode()) << "nothing stored";
  for (const Case& c : cases) {
    base::DeleteRegTree(HKEY_CURRENT_USER, key());
    base::DeleteRegTree(HKEY_LOCAL_MACHINE, key());
    settings_test::SetRawValue(c.root, key(), L"api_debug_mode", c.type, &c.value, c.type == REG_QWORD ? 8 : 4);
    EXPECT_EQ(paths().IsApiDebugMode(), c.on) << c.what;
  }
  base::DeleteRegTree(HKEY_LOCAL_MACHINE, key());
  SetString(HKEY_CURRENT_USER, key(), L"api_debug_mode", L"1");
  EXPECT_FALSE(paths().IsApiDebugMode()) << "a string value";
  SetQword(HKEY_CURRENT_USER, key(), L"api_debug_mode", 2);
  SetQword(HKEY_LOCAL_MACHINE, key(), L"api_debug_mode", 1);
  EXPECT_TRUE(paths().IsApiDebugMode()) << "the machine's switch counts when the user's is off";
}

TEST_F(PathManagerTest, ExperimentIdIsStoredAsUtf16) {
  ASSERT_TRUE(paths().SetExperimentId("exp-\xE5\xAE\x9E\xE9\xAA\x8C-\xC3\xA9"));  // "exp-实验-é"
  const settings_test::RawValue raw = settings_test::GetRawValue(HKEY_LOCAL_MACHINE, key(), L"ExperimentId");
  ASSERT_EQ(raw.type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(settings_test::RawText(raw), L"exp-\u5B9E\u9A8C-\u00E9");
}

TEST_F(PathManagerTest, ClientTypeFallsBackToTheMachine) {
  EXPECT_EQ(base::GetClientType(), -1);
  SetQword(HKEY_CURRENT_USER, key(), L"ClientType", ~uint64_t{0});
  SetQword(HKEY_LOCAL_MACHINE, key(), L"ClientType", 7);
  EXPECT_EQ(base::GetClientType(), 7);
  SetQword(HKEY_CURRENT_USER, key(), L"ClientType", 3);
  EXPECT_EQ(base::GetClientType(), 3);
  SetQword(HKEY_CURRENT_USER, key(), L"ClientType", 0xABCDEF00FFFFFFFFull);
  EXPECT_EQ(base::GetClientType(), 7) << "only the low 32 bits count";
}

TEST_F(PathManagerTest, SetClientTypeWritesBothHivesSignExtended) {
  ASSERT_TRUE(base::SetClientType(-5));
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    EXPECT_EQ(base::ReadRegQword(root, key(), L"ClientType", 0), 0xFFFFFFFFFFFFFFFBull);
  }
  EXPECT_EQ(base::GetClientType(), -5);
}

TEST_F(PathManagerTest, StoreLaunchTimeIsTheUsersQword) {
  const std::wstring client = paths().GetRegistryKey(ComponentKind::kClient);
  EXPECT_EQ(base::GetStoreLaunchTime(), 0u);
  SetQword(HKEY_CURRENT_USER, client, L"AppStoreLaunchTime", 1700000000123ull);
  EXPECT_EQ(base::GetStoreLaunchTime(), 1700000000123ull);
  SetDword(HKEY_CURRENT_USER, client, L"AppStoreLaunchTime", 5);
  EXPECT_EQ(base::GetStoreLaunchTime(), 0u);
}

TEST_F(PathManagerTest, TemporaryFolders) {
  const std::wstring maker = base::HoldTempMakerDir().path();
  EXPECT_TRUE(EndsWith(maker, L"\\Orvalis"));
  EXPECT_TRUE(fs::is_directory(maker));

  const std::wstring root = paths().HoldTempDir(TempDirKind::kRoot).path();
  EXPECT_EQ(root, maker + L"\\Quillorane");
  const std::wstring resources = paths().HoldTempDir(TempDirKind::kInstallResources).path();
  EXPECT_EQ(resources, maker + L"\\Quillorane\\install-resources");
  EXPECT_TRUE(fs::is_directory(resources));
  EXPECT_EQ(paths().HoldTempDir(TempDirKind::kTips).path(), maker + L"\\Quillorane\\resources\\tips");
}

// TMP, TEMP and the current folder of this process, put back afterwards.
class ScopedTempEnvironment {
 public:
  ScopedTempEnvironment() {
    for (const wchar_t* name : {L"TMP", L"TEMP", L"USERPROFILE"}) saved_.emplace_back(name, Read(name));
    wchar_t folder[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, folder);
    current_ = folder;
  }
  ~ScopedTempEnvironment() {
    for (const auto& [name, value] : saved_) ::SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
    ::SetCurrentDirectoryW(current_.c_str());
  }

 private:
  static std::optional<std::wstring> Read(const wchar_t* name) {
    wchar_t value[32767] = {};
    const DWORD length = ::GetEnvironmentVariableW(name, value, 32767);
    if (length == 0 || length >= 32767) return std::nullopt;
    return std::wstring(value, length);
  }
  std::vector<std::pair<const wchar_t*, std::optional<std::wstring>>> saved_;
  std::wstring current_;
};

TEST_F(PathManagerTest, NoTemporaryFolderCreatesNothing) {
  ScopedTempEnvironment restore;
  const fs::path current = temp_.path() / "current";
  fs::create_directories(current);
  ASSERT_TRUE(::SetCurrentDirectoryW(current.c_str()));
  // A temporary folder longer than a path may be: the lookup fails.
  const std::wstring too_long = (temp_.path() / std::wstring(300, L't')).wstring();
  for (const wchar_t* name : {L"TMP", L"TEMP", L"USERPROFILE"}) ::SetEnvironmentVariableW(name, too_long.c_str());
  wchar_t probe[MAX_PATH + 1] = {};
  ASSERT_EQ(::GetTempPathW(MAX_PATH + 1, probe), 0u) << probe;

  EXPECT_EQ(base::HoldTempMakerDir().path(), L"");
  EXPECT_EQ(paths().HoldTempDir(TempDirKind::kInstallResources).path(), L"");
  EXPECT_EQ(paths().HoldTempDir(TempDirKind::kRoot).path(), L"");
  EXPECT_TRUE(fs::is_empty(current));
}

// The elevated installer writes and runs programs from the install folder.
// On a drive other than the system's any user may make folders at its root:
// every folder the installer makes on the way gets Program Files' list (a
// drive root's would let users change it), and the product's own folder, the
// one named after the product that the installer appends to the chosen
// folder, is taken over with every folder below it that the install writes
// into, found or made: administrators as owner, Program Files' list. A folder
// above it, or one typed in as the install folder itself under a name of its
// own, is the user's and keeps its list.
TEST_F(PathManagerTest, InstallFoldersItMakesGetProgramFilesList) {
  SetString(HKEY_LOCAL_MACHINE, paths().GetRegistryKey(ComponentKind::kClient), L"Version", L"9.1.0.3");
  const std::wstring product = product_.name();
  const struct {
    const char* what;
    fs::path install;             // below the stand-in drive root
    std::vector<fs::path> users;  // the user makes these first, open to everyone
    std::vector<fs::path> kept;   // theirs (readable by everyone): they keep that list
    std::vector<fs::path> made;   // made by the installer on the way above the product's folder
  } cases[] = {
      {"made by the installer", fs::path(L"Program Files") / L"Orvalis" / product, {}, {},
       {L"Program Files", fs::path(L"Program Files") / L"Orvalis"}},
      {"the product's folder and what is below made by the user first",
       fs::path(L"Program Files") / L"Orvalis" / product,
       {L"Program Files", fs::path(L"Program Files") / L"Orvalis", fs::path(L"Program Files") / L"Orvalis" / product,
        fs::path(L"Program Files") / L"Orvalis" / product / L"Application",
        fs::path(L"Program Files") / L"Orvalis" / product / L"Application" / L"9.1.0.3"},
       {L"Program Files", fs::path(L"Program Files") / L"Orvalis"},
       {}},
      {"a folder of the user's picked to hold the product's folder", fs::path(L"mine") / product, {L"mine"},
       {L"mine"}, {}},
      {"the drive root picked to hold the product's folder", fs::path(product), {}, {L""}, {}},
      {"a folder of the user's typed in as the install folder itself", fs::path(L"mine") / L"Games",
       {L"mine", fs::path(L"mine") / L"Games", fs::path(L"mine") / L"Games" / L"Application"},
       {L"mine", fs::path(L"mine") / L"Games"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path drive = temp_.path() / L"drive";  // stands for another drive's root
    fs::create_directories(drive);
    ASSERT_TRUE(base::testing::OpenUp(drive.wstring(), base::testing::kReadableSddl));
    for (const fs::path& folder : c.users) {
      fs::create_directories(drive / folder);
      const bool kept = std::find(c.kept.begin(), c.kept.end(), folder) != c.kept.end();
      ASSERT_TRUE(base::testing::OpenUp((drive / folder).wstring(),
                                        kept ? base::testing::kReadableSddl : base::testing::kOpenSddl));
      ASSERT_TRUE(base::testing::GrantsEveryone((drive / folder).wstring()));
    }
    const fs::path install = drive / c.install;
    SetString(HKEY_LOCAL_MACHINE, key(), L"InstallPath", install.wstring());

    EXPECT_EQ(paths().HoldComponentInstallDir(ComponentKind::kClient).path(), (install / L"Application").wstring());
    EXPECT_EQ(paths().HoldComponentDir(ComponentKind::kClient).path(),
        (install / L"Application" / L"9.1.0.3").wstring());

    std::vector<fs::path> taken = {install / L"Application", install / L"Application" / L"9.1.0.3"};
    const bool products_own = c.install.filename() == product;
    if (products_own) taken.push_back(install);
    for (const fs::path& folder : taken) {
      SCOPED_TRACE("taken over: " + folder.string());
      EXPECT_TRUE(fs::is_directory(folder));
      EXPECT_EQ(base::testing::OtherWriters(folder.wstring()), std::vector<std::wstring>{});
      // Wine keeps a list as mode bits, shows the users' read as the
      // world's and the caller as every owner: there only who may write is
      // read back.
      if (!base::testing::UnderWine()) {
        EXPECT_FALSE(base::testing::GrantsEveryone(folder.wstring()));
        EXPECT_TRUE(base::testing::OwnedByAdministrators(folder.wstring()));
      }
    }
    for (const fs::path& folder : c.made) {
      SCOPED_TRACE("made: " + (drive / folder).string());
      EXPECT_EQ(base::testing::OtherWriters((drive / folder).wstring()), std::vector<std::wstring>{});
      EXPECT_FALSE(base::testing::GrantsEveryone((drive / folder).wstring()));
    }
    for (const fs::path& folder : c.kept) {
      SCOPED_TRACE("kept: " + (drive / folder).string());
      EXPECT_TRUE(base::testing::GrantsEveryone((drive / folder).wstring())) << "kept as the user left it";
    }
    ASSERT_TRUE(base::DeleteTree(drive.wstring()).Succeeded());
  }
}

// The product's folder is taken over only when it is a real folder reached
// through real folders: a link there or above it is refused, and the folder
// it leads to keeps its list.
TEST_F(PathManagerTest, ALinkAtOrAboveTheProductsFolderIsNotTakenOver) {
  const fs::path drive = temp_.path() / L"drive";
  const fs::path victim = temp_.path() / L"victim";
  const std::wstring product = product_.name();
  const struct {
    fs::path link;  // below the drive
    fs::path target;
  } cases[] = {
      {fs::path(L"Program Files") / L"Orvalis" / product, victim / L"Orvalis" / product},
      {fs::path(L"Program Files") / L"Orvalis" / product / L"Application", victim / L"Orvalis" / product},
      {L"Program Files", victim},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link.string());
    fs::create_directories(victim / L"Orvalis" / product);
    const std::vector<fs::path> victims = {victim, victim / L"Orvalis", victim / L"Orvalis" / product};
    for (const fs::path& folder : victims) ASSERT_TRUE(base::testing::OpenUp(folder.wstring()));
    fs::create_directories((drive / c.link).parent_path());
    ASSERT_NE(base::testing::MakeJunction((drive / c.link).wstring(), c.target.wstring()),
              base::testing::LinkMade::kNone);
    SetString(HKEY_LOCAL_MACHINE, key(), L"InstallPath", (drive / L"Program Files" / L"Orvalis" / product).wstring());

    (void)paths().HoldComponentInstallDir(ComponentKind::kClient).path();

    for (const fs::path& folder : victims) {
      SCOPED_TRACE(folder.string());
      EXPECT_TRUE(base::testing::GrantsEveryone(folder.wstring()));
    }
    EXPECT_TRUE(fs::is_empty(victim / L"Orvalis" / product));
    ASSERT_TRUE(base::testing::RemoveTreeOnHost(drive.wstring()) || base::DeleteTree(drive.wstring()).Succeeded());
  }
}

// A product's folder that a user made first and others could still change
// may hold what they left for the elevated installer: a library beside the
// client's programs, which it starts, would load into them. Such a folder is
// taken over only when it holds nothing but folders; anything else refuses
// it, and what the user left stays where it was. A folder the installer made
// (nobody else may change it) is handed out with what it holds.
TEST_F(PathManagerTest, AProductsFolderOthersCouldChangeIsTakenOverOnlyEmpty) {
  SetString(HKEY_LOCAL_MACHINE, paths().GetRegistryKey(ComponentKind::kClient), L"Version", L"9.1.0.3");
  const fs::path drive = temp_.path() / L"drive";
  const fs::path victim = temp_.path() / L"victim";
  const fs::path product = drive / product_.name();
  const fs::path application = product / L"Application";
  const fs::path version = application / L"9.1.0.3";
  const struct {
    const char* what;
    bool users;                 // the user made the folders first, open to everyone
    fs::path file;              // a file left there ("" none)
    fs::path link;              // a junction left there, to the victim ("" none)
    bool install_handed_out;    // the product's folder
    bool client_handed_out;     // the client's versioned folder
  } cases[] = {
      {"a library left in the version folder", true, version / L"version.dll", {}, false, false},
      {"a file left in the product's folder", true, product / L"notes.txt", {}, false, false},
      {"a junction left in the version folder", true, {}, version / L"plugins", false, false},
      {"a library below a folder the installer does not name", true, product / L"Other" / L"deep" / L"x.dll", {},
       false, false},
      {"nothing but folders", true, {}, {}, true, true},
      {"the installer's own folders with the client's files", false, version / L"Quillorane.exe", {}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directories(version);
    fs::create_directories(victim);
    ASSERT_TRUE(base::testing::OpenUp(victim.wstring()));
    if (!c.file.empty()) {
      fs::create_directories(c.file.parent_path());
      std::ofstream(c.file) << "MZ";
    }
    if (!c.link.empty()) {
      ASSERT_NE(base::testing::MakeJunction(c.link.wstring(), victim.wstring()), base::testing::LinkMade::kNone);
    }
    if (c.users) {
      // The drive lets everyone read only: under Wine a list set below a
      // folder open to everyone does not hold.
      ASSERT_TRUE(base::testing::OpenUp(drive.wstring(), base::testing::kReadableSddl));
      for (const fs::path& folder : {product, application, version}) ASSERT_TRUE(base::testing::OpenUp(folder.wstring()));
      if (!c.file.empty()) {
        ASSERT_TRUE(base::testing::OpenUp(c.file.parent_path().wstring()));
      }
    }
    SetString(HKEY_LOCAL_MACHINE, key(), L"InstallPath", product.wstring());

    EXPECT_EQ(paths().HoldInstallPath().path(), c.install_handed_out ? product.wstring() : L"");
    EXPECT_EQ(paths().HoldComponentDir(ComponentKind::kClient).path(), c.client_handed_out ? version.wstring() : L"");
    if (!c.file.empty()) {
      EXPECT_TRUE(fs::is_regular_file(c.file)) << "nothing of the user's is removed";
    }
    EXPECT_TRUE(base::testing::GrantsEveryone(victim.wstring())) << "the victim keeps its list";
    EXPECT_TRUE(fs::is_empty(victim));
    if (c.install_handed_out) {
      EXPECT_EQ(base::testing::OtherWriters(product.wstring()), std::vector<std::wstring>{});
    } else {
      // Refused, it is as the user left it, and no more trusted by the next
      // look than by this one.
      EXPECT_TRUE(base::testing::GrantsEveryone(product.wstring())) << "kept as the user left it";
      EXPECT_EQ(paths().HoldInstallPath().path(), L"") << "asked again";
    }
    ASSERT_TRUE(base::testing::RemoveTreeOnHost(drive.wstring()) || base::DeleteTree(drive.wstring()).Succeeded());
  }
}

// A user may plant a link at any element of the product's temporary folder:
// no folder below it is handed out, and nothing is made where it leads.
TEST_F(PathManagerTest, ALinkInTheTemporaryFoldersPathIsRefused) {
  ScopedTempEnvironment restore;
  const fs::path temp = temp_.path() / L"user-temp";
  const fs::path victim = temp_.path() / L"victim";
  fs::create_directories(temp);
  fs::create_directories(victim);
  for (const wchar_t* name : {L"TMP", L"TEMP"}) ASSERT_TRUE(::SetEnvironmentVariableW(name, temp.c_str()));
  const struct {
    const wchar_t* link;
    bool maker_refused;
  } cases[] = {
      {L"Orvalis", true},
      {L"Orvalis\\Quillorane", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(base::WideToUtf8(c.link));
    const fs::path link = temp / c.link;
    fs::create_directories(link.parent_path());
    ASSERT_NE(base::testing::MakeJunction(link.wstring(), victim.wstring()), base::testing::LinkMade::kNone);

    EXPECT_EQ(paths().HoldTempDir(TempDirKind::kRoot).path(), L"");
    EXPECT_EQ(paths().HoldTempDir(TempDirKind::kInstallResources).path(), L"");
    EXPECT_FALSE(paths().HoldTempDir(TempDirKind::kCache).IsValid());
    EXPECT_EQ(base::HoldTempMakerDir().path(), c.maker_refused ? L"" : (temp / L"Orvalis").wstring());
    EXPECT_TRUE(fs::is_empty(victim));
    // The host removes the link; rm does not follow it.
    ASSERT_TRUE(base::testing::RemoveTreeOnHost((temp / L"Orvalis").wstring()) ||
                base::DeleteTree((temp / L"Orvalis").wstring()).Succeeded());
  }
}

// A held temporary folder, and every folder between the user's temporary
// folder and it, can be neither renamed away nor removed by anybody while it
// is held: what the hold's keeper writes there lands where it was checked.
TEST_F(PathManagerTest, AHeldTemporaryFolderStaysInPlace) {
  ScopedTempEnvironment restore;
  const fs::path temp = temp_.path() / L"user-temp";
  fs::create_directories(temp);
  for (const wchar_t* name : {L"TMP", L"TEMP"}) ASSERT_TRUE(::SetEnvironmentVariableW(name, temp.c_str()));
  const std::vector<fs::path> folders = {temp / L"Orvalis", temp / L"Orvalis\\Quillorane",
                                         temp / L"Orvalis\\Quillorane\\install-resources"};
  base::Folder held = paths().HoldTempDir(TempDirKind::kInstallResources);
  ASSERT_TRUE(held.IsValid());
  EXPECT_EQ(held.path(), folders.back().wstring());
  ExpectNoneRenamed(folders);
  EXPECT_FALSE(::RemoveDirectoryW(folders.back().c_str()));
  EXPECT_TRUE(fs::is_directory(folders.back()));
  held.Release();
  const std::wstring away = folders.front().wstring() + L"-away";
  EXPECT_TRUE(::MoveFileW(folders.front().c_str(), away.c_str()));
}

// A link at any element of a folder's path below its root: the folder is
// not handed out at all, so nobody joins names to a path through the link,
// nothing is made where it leads, and nothing is made where a name joined to
// nothing would lead (the current drive's root).
TEST_F(PathManagerTest, AFolderWithALinkInItsPathIsNotHandedOut) {
  // A version of this case's own: what a name joined to nothing would make
  // is told apart from anything else at the drive's root.
  const std::wstring version = L"3.0.0." + std::to_wstring(::GetCurrentProcessId());
  SetString(HKEY_LOCAL_MACHINE, paths().GetRegistryKey(ComponentKind::kClient), L"Version", version);
  const fs::path victim = temp_.path() / L"victim";
  const fs::path drive = temp_.path() / L"drive";
  const fs::path install = drive / L"Orvalis" / product_.name();
  const fs::path data = drive / L"data";
  SetString(HKEY_LOCAL_MACHINE, key(), L"InstallPath", install.wstring());
  SetString(HKEY_LOCAL_MACHINE, key(), L"QuilloraneData", data.wstring());
  const struct {
    fs::path link;
    bool install_refused;
    bool client_refused;
    bool data_refused;
  } cases[] = {
      {drive, true, true, true},
      {install, true, true, false},
      {install / L"Application", false, true, false},
      {data, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link.string());
    fs::create_directories(victim);
    fs::create_directories(c.link.parent_path());
    ASSERT_NE(base::testing::MakeJunction(c.link.wstring(), victim.wstring()), base::testing::LinkMade::kNone);
    const fs::path client = install / L"Application";

    EXPECT_EQ(paths().HoldInstallPath().path(), c.install_refused ? L"" : install.wstring());
    EXPECT_EQ(paths().HoldComponentInstallDir(ComponentKind::kClient).path(),
        c.client_refused ? L"" : client.wstring());
    EXPECT_EQ(paths().HoldComponentDir(ComponentKind::kClient).path(),
        c.client_refused ? L"" : (client / version).wstring());
    EXPECT_EQ(paths().HoldComponentDir(ComponentKind::kImage).path(),
        c.install_refused ? L"" : (install / L"Image").wstring());
    EXPECT_EQ(base::PathIn(paths().HoldComponentInstallDir(ComponentKind::kClient).path(), L"Uninstall.exe"),
              c.client_refused ? L"" : (client / L"Uninstall.exe").wstring());
    EXPECT_FALSE(paths().HasClientFiles());
    EXPECT_EQ(paths().HoldDataRoot().path(), c.data_refused ? L"" : data.wstring());
    EXPECT_EQ(paths().HoldDataAppDir().path(), c.data_refused ? L"" : (data / L"app").wstring());
    EXPECT_TRUE(fs::is_empty(victim));
    for (const std::wstring& name : {L"\\Application\\" + version, L"Application\\" + version, version}) {
      EXPECT_FALSE(fs::exists(name)) << base::WideToUtf8(name);
    }
    ASSERT_TRUE(base::testing::RemoveTreeOnHost(drive.wstring()) || base::DeleteTree(drive.wstring()).Succeeded());
  }
}

TEST_F(PathManagerTest, ApplicationDataFolders) {
  const std::wstring roaming = base::GetFolderPath(CSIDL_APPDATA).value();
  const std::wstring product = roaming + L"\\Orvalis\\" + product_.name();
  EXPECT_EQ(paths().HoldAppDataDir(AppDataDirKind::kSelf).path(), product);
  EXPECT_EQ(paths().HoldAppDataDir(AppDataDirKind::kParent).path(), roaming + L"\\Orvalis");
  const std::wstring db = paths().HoldAppDataDir(AppDataDirKind::kDb).path();
  EXPECT_EQ(db, product + L"\\db");
  EXPECT_TRUE(fs::is_directory(db));
  EXPECT_EQ(paths().HoldAppDataDir(AppDataDirKind::kWebEngineCache).path(), product + L"\\web-engine-cache");
  EXPECT_EQ(paths().HoldAppDataDir(AppDataDirKind::kCef).path(), product + L"\\cef");
}

// The user's roaming application data folder kept on another drive or a
// share, as folder redirection keeps it: the product's stores are made there,
// where the product's other programs read them, when nobody but the user,
// the system and administrators could change it; else in its default place
// in the profile, and nothing is made where it led.
TEST_F(PathManagerTest, ApplicationDataKeptOutsideTheProfile) {
  using base::testing::ScopedPlantedDrive;
  ScopedPlantedDrive drive(ScopedPlantedDrive::Kind::kDrive);
  ScopedPlantedDrive share(ScopedPlantedDrive::Kind::kShare);
  ASSERT_TRUE(drive.made());
  ASSERT_TRUE(share.made());
  const std::wstring profiles_own = base::TokenProfileFolder() + L"\\AppData\\Roaming";
  const struct {
    const char* what;
    const ScopedPlantedDrive& on;
    std::wstring roaming;    // relative to its root
    bool others_may_change;  // open to everyone
  } cases[] = {
      {"another drive, only the user's", drive, L"Users\\me\\AppData\\Roaming", false},
      {"a share, only the user's", share, L"me\\AppData\\Roaming", false},
      {"another drive, others may change it", drive, L"Shared\\AppData", true},
      {"a share, others may change it", share, L"open\\AppData", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring roaming = c.on.Path(c.roaming);
    fs::create_directories(roaming);
    if (c.others_may_change) ASSERT_TRUE(base::testing::OpenUp(roaming));
    const std::wstring taken = c.others_may_change ? profiles_own : roaming;
    const std::wstring product = taken + L"\\Orvalis\\" + product_.name();
    {
      const base::testing::ScopedShellFolder app_data(L"AppData", roaming);
      ASSERT_TRUE(app_data.set());
      paths().Init(product_.name());
    }
    const std::wstring db = paths().HoldAppDataDir(AppDataDirKind::kDb).path();
    EXPECT_EQ(db, product + L"\\db");
    EXPECT_TRUE(fs::is_directory(db));
    EXPECT_EQ(fs::exists(roaming + L"\\Orvalis"), !c.others_may_change);
    std::error_code ignored;
    fs::remove_all(product, ignored);
    paths().Init(product_.name());
  }
}

// The installer's own install folder on another drive ("X:\Program Files\
// Orvalis\<product>"): start-up judged the folders above it that stood then.
// One others made on the way since (open to everyone) is found when the
// install's folders are made or held, and nothing is made or held below it:
// once the run is over they could move the product's folder away from below
// it and put theirs in its place. Folders that stood at start-up, or that the
// installer makes itself, are handed out, and an earlier install's folders
// there are taken over with its files; so are those below a folder the
// user picked, which keeps its list. A folder on the way open to everyone
// already at start-up is named there, and refused by the walk as well.
TEST_F(PathManagerTest, AFolderOthersMadeOnTheWaySinceStartUpIsFoundWhenTheInstallFoldersAreMade) {
  using base::testing::ScopedPlantedDrive;
  const std::wstring own = L"Program Files\\Orvalis\\" + product_.name();
  const std::wstring earlier = own + L"\\Application\\1.0.0.1";
  const struct {
    const char* what;
    std::wstring install;            // relative to the drive's root
    std::vector<std::wstring> there;  // made before start-up's look
    std::wstring made_since;          // made open to everyone after it ("" none)
    bool handed_out;
    std::wstring open_at_start_up;    // made open to everyone before start-up's look ("" none)
    std::wstring kept;                // a file (relative) of an earlier install that stays ("" none)
  } cases[] = {
      {"the installer makes every folder", own, {}, L"", true},
      {"the folders stood at start-up", own, {L"Program Files", L"Program Files\\Orvalis"}, L"", true},
      {"an earlier install's folders and files", own, {earlier}, L"", true, L"", earlier + L"\\Quillorane.exe"},
      {"Program Files made since", own, {}, L"Program Files", false},
      {"the maker's folder made since", own, {L"Program Files"}, L"Program Files\\Orvalis", false},
      {"Program Files open to everyone at start-up", own, {earlier}, L"", false, L"Program Files",
       earlier + L"\\Quillorane.exe"},
      {"a folder the user picked, open to everyone", L"Games\\" + product_.name(), {}, L"Games", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedPlantedDrive drive(ScopedPlantedDrive::Kind::kDrive);
    ASSERT_TRUE(drive.made());
    const std::wstring install = drive.Path(c.install);
    for (const std::wstring& folder : c.there) fs::create_directories(drive.Path(folder));
    if (!c.kept.empty()) std::ofstream(fs::path(drive.Path(c.kept))) << "MZ earlier";
    if (!c.open_at_start_up.empty()) ASSERT_TRUE(base::testing::OpenUp(drive.Path(c.open_at_start_up)));
    // Start-up's look (global_config/install_paths.cc): a folder open to
    // everyone on the way sends the install to the system's drive.
    const base::UntrustedParent at_start_up = base::FirstUntrustedParent(install);
    EXPECT_EQ(at_start_up.folder, c.open_at_start_up.empty() ? L"" : drive.Path(c.open_at_start_up));
    if (!c.made_since.empty()) {
      fs::create_directories(drive.Path(c.made_since));
      ASSERT_TRUE(base::testing::OpenUp(drive.Path(c.made_since)));
    }
    SetString(HKEY_LOCAL_MACHINE, key(), L"InstallPath", install);

    EXPECT_EQ(paths().HoldComponentInstallDir(ComponentKind::kClient).path(),
              c.handed_out ? install + L"\\Application" : L"");
    EXPECT_EQ(paths().HoldComponentDir(ComponentKind::kClient).IsValid(), c.handed_out);
    // An earlier install's folder stands either way.
    EXPECT_EQ(fs::is_directory(install + L"\\Application"), c.handed_out || !c.kept.empty());
    if (!c.made_since.empty() && !c.handed_out) {
      EXPECT_TRUE(fs::is_empty(drive.Path(c.made_since))) << "nothing made below the folder made since";
    }
    if (!c.kept.empty()) EXPECT_TRUE(fs::is_regular_file(drive.Path(c.kept))) << "the earlier install's file";
  }
}

namespace {

// The list of `path` read back, as security descriptor text.
std::wstring ListOf(const std::wstring& path) {
  PSECURITY_DESCRIPTOR raw = nullptr;
  PACL dacl = nullptr;
  if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &raw) != ERROR_SUCCESS) {
    return L"<unreadable>";
  }
  const base::ScopedLocalMemory descriptor(raw);
  LPWSTR text = nullptr;
  if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(raw, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
                                                              nullptr)) {
    return L"<unwritable>";
  }
  const base::ScopedLocalMemory owned(text);
  return text;
}

}  // namespace

// The walk that makes the install folder for the setups over an earlier
// install on another drive. An earlier install nobody else could change is
// kept with its files. A folder on the way, or the product's folder, that
// others were given rights on by an entry of its own is refused, and
// nothing of it changes: only one open to them through nothing but what it
// inherits (a second drive's, judged in folder_chain_trust_test, as Wine
// keeps no inherited entries to plant) gets a list of its own or is made
// anew. Start-up names the folder on the way as well.
TEST_F(PathManagerTest, TheInstallFolderTakenOverForTheSetupsKeepsAnEarlierInstallAndRefusesFoldersOpenedToOthers) {
  using base::testing::ScopedPlantedDrive;
  const std::wstring own = L"Program Files\\Orvalis\\" + product_.name();
  const std::wstring earlier_file = own + L"\\Application\\1.0.0.1\\Quillorane.exe";
  const struct {
    const char* what;
    std::wstring opened;  // given to everyone by an entry of its own ("" none)
    bool start_up_keeps_drive;
    bool taken_over;
  } cases[] = {
      {"Program Files opened to everyone", L"Program Files", false, false},
      {"the maker's folder opened to everyone", L"Program Files\\Orvalis", false, false},
      {"the product's folder opened to everyone, with files", own, true, false},
      // Last: a folder this process took over in the run is held as it is
      // found again, and a drive planted anew may show the same folder ids.
      {"an earlier install nobody else could change", L"", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedPlantedDrive drive(ScopedPlantedDrive::Kind::kDrive);
    ASSERT_TRUE(drive.made());
    const std::wstring install = drive.Path(own);
    fs::create_directories(drive.Path(own + L"\\Application\\1.0.0.1"));
    std::ofstream(fs::path(drive.Path(earlier_file))) << "MZ earlier";
    if (!c.opened.empty()) ASSERT_TRUE(base::testing::OpenUp(drive.Path(c.opened)));
    const std::wstring lists_before = ListOf(drive.Path(L"Program Files")) + ListOf(drive.Path(L"Program Files\\Orvalis"));

    EXPECT_EQ(base::FirstUntrustedParent(install).folder,
              c.start_up_keeps_drive ? L"" : drive.Path(c.opened));
    const base::Folder held = paths().TakeOverInstallFolder(install);
    EXPECT_EQ(held.IsValid(), c.taken_over);
    EXPECT_TRUE(fs::is_regular_file(drive.Path(earlier_file))) << "kept, or left as it was found";
    if (!c.taken_over) {
      EXPECT_EQ(ListOf(drive.Path(L"Program Files")) + ListOf(drive.Path(L"Program Files\\Orvalis")), lists_before);
    }
  }
}

TEST_F(PathManagerTest, InstallPathAndDataFoldersFromTheRegistry) {
  EXPECT_EQ(paths().HoldInstallPath().path(), install_path());
  EXPECT_TRUE(fs::is_directory(install_path()));

  const std::wstring data = (temp_.path() / "data").wstring();
  SetString(HKEY_LOCAL_MACHINE, key(), L"QuilloraneData", data);
  EXPECT_EQ(paths().HoldDataRoot().path(), data);
  EXPECT_EQ(paths().HoldDataAppDir().path(), data + L"\\app");
  EXPECT_TRUE(fs::is_directory(data + L"\\app"));
}

TEST_F(PathManagerTest, DefaultInstallPathIsTheProductsProgramFilesFolder) {
  base::DeleteRegTree(HKEY_LOCAL_MACHINE, key());
  const std::wstring expected =
      base::GetFolderPath(CSIDL_PROGRAM_FILES).value() + L"\\Orvalis\\" + product_.name();
  EXPECT_EQ(paths().HoldInstallPath().path(), expected);
  EXPECT_TRUE(fs::is_directory(expected));
  fs::remove_all(expected);
}

TEST_F(PathManagerTest, FileWhereAFolderIsAskedForIsLeftInPlace) {
  const fs::path file = temp_.path() / "not-a-folder";
  std::ofstream(file) << "data";
  SetString(HKEY_LOCAL_MACHINE, key(), L"InstallPath", file.wstring());
  // No folder to write into: refused, where the path was once handed out
  // as it stood.
  const base::Folder held = paths().HoldInstallPath();
  EXPECT_FALSE(held);
  EXPECT_EQ(held.path(), L"");
  EXPECT_TRUE(fs::is_regular_file(file));
}

TEST_F(PathManagerTest, ClientFilesMustAllBeThere) {
  EXPECT_FALSE(paths().HasClientFiles()) << "no version";
  SetString(HKEY_LOCAL_MACHINE, paths().GetRegistryKey(ComponentKind::kClient), L"Version", L"4.0.0.1");
  const fs::path folder = fs::path(install_path()) / "Application" / "4.0.0.1";
  EXPECT_FALSE(paths().HasClientFiles()) << "no folder";
  EXPECT_FALSE(fs::exists(folder)) << "asking made the versioned folder";
  fs::create_directories(folder);
  EXPECT_FALSE(paths().HasClientFiles()) << "empty folder";

  std::ofstream(folder / "Quillorane.exe") << "MZ";
  EXPECT_FALSE(paths().HasClientFiles()) << "only Quillorane.exe";
  std::ofstream(folder / "QuilloraneEmulator.exe") << "MZ";
  EXPECT_TRUE(paths().HasClientFiles());

  SetString(HKEY_CURRENT_USER, paths().GetRegistryKey(ComponentKind::kClient), L"Version", L"1.0.0.0");
  EXPECT_TRUE(paths().HasClientFiles()) << "the user's default version defers to the machine's";
}

// Whether the client is installed is asked as the client reads its version
// (the user's first, then the machine's: a setup may record it for the user
// alone); whether its files stand where the machine's record names them is
// asked of the folder code is run from. Looking makes no folder: the user's
// version may name one not there, which a getter would make in the install
// folder.
TEST_F(PathManagerTest, ClientFilesAreLookedForWhereEachVersionSays) {
  const std::wstring client = paths().GetRegistryKey(ComponentKind::kClient);
  const fs::path versions = fs::path(install_path()) / "Application";
  struct Case {
    const char* what;
    const wchar_t* user;       // nullptr: no value
    const wchar_t* machine;    // nullptr: no value
    const wchar_t* with_files; // the version folder holding both programs, or nullptr
    bool installed;
    bool machine_installed;
    const wchar_t* code_folder;
  };
  const Case cases[] = {
      {"the user's version names an old folder with the programs", L"4.0.0.1", L"5.0.0.1", L"4.0.0.1", true, false,
       L"5.0.0.1"},
      {"no machine version, the user's folder has the programs", L"4.0.0.1", nullptr, L"4.0.0.1", true, true,
       L"4.0.0.1"},
      {"no machine version, the user's folder is not there", L"4.0.0.1", nullptr, nullptr, false, false, L"4.0.0.1"},
      {"the user's version names a folder not there", L"4.0.0.9", L"5.0.0.1", L"5.0.0.1", false, true, L"5.0.0.1"},
      {"the machine's version alone", nullptr, L"5.0.0.1", L"5.0.0.1", true, true, L"5.0.0.1"},
      {"no version at all", nullptr, nullptr, L"1.0.0.0", false, false, L"1.0.0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    base::DeleteRegTree(HKEY_CURRENT_USER, client);
    base::DeleteRegTree(HKEY_LOCAL_MACHINE, client);
    std::error_code ignored;
    fs::remove_all(versions, ignored);
    fs::create_directories(versions);
    if (c.user) SetString(HKEY_CURRENT_USER, client, L"Version", c.user);
    if (c.machine) SetString(HKEY_LOCAL_MACHINE, client, L"Version", c.machine);
    if (c.with_files) {
      fs::create_directories(versions / c.with_files);
      std::ofstream(versions / c.with_files / "Quillorane.exe") << "MZ";
      std::ofstream(versions / c.with_files / "QuilloraneEmulator.exe") << "MZ";
    }
    std::vector<std::wstring> before;
    for (const auto& entry : fs::directory_iterator(versions, ignored)) before.push_back(entry.path().filename());
    std::sort(before.begin(), before.end());
    EXPECT_EQ(paths().HasClientFiles(), c.installed);
    EXPECT_EQ(paths().HasMachineClientFiles(), c.machine_installed);
    EXPECT_EQ(paths().FindMachineComponentDir(ComponentKind::kClient), (versions / c.code_folder).wstring());
    std::vector<std::wstring> after;
    for (const auto& entry : fs::directory_iterator(versions, ignored)) after.push_back(entry.path().filename());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before) << "a folder was made";
  }
}

}  // namespace
