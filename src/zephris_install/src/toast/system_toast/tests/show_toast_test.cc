// The installer's start toast through the real toast manager: where the
// prefix has no toast classes (Wine has none) the toast fails and the log
// says so; with the rig's stand-in registered the toast is shown with the
// installer's document under its own AppUserModel id. The toast set-up runs
// once per process, so each case ends by taking its toasts down and letting
// the next case set toasts up anew.
#include "src/zephris_install/src/toast/system_toast/show_toast.h"

#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "src/zephris_install/src/tool/tests/log_capture.h"
#include "src/zephris_install/src/toast/toast_lib/tests/toast_rig.h"
#include "src/zephris_install/src/toast/toast_lib/toast_manager.h"

namespace {

namespace fs = std::filesystem;

constexpr wchar_t kAppName[] = L"OrvalisQuillorane安装器";

fs::path LinkPath() { return toast_testing::StartMenuLinkPath(kAppName); }

class ShowToastTest : public ::testing::Test {
 protected:
  void SetUp() override {
    toast_testing::ClearToastMachine(kAppName);
  }
  void TearDown() override {
    // While the toast classes are still there to take the toasts down.
    ResetShowToastForTesting();
    toast_testing::ClearToastMachine(kAppName);
  }
};

TEST_F(ShowToastTest, WithoutToastClassesEveryToastLogsTheFailedShow) {
  install_testing::LogCapture log("show_toast");
  ASSERT_TRUE(log.started());
  ShowToast(L"OrvalisQuillorane开始下载", L"second line");
  ShowToast(L"again", L"");
  EXPECT_EQ(log.Count("showToast fail"), 2u) << log.Text();
  EXPECT_EQ(log.Count("ToastManager::initialize fail"), 0u) << log.Text();
  EXPECT_TRUE(fs::exists(LinkPath())) << "the toast shortcut is made before the first toast";
}

TEST_F(ShowToastTest, FailedInitialisationIsLoggedOnEveryToast) {
  // A Programs folder too long for a Start-menu path (the shell still reads
  // it: it fits MAX_PATH by itself): the shortcut cannot be made, so toasts
  // stay off for the process.
  install_testing::LogCapture log("show_toast");
  ASSERT_TRUE(log.started());
  {
    const std::wstring temp = fs::temp_directory_path().wstring();
    ASSERT_LT(temp.size(), 100u);
    const std::wstring programs = (fs::path(temp) / std::wstring(MAX_PATH - 10 - temp.size(), L'p')).wstring();
    ASSERT_LT(programs.size(), static_cast<size_t>(MAX_PATH));
    const toast_testing::ScopedProgramsFolder long_programs(programs);
    ASSERT_TRUE(long_programs.set());
    ShowToast(L"first", L"line");
    ShowToast(L"second", L"line");
  }
  EXPECT_EQ(log.Count("ToastManager::initialize fail"), 2u) << log.Text();
  EXPECT_EQ(log.Count("showToast fail"), 0u) << log.Text();
}

TEST_F(ShowToastTest, WithToastClassesTheInstallerToastIsShown) {
  ASSERT_TRUE(toast_testing::RegisterToastClasses());
  toast_testing::StandIn stand_in;
  ASSERT_TRUE(stand_in.loaded());
  stand_in.Reset();
  install_testing::LogCapture log("show_toast");
  ASSERT_TRUE(log.started());
  ShowToast(L"OrvalisQuillorane开始下载", L"OrvalisQuillorane将为您在电脑上启动手机软件，请稍候");
  EXPECT_EQ(log.Count("fail"), 0u) << log.Text();
  ASSERT_EQ(stand_in.ShownCount(), 1);
  EXPECT_EQ(stand_in.ShownAppId(0), kAppName);
  // The prefix reports Windows 7 (Wine 8's default), which has no audio,
  // duration or scenario in its toasts; the document test covers Windows 10.
  EXPECT_EQ(stand_in.ShownXml(0),
            L"<toast><visual><binding template=\"ToastImageAndText03\">"
            L"<image id=\"1\" src=\"file:///\"/><text id=\"1\">OrvalisQuillorane开始下载</text><text id=\"2\">"
            L"OrvalisQuillorane将为您在电脑上启动手机软件，请稍候</text></binding></visual></toast>");
  EXPECT_EQ(stand_in.Expiration(0), -1);
}

}  // namespace
