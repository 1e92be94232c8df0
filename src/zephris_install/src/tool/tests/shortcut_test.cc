// Shortcuts saved into the real desktop and all-users Programs folders of the
// test prefix and read back through the shell link object. Wine keeps no
// AppUserModel id on a link, and these links carry none.
#include "src/zephris_install/src/tool/shortcut.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/path_manager.h"
#include "base/registry.h"
#include "base/registry_stamp.h"
#include "base/scoped_handle.h"
#include "base/tests/access_lists.h"
#include "base/tests/planted_drive.h"
#include "base/tests/reparse_points.h"
#include "base/tests/settings_test_util.h"
#include "src/zephris_install/src/tool/tests/shell_test_product.h"
#include "testing/process/child_process.h"
#include "testing/shell_link/link_reader.h"
#include "testing/shell_link/shell_link_stand_in.h"
#include "testing/shell_link/stand_in_registration.h"

namespace {

namespace fs = std::filesystem;

constexpr wchar_t kProductLinkName[] = L"OrvalisQuillorane-畅玩手机游戏.lnk";
constexpr wchar_t kBoxLinkName[] = L"Vzt：小游戏盒子.lnk";

using shell_link_testing::DesktopFolder;
using shell_link_testing::LinkFields;
using shell_link_testing::ReadLink;
using shell_link_testing::StartMenuFolder;

std::optional<std::wstring> LastLnk() {
  const std::wstring key = base::PathManager::GetInstance().GetEnvKey() + L"\\Values";
  const settings_test::RawValue raw = settings_test::GetRawValue(HKEY_CURRENT_USER, key, L"LastLnk");
  if (!raw.found) return std::nullopt;
  return settings_test::RawText(raw);
}

void RemoveLinks() {
  std::error_code ignored;
  for (const fs::path& folder : {DesktopFolder(), StartMenuFolder()}) {
    fs::remove(folder / kProductLinkName, ignored);
    fs::remove(folder / kBoxLinkName, ignored);
  }
}

// The launcher an install leaves in the client's install folder; the
// product's temporary folder takes it away again.
fs::path LauncherPath(const shell_test::ScopedShellProduct& product) {
  return fs::path(product.client_dir()) / L"QuilloraneLauncher.exe";
}

void PlantLauncher(const shell_test::ScopedShellProduct& product) {
  std::ofstream(LauncherPath(product), std::ios::binary) << "launcher";
}

class ShortcutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    RemoveLinks();
  }
  void TearDown() override {
    RemoveLinks();
    ::CoUninitialize();
  }
};

TEST_F(ShortcutTest, LinksToTheLauncherNamedAfterTheClientType) {
  struct Case {
    int32_t client_type;
    bool desktop;
    const wchar_t* file_name;
    const wchar_t* arguments;
    std::optional<std::wstring> last_lnk;
  } cases[] = {
      {-1, true, kProductLinkName, L"--from \"2\" --launch-proc-name \"Quillorane.exe\" ",
       L"OrvalisQuillorane-畅玩手机游戏"},
      {0, true, kProductLinkName, L"--from \"2\" --launch-proc-name \"Quillorane.exe\" ",
       L"OrvalisQuillorane-畅玩手机游戏"},
      {4, true, kBoxLinkName, L"--from \"2\" --launch-proc-name \"Quillorane.exe\" ", L"Vzt：小游戏盒子"},
      {4, false, kProductLinkName, L"--from \"4\" --launch-proc-name \"Quillorane.exe\" ", std::nullopt},
      {0, false, kProductLinkName, L"--from \"4\" --launch-proc-name \"Quillorane.exe\" ", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "client type " << c.client_type << (c.desktop ? " desktop" : " start menu"));
    RemoveLinks();
    shell_test::ScopedShellProduct product;
    product.SetClientType(c.client_type);
    PlantLauncher(product);

    if (c.desktop) {
      CreateDesktopShortcut();
    } else {
      EXPECT_TRUE(CreateShortcut(PlaceShortcutInStartMenu, kStartMenuLaunchCode));
    }

    const fs::path link = (c.desktop ? DesktopFolder() : StartMenuFolder()) / c.file_name;
    const LinkFields expected{.target = product.client_dir() + L"\\QuilloraneLauncher.exe",
                              .arguments = c.arguments,
                              .icon_index = 0};
    EXPECT_EQ(ReadLink(link), expected);
    EXPECT_EQ(LastLnk(), c.last_lnk);
    EXPECT_EQ(base::MarkStore(kDesktopLinkMark).IsSet(), c.desktop);
  }
}

TEST_F(ShortcutTest, ALinkOfTheSameNameIsReplaced) {
  shell_test::ScopedShellProduct product;
  product.SetClientType(0);
  PlantLauncher(product);
  const fs::path link = DesktopFolder() / kProductLinkName;
  std::ofstream(link, std::ios::binary) << "not a shell link";
  ASSERT_FALSE(ReadLink(link));

  EXPECT_TRUE(CreateShortcut(PlaceShortcutOnDesktop, kDesktopLaunchCode));
  const std::optional<LinkFields> fields = ReadLink(link);
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->target, product.client_dir() + L"\\QuilloraneLauncher.exe");
}

// A Desktop kept on another drive or a share (folder redirection) gets its
// link where nobody but the user, the system and administrators could change
// it; one others could change gets none, and its mark stays unset for a later
// install.
TEST_F(ShortcutTest, ADesktopKeptOutsideTheProfileGetsItsLinkWhereItIsTheUsersAlone) {
  using base::testing::ScopedPlantedDrive;
  ScopedPlantedDrive drive(ScopedPlantedDrive::Kind::kDrive);
  ScopedPlantedDrive share(ScopedPlantedDrive::Kind::kShare);
  ASSERT_TRUE(drive.made());
  ASSERT_TRUE(share.made());
  const fs::path own_desktop = DesktopFolder();
  const struct {
    const char* what;
    const ScopedPlantedDrive& on;
    std::wstring desktop;    // relative to its root
    bool others_may_change;  // open to everyone
  } cases[] = {
      {"another drive, only the user's", drive, L"Users\\me\\Desktop", false},
      {"a share, only the user's", share, L"me\\Desktop", false},
      {"another drive, others may change it", drive, L"Shared\\Desktop", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    shell_test::ScopedShellProduct product;
    product.SetClientType(0);
    PlantLauncher(product);
    const fs::path desktop = c.on.Path(c.desktop);
    fs::create_directories(desktop);
    if (c.others_may_change) ASSERT_TRUE(base::testing::OpenUp(desktop.wstring()));
    const base::testing::ScopedShellFolder redirected(L"Desktop", desktop.wstring());
    ASSERT_TRUE(redirected.set());

    EXPECT_EQ(CreateDesktopShortcut(), !c.others_may_change);

    const std::optional<LinkFields> fields = ReadLink(desktop / kProductLinkName);
    EXPECT_EQ(fields.has_value(), !c.others_may_change);
    if (fields) EXPECT_EQ(fields->target, product.client_dir() + L"\\QuilloraneLauncher.exe");
    EXPECT_FALSE(fs::exists(own_desktop / kProductLinkName)) << "no link in the profile's own Desktop";
    EXPECT_EQ(base::MarkStore(kDesktopLinkMark).IsSet(), !c.others_may_change);
  }
}

// The user owns their Desktop and every folder from their profile folder down
// to it: a link at the Desktop or at a folder above it makes the elevated
// installer save no link, and nothing lands where the link leads. A second
// name of another file at the link's name goes as itself.
TEST_F(ShortcutTest, NoLinkIsSavedInAFolderBehindALink) {
  shell_test::ScopedShellProduct product;
  product.SetClientType(0);
  PlantLauncher(product);
  wchar_t temp[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, temp);
  const fs::path dir = fs::path(temp) / (L"ql-desktop-" + std::to_wstring(::GetCurrentProcessId()));
  const fs::path victim = dir / L"victim";
  const struct {
    const wchar_t* link;  // below `dir`
    const wchar_t* desktop;
    bool junction;
    bool saved;
  } cases[] = {
      {L"Desktop", L"Desktop", true, false},
      {L"up", L"up\\Desktop", true, false},
      {L"Desktop\\a.lnk", L"Desktop", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fs::path(c.link).string());
    fs::create_directories(victim);
    std::ofstream(victim / L"precious", std::ios::binary) << "precious";
    fs::create_directories((dir / c.link).parent_path());
    if (c.junction) {
      ASSERT_NE(base::testing::MakeJunction((dir / c.link).wstring(), victim.wstring()), base::testing::LinkMade::kNone);
    } else {
      ASSERT_TRUE(::CreateHardLinkW((dir / c.link).c_str(), (victim / L"precious").c_str(), nullptr));
    }
    ShortcutSpec spec;
    spec.target_path = LauncherPath(product).wstring();
    spec.link_path = L"a.lnk";
    EXPECT_EQ(PlaceShortcutIn(dir.wstring(), (dir / c.desktop).wstring(), spec, false), c.saved);
    if (c.saved) {
      EXPECT_TRUE(ReadLink(dir / c.desktop / L"a.lnk"));
    }
    EXPECT_TRUE(base::testing::HoldsOnlyPrecious(victim.wstring()));
    ASSERT_TRUE(base::testing::RemoveTreeOnHost(dir.wstring()));
  }
}

// A user who makes the link's name a second name of another file while the
// link is saved (the rig's shell link plants it as its save starts) gets
// nothing written into that file: the link is saved as a file of its own.
TEST_F(ShortcutTest, ASecondNamePlantedWhileTheLinkIsSavedIsNeverWrittenThrough) {
  shell_test::ScopedShellProduct product;
  product.SetClientType(0);
  PlantLauncher(product);
  const shell_link_testing::ScopedShellLinkStandIn stand_in(testing_process::DosPath(QL_SHELL_LINK_STAND_IN));
  wchar_t temp[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, temp);
  const fs::path dir = fs::path(temp) / (L"ql-desktop-save-" + std::to_wstring(::GetCurrentProcessId()));
  const fs::path victim = dir / L"victim";
  const struct {
    const char* name;
    bool present;
  } cases[] = {{"no link there", false}, {"a link there", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(victim);
    fs::create_directories(dir / L"Desktop");
    std::ofstream(victim / L"precious", std::ios::binary) << "precious";
    if (c.present) std::ofstream(dir / L"Desktop" / L"a.lnk", std::ios::binary) << "an old link";
    settings_test::SetString(HKEY_CURRENT_USER, kShellLinkStandInKey, kPlantNameValue,
                             (dir / L"Desktop" / L"a.lnk").wstring());
    settings_test::SetString(HKEY_CURRENT_USER, kShellLinkStandInKey, kPlantTargetValue,
                             (victim / L"precious").wstring());
    ShortcutSpec spec;
    spec.target_path = LauncherPath(product).wstring();
    spec.arguments = L"--from \"2\" ";
    spec.link_path = L"a.lnk";

    EXPECT_TRUE(PlaceShortcutIn(dir.wstring(), (dir / L"Desktop").wstring(), spec, false));

    EXPECT_FALSE(settings_test::GetRawValue(HKEY_CURRENT_USER, kShellLinkStandInKey, kPlantNameValue).found)
        << "the save never started";
    EXPECT_TRUE(base::testing::HoldsOnlyPrecious(victim.wstring()));
    EXPECT_EQ(ReadLink(dir / L"Desktop" / L"a.lnk"),
              (LinkFields{.target = spec.target_path, .arguments = spec.arguments, .icon_index = 0}));
    ASSERT_TRUE(base::testing::RemoveTreeOnHost(dir.wstring()));
  }
}

// A junction at the shortcut's own name, leading to an empty folder of
// anybody's, stays a link: no removal goes through it, and no shortcut is
// saved.
TEST_F(ShortcutTest, AJunctionAtTheLinksNameLeadsNoRemovalIntoItsTarget) {
  shell_test::ScopedShellProduct product;
  product.SetClientType(0);
  PlantLauncher(product);
  wchar_t temp[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, temp);
  const fs::path dir = fs::path(temp) / (L"ql-desktop-empty-" + std::to_wstring(::GetCurrentProcessId()));
  const fs::path victim = dir / L"victim";
  fs::create_directories(victim);
  fs::create_directories(dir / L"Desktop");
  ASSERT_NE(base::testing::MakeJunction((dir / L"Desktop" / L"a.lnk").wstring(), victim.wstring()),
            base::testing::LinkMade::kNone);
  ShortcutSpec shortcut;
  shortcut.target_path = LauncherPath(product).wstring();
  shortcut.link_path = L"a.lnk";

  EXPECT_FALSE(PlaceShortcutIn(dir.wstring(), (dir / L"Desktop").wstring(), shortcut, false));

  EXPECT_TRUE(fs::is_directory(victim)) << "the folder behind the junction was removed";
  ASSERT_TRUE(base::testing::RemoveTreeOnHost(dir.wstring()));
}

// A failed install leaves no launcher behind: no link may point at it, and
// the desktop mark stays free for a later install that succeeds.
TEST_F(ShortcutTest, LinksAreMadeOnlyToALauncherThatIsThere) {
  enum class Launcher { kMissing, kFolder, kFile };
  struct Case {
    const char* name;
    Launcher launcher;
    bool made;
  } cases[] = {
      {"no launcher", Launcher::kMissing, false},
      {"a folder in its place", Launcher::kFolder, false},
      {"launcher installed", Launcher::kFile, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveLinks();
    shell_test::ScopedShellProduct product;
    product.SetClientType(0);
    if (c.launcher == Launcher::kFolder) {
      ASSERT_TRUE(fs::create_directory(LauncherPath(product)));
    }
    if (c.launcher == Launcher::kFile) PlantLauncher(product);

    CreateDesktopShortcut();
    EXPECT_EQ(CreateShortcut(PlaceShortcutInStartMenu, kStartMenuLaunchCode), c.made);

    EXPECT_EQ(fs::exists(DesktopFolder() / kProductLinkName), c.made);
    EXPECT_EQ(fs::exists(StartMenuFolder() / kProductLinkName), c.made);
    EXPECT_EQ(base::MarkStore(kDesktopLinkMark).IsSet(), c.made);
    EXPECT_EQ(LastLnk().has_value(), c.made);
  }
}

TEST_F(ShortcutTest, SaveShellLinkWritesEveryFieldGiven) {
  settings_test::ScopedTempDir temp;
  ShortcutSpec shortcut{.target_path = L"C:\\windows\\notepad.exe",
                    .link_path = (temp.path() / L"full.lnk").wstring(),
                    .arguments = L"--x \"1\" ",
                    .description = L"A description",
                    .icon_location = L"C:\\windows\\notepad.exe"};
  ASSERT_TRUE(SaveShellLink(shortcut));
  EXPECT_EQ(ReadLink(shortcut.link_path), (LinkFields{.target = shortcut.target_path,
                                                  .arguments = shortcut.arguments,
                                                  .description = shortcut.description,
                                                  .icon = shortcut.icon_location,
                                                  .icon_index = 0}));

  // A link into a folder that does not exist is not saved.
  shortcut.link_path = (temp.path() / L"missing" / L"x.lnk").wstring();
  EXPECT_FALSE(SaveShellLink(shortcut));
}

// The reinstall engine saves links from a thread that never started COM.
TEST_F(ShortcutTest, SavesFromAThreadWithoutCom) {
  settings_test::ScopedTempDir temp;
  const ShortcutSpec shortcut{.target_path = L"C:\\windows\\notepad.exe",
                         .link_path = (temp.path() / L"thread.lnk").wstring()};
  bool saved = false;
  std::thread([&] { saved = SaveShellLink(shortcut); }).join();
  EXPECT_TRUE(saved);
  const std::optional<LinkFields> fields = ReadLink(shortcut.link_path);
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->target, shortcut.target_path);
}

}  // namespace
