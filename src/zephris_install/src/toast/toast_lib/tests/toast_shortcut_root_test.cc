// Where the toast manager puts its Start-menu shortcut when the user has
// named their folders elsewhere. The installer that shows toasts runs
// elevated, and the user writes both its environment (APPDATA) and HKCU's
// shell folders: pointed at the machine's Start menu, the shortcut went into
// every user's.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "base/tests/access_lists.h"
#include "base/tests/planted_drive.h"
#include "base/tests/reparse_points.h"
#include "base/text_conversion.h"
#include "src/zephris_install/src/toast/toast_lib/tests/toast_rig.h"
#include "src/zephris_install/src/toast/toast_lib/toast_manager.h"

// Named: the test program is built as one unit with the other toast tests.
namespace toast_shortcut_root {
namespace {

namespace fs = std::filesystem;
using ToastLib::ToastManager;

constexpr wchar_t kAppName[] = L"QlToastRootTest";

class Manager : public ToastManager {
 public:
  Manager() {
    setAppName(kAppName);
    setAppUserModelId(kAppName);
  }
};

fs::path KnownFolder(REFKNOWNFOLDERID id) {
  wchar_t* raw = nullptr;
  EXPECT_HRESULT_SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &raw));
  const fs::path folder = raw != nullptr ? fs::path(raw) : fs::path();
  ::CoTaskMemFree(raw);
  return folder;
}

std::optional<std::wstring> ReadVariable(const wchar_t* name) {
  wchar_t value[4096] = {};
  const DWORD length = ::GetEnvironmentVariableW(name, value, 4096);
  if (length == 0 || length >= 4096) return std::nullopt;
  return std::wstring(value, length);
}

class ToastShortcutRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_HRESULT_SUCCEEDED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    own_programs_ = KnownFolder(FOLDERID_Programs);
    common_programs_ = KnownFolder(FOLDERID_CommonPrograms);
    ASSERT_FALSE(own_programs_.empty());
    ASSERT_FALSE(common_programs_.empty());
    const std::wstring name = L"ql-toast-root-" + std::to_wstring(::GetCurrentProcessId());
    own_ = fs::temp_directory_path() / name;
    victim_ = fs::path(L"C:\\") / name;
    fs::create_directories(own_);
    fs::create_directories(victim_);
    std::ofstream(victim_ / L"precious") << "precious";
    RemoveLinks();
  }
  void TearDown() override {
    RemoveLinks();
    for (const fs::path& folder : {own_, victim_}) base::testing::RemoveTreeOnHost(folder.wstring());
    ::CoUninitialize();
  }

  void RemoveLinks() const {
    std::error_code ignored;
    fs::remove(OwnLink(), ignored);
    fs::remove(CommonLink(), ignored);
  }
  fs::path OwnLink() const { return own_programs_ / (std::wstring(kAppName) + L".lnk"); }
  fs::path CommonLink() const { return common_programs_ / (std::wstring(kAppName) + L".lnk"); }

  fs::path own_programs_;
  fs::path common_programs_;
  fs::path own_;
  fs::path victim_;
};

TEST_F(ToastShortcutRootTest, TheShortcutLandsOnlyInTheTokensOwnStartMenu) {
  const fs::path junction = own_ / L"junction";
  ASSERT_NE(base::testing::MakeJunction(junction.wstring(), victim_.wstring()), base::testing::LinkMade::kNone);
  const fs::path profile = KnownFolder(FOLDERID_Profile);
  // The machine's Start menu by way of the profile: C:\Users\me\..\..\ProgramData\...
  const std::wstring up_and_out =
      profile.wstring() + L"\\..\\..\\" + common_programs_.wstring().substr(3);
  // Folder redirection keeps the Start menu on another drive: there it is the
  // user's alone, or one others may change.
  base::testing::ScopedPlantedDrive drive(base::testing::ScopedPlantedDrive::Kind::kDrive);
  ASSERT_TRUE(drive.made());
  const fs::path redirected = drive.Path(L"Users\\me\\Programs");
  const fs::path open = drive.Path(L"Shared\\Programs");
  fs::create_directories(redirected);
  fs::create_directories(open);
  ASSERT_TRUE(base::testing::OpenUp(open.wstring()));
  const struct {
    const char* what;
    std::optional<std::wstring> app_data;  // APPDATA of the environment
    std::optional<std::wstring> programs;  // HKCU's Programs folder
    fs::path planted;                      // where the shortcut must not be
    bool created;
    fs::path made_in;                      // where it is made; empty: the profile's own Start menu
  } cases[] = {
      {"APPDATA at the machine's application data", KnownFolder(FOLDERID_ProgramData).wstring(), std::nullopt,
       common_programs_, true},
      {"Programs at the machine's Start menu", std::nullopt, common_programs_.wstring(), common_programs_, false},
      {"Programs up and out of the profile", std::nullopt, up_and_out, common_programs_, false},
      {"Programs behind a junction", std::nullopt, (junction / L"Programs").wstring(), victim_ / L"Programs",
       false},
      {"Programs on another drive, the user's alone", std::nullopt, redirected.wstring(), common_programs_, true,
       redirected},
      {"Programs on another drive, others may change it", std::nullopt, open.wstring(), open, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<std::wstring> saved_app_data = ReadVariable(L"APPDATA");
    if (c.app_data) {
      ASSERT_TRUE(::SetEnvironmentVariableW(L"APPDATA", c.app_data->c_str()));
    }
    ToastLib::ShortcutResult result = ToastLib::kShortcutUnchanged;
    {
      std::optional<toast_testing::ScopedProgramsFolder> programs;
      if (c.programs) {
        programs.emplace(*c.programs);
        ASSERT_TRUE(programs->set());
      }
      Manager manager;
      result = manager.createShortcut();
    }
    ::SetEnvironmentVariableW(L"APPDATA", saved_app_data ? saved_app_data->c_str() : nullptr);

    EXPECT_EQ(result, c.created ? ToastLib::kShortcutCreated : ToastLib::kShortcutCreateFailed);
    const fs::path made = c.made_in.empty() ? OwnLink() : c.made_in / (std::wstring(kAppName) + L".lnk");
    EXPECT_EQ(fs::exists(made), c.created);
    if (!c.made_in.empty()) EXPECT_FALSE(fs::exists(OwnLink()));
    EXPECT_FALSE(fs::exists(c.planted / (std::wstring(kAppName) + L".lnk")));
    EXPECT_FALSE(fs::exists(CommonLink()));
    EXPECT_TRUE(base::testing::HoldsOnlyPrecious(victim_.wstring()));
    RemoveLinks();
  }
}

}  // namespace
}  // namespace toast_shortcut_root
