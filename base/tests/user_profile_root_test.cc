#include "base/user_profile_root.h"

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "base/delete_tree.h"
#include "base/tests/reparse_points.h"
#include "base/text_conversion.h"

namespace base {
namespace {

namespace fs = std::filesystem;
using testing::HoldsOnlyPrecious;
using testing::LinkMade;
using testing::MakeJunction;
using testing::RemoveTreeOnHost;

std::optional<std::wstring> ReadVariable(const wchar_t* name) {
  wchar_t value[4096] = {};
  const DWORD length = ::GetEnvironmentVariableW(name, value, 4096);
  if (length == 0 || length >= 4096) return std::nullopt;
  return std::wstring(value, length);
}

// Sets the variables while it lives, and puts back what was there.
class ScopedVariables {
 public:
  ScopedVariables(std::initializer_list<const wchar_t*> names, const std::wstring& value) {
    for (const wchar_t* name : names) {
      saved_.emplace_back(name, ReadVariable(name));
      ::SetEnvironmentVariableW(name, value.c_str());
    }
  }
  ~ScopedVariables() {
    for (const auto& [name, value] : saved_) ::SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
  }

 private:
  std::vector<std::pair<const wchar_t*, std::optional<std::wstring>>> saved_;
};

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
    const HeldFolder held = HoldUserFolder(c.path);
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
  const HeldFolder held = HoldUserFolder(own_.wstring() + L"\\made\\here");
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
  const HeldFolder held = HoldUserFolder(short_folder + L"\\inner");
  ASSERT_TRUE(held);
  EXPECT_EQ(held.path(), long_name + L"\\inner");
}

}  // namespace
}  // namespace base
