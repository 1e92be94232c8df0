// A stamped QuilloraneInstaller.exe run on a machine that keeps the user's
// folders outside their profile, as managed machines do: the Desktop and the
// roaming application data redirected to another drive or a share (HKCU's
// shell folders), TEMP on a drive of its own. Where nobody but the user, the
// system and administrators could change such a folder, the install uses it as
// it uses the profile's own: the desktop link, the product log and temporary
// folders, the stores the product's other programs read. Where others could,
// the log and the temporary folders go to the profile's own default
// temporary folder, and a link that cannot be made leaves the install whole
// all the same: the next run installs nothing.

#include "src/zephris_install/tests/installer_e2e_rig.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include "base/tests/access_lists.h"
#include "base/tests/planted_drive.h"
#include "base/user_profile_root.h"

// Named: the test program is built in batches of sources, one unit each.
namespace redirected_folders {
namespace {

using namespace e2e_rig;
using base::testing::ScopedPlantedDrive;
using base::testing::ScopedShellFolder;
using base::testing::ScopedVariables;

constexpr wchar_t kInstallMark[] = L"InstallInProgress";

class RedirectedFoldersTest : public InstallerEndToEndTest {
 protected:
  // One run of the installer with `arguments` to its end; its exit code.
  std::optional<DWORD> Run(const std::wstring& arguments) {
    InstallerRun run;
    EXPECT_TRUE(run.Start(installer_, arguments)) << run.failure();
    const std::optional<DWORD> code = run.Wait(240000);
    run.End();
    return code;
  }

  // What SetUp leaves, for each row of a case: no product, the web API's
  // test endpoints.
  static void FreshMachine() {
    ClearProduct();
    ASSERT_TRUE(base::WriteRegQword(HKEY_CURRENT_USER, ProductKey(), L"api_debug_mode", 1));
  }

  static bool MarkLeft() {
    return settings_test::GetRawValue(HKEY_LOCAL_MACHINE, ProductKey(), kInstallMark).found;
  }
};

// The Desktop on another drive: the link is made there when it is the
// user's alone, and not at all when others could change it; either way the
// install is whole, and the next silent run installs nothing.
TEST_F(RedirectedFoldersTest, ADesktopOnAnotherDriveLeavesAWholeInstall) {
  const struct {
    const char* what;
    bool others_may_change;  // the Desktop open to everyone
  } cases[] = {
      {"only the user's", false},
      {"others may change it", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedPlantedDrive drive(ScopedPlantedDrive::Kind::kDrive);
    ASSERT_TRUE(drive.made());
    const fs::path desktop = drive.Path(L"Users\\me\\Desktop");
    fs::create_directories(desktop);
    if (c.others_may_change) ASSERT_TRUE(base::testing::OpenUp(desktop.wstring()));
    const ScopedShellFolder redirected(L"Desktop", desktop.wstring());
    ASSERT_TRUE(redirected.set());
    FreshMachine();
    AnswerDemoComponents();

    const std::size_t first = NewLog().size();
    EXPECT_EQ(Run(SilentArguments()), 0u) << NewLog().substr(first);
    const std::string first_log = NewLog().substr(first);
    ASSERT_NE(first_log.find("install comps success"), std::string::npos) << first_log;
    EXPECT_EQ(ReadLink(desktop / kLinkName).has_value(), !c.others_may_change) << first_log;
    EXPECT_FALSE(MarkLeft()) << first_log;

    const std::size_t second = NewLog().size();
    EXPECT_EQ(Run(SilentArguments()), 0u) << NewLog().substr(second);
    const std::string second_log = NewLog().substr(second);
    EXPECT_EQ(second_log.find("install comps success"), std::string::npos) << second_log;
    EXPECT_EQ(second_log.find("another installer is running"), std::string::npos) << second_log;
    ClearProduct();
  }
}

// TEMP on another drive: the product log and the temporary folders are
// there when it is the user's alone; else in the profile's own default
// temporary folder, whose log says why. Never no log.
TEST_F(RedirectedFoldersTest, ATemporaryFolderOnAnotherDriveHasTheLog) {
  const fs::path profiles_own_log = fs::path(base::TokenProfileFolder()) / L"AppData" / L"Local" / L"Temp" /
                                    L"Orvalis" / L"Quillorane" / L"zephris_install.log";
  const struct {
    const char* what;
    bool others_may_change;  // TEMP open to everyone
  } cases[] = {
      {"only the user's", false},
      {"others may change it", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedPlantedDrive drive(ScopedPlantedDrive::Kind::kDrive);
    ASSERT_TRUE(drive.made());
    const fs::path temp = drive.Path(L"Users\\me\\Temp");
    fs::create_directories(temp);
    if (c.others_may_change) ASSERT_TRUE(base::testing::OpenUp(temp.wstring()));
    const fs::path log_on_the_drive = temp / L"Orvalis" / L"Quillorane" / L"zephris_install.log";
    const fs::path log = c.others_may_change ? profiles_own_log : log_on_the_drive;
    std::error_code ignored;
    const std::uintmax_t from = c.others_may_change ? fs::file_size(log, ignored) : 0;
    FreshMachine();
    AnswerDemoComponents();

    std::optional<DWORD> code;
    {
      // What the installer inherits, as a machine's policy sets it.
      const ScopedVariables redirected({L"TMP", L"TEMP"}, temp.wstring());
      InstallerRun run;
      ASSERT_TRUE(run.Start(installer_, SilentArguments())) << run.failure();
      code = run.Wait(240000);
      run.End();
    }
    const std::string text = installer_test::ReadFileFrom(log, from == static_cast<std::uintmax_t>(-1) ? 0 : from);
    EXPECT_EQ(code, 0u) << text;
    EXPECT_NE(text.find("install comps success"), std::string::npos) << text;
    EXPECT_NE(text.find(" log end"), std::string::npos) << text;
    EXPECT_EQ(text.find("temporary folder not taken") != std::string::npos, c.others_may_change) << text;
    // The temporary folders of the run are where the log is, none on a
    // drive others could change.
    EXPECT_EQ(fs::is_directory(temp / L"Orvalis" / L"Quillorane"), !c.others_may_change);
    EXPECT_TRUE(fs::is_directory(log.parent_path()));
    ExpectClientFiles();
    ClearProduct();
  }
}

// The roaming application data on another drive or a share, as folder
// redirection keeps it, the user's alone: the stores the product's other
// programs read (the install states, the cached component list, the app's
// details) are made and written there. An engine-SDK install of an app (its
// window starts the install by itself) writes all three.
class RedirectedAppDataTest : public RedirectedFoldersTest {
 protected:
  RedirectedAppDataTest() { install_mode_ = 1; }
};

TEST_F(RedirectedAppDataTest, ApplicationDataOnAnotherDriveOrAShareHoldsTheStores) {
  const struct {
    const char* what;
    ScopedPlantedDrive::Kind kind;
    const wchar_t* roaming;
  } cases[] = {
      {"another drive", ScopedPlantedDrive::Kind::kDrive, L"Users\\me\\AppData\\Roaming"},
      {"a share", ScopedPlantedDrive::Kind::kShare, L"me\\AppData\\Roaming"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedPlantedDrive drive(c.kind);
    ASSERT_TRUE(drive.made());
    const fs::path roaming = drive.Path(c.roaming);
    fs::create_directories(roaming);
    const ScopedShellFolder redirected(L"AppData", roaming.wstring());
    ASSERT_TRUE(redirected.set());
    FreshMachine();
    AnswerDemoComponents();

    const std::size_t from = NewLog().size();
    EXPECT_EQ(Run(L"--install-ui 1 --disable-self-update 1 --engine-type 1 --app-id " +
                  base::Utf8ToWide(kAppId) + L" --sdk-product " + base::Utf8ToWide(kSdkProduct)),
              0u)
        << NewLog().substr(from);
    const std::string log = NewLog().substr(from);
    ASSERT_NE(log.find("install comps success"), std::string::npos) << log;

    const fs::path db = roaming / L"Orvalis" / L"Quillorane" / L"db";
    const struct {
      const wchar_t* file;
      const char* rows;  // a query that counts what the run wrote
    } stores[] = {
        {L"install_states.db", "SELECT count(*) FROM install_states"},
        {L"OTable.db", "SELECT count(*) FROM configs"},
        {L"Configs.db", "SELECT count(*) FROM configs"},
    };
    for (const auto& store : stores) {
      SCOPED_TRACE(base::WideToUtf8(store.file));
      const fs::path file = db / store.file;
      ASSERT_TRUE(fs::is_regular_file(file)) << log;
      try {
        SQLite::Database read(base::WideToUtf8(file.wstring()), SQLite::OPEN_READONLY);
        EXPECT_GT(read.execAndGet(store.rows).getInt(), 0);
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
      }
    }
    ClearProduct();
  }
}

}  // namespace
}  // namespace redirected_folders
