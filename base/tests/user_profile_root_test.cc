#include "base/user_profile_root.h"

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "base/delete_tree.h"
#include "base/tests/access_lists.h"
#include "base/tests/planted_drive.h"
#include "base/tests/product_log_capture.h"
#include "base/tests/reparse_points.h"
#include "base/text_conversion.h"

namespace base {
namespace {

namespace fs = std::filesystem;
using testing::HoldsOnlyPrecious;
using testing::LogCapture;
using testing::LinkMade;
using testing::MakeJunction;
using testing::RemoveTreeOnHost;
using testing::ScopedPlantedDrive;
using testing::ScopedShellFolder;
using testing::ScopedVariables;

std::wstring CaseName() {
  return std::to_wstring(::GetCurrentProcessId()) + L"-" +
         Utf8ToWide(::testing::UnitTest::GetInstance()->current_test_info()->name());
}

// Each case has a folder of its own in the profile's temporary folder, and
// a victim outside the profile: a folder of the system drive's root, where
// an elevated process may write.
class UserProfileRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    own_ = fs::temp_directory_path() / (L"ql-user-root-" + CaseName());
    victim_ = fs::path(L"C:\\") / (L"ql-user-root-victim-" + CaseName());
    fs::create_directories(own_);
    fs::create_directories(victim_);
    std::ofstream(victim_ / L"precious") << "precious";
  }
  void TearDown() override {
    for (const fs::path& folder : {own_, victim_}) {
      if (!RemoveTreeOnHost(folder.wstring())) (void)DeleteTree(folder.wstring());
    }
  }

  fs::path own_;
  fs::path victim_;
};

TEST_F(UserProfileRootTest, TheProfileIsTheMachinesNotTheEnvironments) {
  const std::wstring profile = TokenProfileFolder();
  ASSERT_FALSE(profile.empty());
  EXPECT_TRUE(IsAtOrBelow(profile, fs::temp_directory_path().wstring())) << WideToUtf8(profile);
  const ScopedVariables planted({L"USERPROFILE", L"HOMEDRIVE", L"HOMEPATH", L"SystemDrive"}, victim_.wstring());
  EXPECT_EQ(TokenProfileFolder(), profile);
}

// Roots a user can name through TEMP, TMP, APPDATA or HKCU's shell folders:
// none is taken, nothing is made or held where it leads, and the victim
// keeps only what it had.
TEST_F(UserProfileRootTest, PlantedRootsAreNotTaken) {
  const fs::path junction = own_ / L"junction";
  ASSERT_NE(MakeJunction(junction.wstring(), victim_.wstring()), LinkMade::kNone);
  const std::wstring own = own_.wstring();
  // Below the profile by its first names, then forward slashes.
  const std::wstring slashed = own + L"/slashed/deeper";
  const std::wstring profile = TokenProfileFolder();
  ASSERT_FALSE(profile.empty());
  const std::wstring victim_name = victim_.filename().wstring();
  const struct {
    const char* what;
    std::wstring path;
    bool name_taken;  // below the profile by its names: only the hold refuses it
  } cases[] = {
      {"outside the profile", (victim_ / L"temp").wstring(), false},
      {"the system's folder", L"C:\\windows\\temp\\ql-user-root", false},
      {"up and out", profile + L"\\..\\..\\" + victim_name + L"\\temp", false},
      {"a name trimmed to up", profile + L"\\.. \\..\\" + victim_name + L"\\temp", false},
      {"a UNC path", L"\\\\localhost\\C$\\" + own.substr(3) + L"\\unc", false},
      {"a local device path", L"\\\\?\\" + own + L"\\device", false},
      {"forward slashes", slashed, false},
      {"a stream", own + L"\\stream:data", false},
      {"a junction at an element", (junction / L"temp").wstring(), true},
      {"a junction at the root", junction.wstring(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring anchored = UserRootAnchor(c.path);
    EXPECT_EQ(anchored.empty(), !c.name_taken) << WideToUtf8(anchored);
    const Folder held = HoldUserFolder(c.path);
    EXPECT_FALSE(held);
    EXPECT_TRUE(HoldsOnlyPrecious(victim_.wstring()));
  }
  EXPECT_FALSE(fs::exists(own_ / L"slashed"));
}

TEST_F(UserProfileRootTest, TheProfilesOwnTemporaryFolderIsTaken) {
  const std::wstring temp = fs::temp_directory_path().wstring();
  const std::wstring anchored = UserRootAnchor(temp);
  ASSERT_FALSE(anchored.empty());
  EXPECT_TRUE(IsAtOrBelow(TokenProfileFolder(), anchored));
  EXPECT_EQ(UserTempRoot(), anchored);
  const Folder held = HoldUserFolder(own_.wstring() + L"\\made\\here");
  ASSERT_TRUE(held);
  EXPECT_TRUE(fs::is_directory(own_ / L"made" / L"here"));
}

// Windows names the temporary folder by its short names where the profile
// folder's own name is long (C:\Users\FIRSTN~1\...): compared by their names
// as written, no temporary folder would lie in its own profile.
TEST_F(UserProfileRootTest, ATemporaryFolderNamedByItsShortNamesIsTheSameFolder) {
  const fs::path long_folder = own_ / L"A folder of a long name";
  fs::create_directories(long_folder);
  wchar_t buffer[MAX_PATH + 1] = {};
  const DWORD length = ::GetShortPathNameW(long_folder.c_str(), buffer, MAX_PATH + 1);
  ASSERT_GT(length, 0u);
  ASSERT_LE(length, static_cast<DWORD>(MAX_PATH));
  const std::wstring short_folder(buffer, length);
  ASSERT_NE(fs::path(short_folder).filename(), long_folder.filename()) << "the volume gives no short names";
  const std::wstring long_name = UserRootAnchor(long_folder.wstring());
  ASSERT_FALSE(long_name.empty());

  EXPECT_EQ(UserRootAnchor(short_folder), long_name);
  EXPECT_EQ(UserRootAnchor(short_folder + L"\\not yet"), long_name + L"\\not yet");
  {
    const ScopedVariables temp({L"TMP", L"TEMP"}, short_folder);
    EXPECT_EQ(UserTempRoot(), long_name);
  }
  const Folder held = HoldUserFolder(short_folder + L"\\inner");
  ASSERT_TRUE(held);
  EXPECT_EQ(held.path(), long_name + L"\\inner");
}

// Where a managed machine keeps a user's folders: on another drive or a
// share. Such a folder is taken where nobody but the user, the system and
// administrators could move a folder on the way away or change the folder
// itself (Wine shows every folder as the user's, so another's is planted as
// one open to everyone); else the temporary folder gives way to the
// profile's own default one. Nothing is made where a folder refused leads.
TEST_F(UserProfileRootTest, UserFoldersKeptOutsideTheProfile) {
  ScopedPlantedDrive drive(ScopedPlantedDrive::Kind::kDrive);
  ScopedPlantedDrive share(ScopedPlantedDrive::Kind::kShare);
  ASSERT_TRUE(drive.made());
  ASSERT_TRUE(share.made());
  const std::wstring profile = TokenProfileFolder();
  ASSERT_FALSE(profile.empty());
  const std::wstring profiles_own_temp = profile + L"\\AppData\\Local\\Temp";
  struct Case {
    const char* what;
    const ScopedPlantedDrive* on;   // null: in the case's folder of the profile
    std::wstring folder;            // the user's folder, relative
    std::vector<std::wstring> open;  // folders (relative) others may change, made so before the look
    std::wstring junction;          // a junction to the victim, made before the look ("" none)
    bool made = true;               // the user's folder stands (else only what is above it)
    Refusal why = Refusal::kNone;  // kNone: taken
  } cases[] = {
      {"in the profile", nullptr, L"temp", {}, L""},
      {"another drive, only the user's", &drive, L"Users\\me\\Temp", {}, L""},
      {"another drive, not made yet", &drive, L"Users\\new\\Temp", {}, L"", false},
      {"a share, only the user's", &share, L"me\\AppData\\Roaming", {}, L""},
      {"another drive, the folder others may change", &drive, L"Shared\\Temp", {L"Shared\\Temp"}, L"", true,
       Refusal::kUntrusted},
      {"another drive, a folder on the way others may move", &drive, L"Open\\me\\Temp", {L"Open"}, L"", true,
       Refusal::kUntrusted},
      {"a share, the folder others may change", &share, L"open\\AppData", {L"open\\AppData"}, L"", true,
       Refusal::kUntrusted},
      {"another drive, a junction on the way", &drive, L"Link\\Temp", {}, L"Link", false, Refusal::kLink},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto at = [&](const std::wstring& relative) {
      return c.on != nullptr ? c.on->Path(relative) : own_.wstring() + L"\\" + relative;
    };
    if (c.made) fs::create_directories(at(c.folder));
    for (const std::wstring& open : c.open) ASSERT_TRUE(testing::OpenUp(at(open))) << WideToUtf8(open);
    if (!c.junction.empty()) ASSERT_NE(MakeJunction(at(c.junction), victim_.wstring()), LinkMade::kNone);
    const std::wstring folder = at(c.folder);

    const TakenUserFolder taken = TakeUserFolder(folder);
    EXPECT_EQ(taken.why, c.why);
    EXPECT_EQ(taken.folder, c.why == Refusal::kNone ? folder : L"") << WideToUtf8(taken.folder);
    {
      const ScopedVariables temp({L"TMP", L"TEMP"}, folder);
      EXPECT_EQ(UserTempRoot(), c.why == Refusal::kNone ? folder : profiles_own_temp);
    }
    const Folder held = HoldUserFolder(folder + L"\\Orvalis\\Quillorane");
    EXPECT_EQ(held.IsValid(), c.why == Refusal::kNone);
    EXPECT_EQ(fs::is_directory(folder + L"\\Orvalis\\Quillorane"), c.why == Refusal::kNone);
    EXPECT_TRUE(HoldsOnlyPrecious(victim_.wstring()));
  }
}

// A folder not taken is asked for again and again while the installer runs
// (every telemetry event asks for the application data folder): its stand-in
// is handed out each time, and the product log says why once, not at every
// ask.
TEST_F(UserProfileRootTest, AFolderNotTakenIsToldOfOnce) {
  ScopedPlantedDrive drive(ScopedPlantedDrive::Kind::kDrive);
  ASSERT_TRUE(drive.made());
  const std::wstring profile = TokenProfileFolder();
  ASSERT_FALSE(profile.empty());
  const std::wstring profiles_own_temp = profile + L"\\AppData\\Local\\Temp";
  // Folders of this case's own names: a process tells of each folder once.
  const std::wstring temp = drive.Path(L"Shared\\" + CaseName() + L"\\Temp");
  const std::wstring roaming = drive.Path(L"Shared\\" + CaseName() + L"\\AppData");
  for (const std::wstring& folder : {temp, roaming}) {
    fs::create_directories(folder);
    ASSERT_TRUE(testing::OpenUp(folder)) << WideToUtf8(folder);
  }
  // Started first: the log itself takes the temporary folder that stands.
  LogCapture log("folder_not_taken");
  ASSERT_TRUE(log.started());
  const ScopedVariables variables({L"TMP", L"TEMP"}, temp);
  const ScopedShellFolder app_data(L"AppData", roaming);
  ASSERT_TRUE(app_data.set());

  for (int ask = 0; ask < 3; ++ask) {
    SCOPED_TRACE(ask);
    EXPECT_EQ(UserTempRoot(), profiles_own_temp);
    EXPECT_EQ(TokenKnownFolder(FOLDERID_RoamingAppData), profile + L"\\AppData\\Roaming");
  }
  EXPECT_EQ(log.Count("temporary folder not taken, " + std::string(RefusalText(Refusal::kUntrusted)) + ": " +
                      WideToUtf8(temp)),
            1u)
      << log.Text();
  EXPECT_EQ(log.Count("user folder not taken, " + std::string(RefusalText(Refusal::kUntrusted)) + ": " +
                      WideToUtf8(roaming)),
            1u)
      << log.Text();
  EXPECT_EQ(log.Count("not taken"), 2u) << log.Text();
}

// A folder below a user's folder taken on another drive is judged as it is
// found: one others made there (open to everyone) after the user's folder
// was looked at is not walked through, and nothing is made in it.
TEST_F(UserProfileRootTest, AFolderOthersMadeBelowATakenOneIsRefused) {
  ScopedPlantedDrive drive(ScopedPlantedDrive::Kind::kDrive);
  ASSERT_TRUE(drive.made());
  const std::wstring temp = drive.Path(L"Users\\me\\Temp");
  fs::create_directories(temp);
  ASSERT_EQ(TakeUserFolder(temp).folder, temp);
  const struct {
    const char* what;
    std::wstring open;  // below the temporary folder
  } cases[] = {{"right below", L"Orvalis"}, {"one further down", L"Orvalis\\Quillorane"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directories(temp + L"\\" + c.open);
    ASSERT_TRUE(testing::OpenUp(temp + L"\\" + c.open));
    const Folder held = HoldUserFolder(temp + L"\\Orvalis\\Quillorane\\cache");
    EXPECT_FALSE(held);
    EXPECT_EQ(held.refusal(), Refusal::kUntrusted);
    EXPECT_FALSE(fs::exists(temp + L"\\Orvalis\\Quillorane\\cache"));
    ASSERT_TRUE(testing::OpenUp(temp + L"\\" + c.open, testing::kReadableSddl));
  }
  // Made so that only the user, the system and administrators may change
  // them, the same folders are walked through.
  EXPECT_TRUE(HoldUserFolder(temp + L"\\Orvalis\\Quillorane\\cache"));
}

}  // namespace
}  // namespace base
