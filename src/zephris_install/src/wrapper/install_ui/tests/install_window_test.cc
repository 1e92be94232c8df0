// The main window driven by mouse input through its cards, with the engine's
// statuses and the app states handed in from other threads as the engine and
// IPC hand them, and a fake engine behind the install task.
#include "src/zephris_install/src/wrapper/install_ui/install_window.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "base/tests/no_access_lists_drive.h"
#include "base/tests/reparse_points.h"
#include "src/zephris_install/src/boot/installer_main.h"
#include "src/zephris_install/src/global_config/global_config.h"
#include "src/zephris_install/src/global_config/tests/install_options_for_test.h"
#include "src/zephris_install/src/global_config/install_in_progress_mark.h"
#include "src/zephris_install/src/tool/tests/shell_test_product.h"
#include "src/zephris_install/src/wrapper/install_ui/tests/window_case.h"
#include "src/zephris_install/src/wrapper/install_wrapper/tests/fake_engine.h"
#include "ui_toolkit/controls/label.h"

namespace {

namespace fs = std::filesystem;
using front_test::EngineProbe;
using front_test::FakeEngine;
using window_rig::FakeBoxes;
using window_rig::TestWindow;
using window_rig::WindowRun;

// The fake engine with a component list, which sets the close lock's length.
class ComponentEngine : public FakeEngine {
 public:
  ComponentEngine(const std::shared_ptr<IInstallNotify>& notify, std::shared_ptr<EngineProbe> probe, size_t count)
      : FakeEngine(notify, std::move(probe)) {
    components_.resize(count);
  }
};

class InstallWindowTest : public window_rig::WindowCase<InstallWindow> {
 protected:
  void SetUp() override {
    WindowCase::SetUp();
    GlobalConfig& config = GlobalConfig::Instance();
    ChangeInstallOptions([](InstallOptions& options) { options.window = WindowKind::kMain; });
    config.display_name = "";
    config.app_id = "";
    config.source_trace = "";
    config.auto_start_market = 1;
    config.agreement_accepted = false;
    config.install_dir = L"C:\\Program Files\\Orvalis\\Quillorane";
    config.install_drive = 0;
    config.candidate_install_drives.clear();
    config.carousel_images.clear();
  }

  // A window with the fake engine and boxes, started.
  void Open(size_t components = 1) {
    window_ = InstallUI::Make<TestWindow>();
    window_->SetEngine(std::make_shared<ComponentEngine>(window_, probe_, components));
    window_->SetPageOpener([this](const std::wstring& url) { opened_pages_.push_back(url); });
    Run();
  }

  void AppState(const std::string& state, const std::string& progress = "", bool engine = false) {
    AppStateOf("com.example.game", state, progress, engine);
  }

  void AppStateOf(const std::string& app_id, const std::string& state, const std::string& progress = "",
                  bool engine = false) {
    InstallerAppInstallState record;
    record.app_id = app_id;
    record.state = state;
    record.progress = progress;
    record.is_installing_engine = engine;
    window_rig::SendAppState(*window_, record);
  }

  std::vector<std::wstring> opened_pages_;
};

TEST_F(InstallWindowTest, ClicksLeadThroughTheCardsToTheCompletion) {
  Open();
  EXPECT_EQ(Card(), "install_start_card");
  EXPECT_EQ(window_->title(), L"OrvalisQuillorane");
  EXPECT_FALSE(run_->Enabled(L"install_btn"));
  EXPECT_FALSE(run_->Visible(L"custom_install_card"));

  ASSERT_TRUE(run_->Click(L"authorize_option"));
  EXPECT_TRUE(run_->Enabled(L"install_btn"));
  EXPECT_TRUE(GlobalConfig::Instance().agreement_accepted);

  ASSERT_TRUE(run_->Click(L"expand_btn"));
  EXPECT_EQ(Card(), "custom_install_card");
  EXPECT_TRUE(run_->Visible(L"custom_install_card"));
  EXPECT_EQ(run_->ClientSize().cy, 580);
  EXPECT_EQ(run_->BackgroundImage(L"main_card"), L"img/bkg_custom_install.png");
  EXPECT_EQ(run_->Text(L"install_path_edit"), L"C:\\Program Files\\Orvalis\\Quillorane");

  // The options start as the configuration says and store each toggle.
  ASSERT_TRUE(run_->Click(L"start_menu_option"));
  EXPECT_EQ(GlobalConfig::Instance().create_start_menu_link, 1);
  ASSERT_TRUE(run_->Click(L"auto_start_option"));
  EXPECT_EQ(GlobalConfig::Instance().auto_start_market, 0);
  ASSERT_TRUE(run_->Click(L"desktop_link_option"));
  EXPECT_TRUE(GlobalConfig::Instance().desktop_link_option_changed);

  ASSERT_TRUE(run_->Click(L"install_btn"));
  ASSERT_TRUE(probe_->WaitRunning());
  EXPECT_EQ(Card(), "installing_card");
  EXPECT_EQ(run_->ClientSize().cy, 480);
  EXPECT_FALSE(run_->Visible(L"custom_install_card"));
  EXPECT_FALSE(run_->Visible(L"install_start_card"));
  EXPECT_TRUE(run_->Visible(L"installing_display_card"));
  EXPECT_EQ(run_->BackgroundImage(L"display_card"), L"img/carousel_0.png");
  EXPECT_EQ(GlobalConfig::Instance().install_dir, L"C:\\Program Files\\Orvalis\\Quillorane");
  EXPECT_EQ(GlobalConfig::Instance().create_start_menu_link, 1);
  EXPECT_EQ(GlobalConfig::Instance().create_desktop_link, 1);
  EXPECT_EQ(GlobalConfig::Instance().auto_start_market, 0);
  // A second press cannot start a second task.
  EXPECT_FALSE(run_->Enabled(L"install_btn"));

  Status(kStatusDownloading, 42.5, 2);
  EXPECT_TRUE(LineIs(L"42.50% 正在下载虚拟化组件，请稍候..."));
  EXPECT_EQ(Bar(), 42);
  Status(kStatusInstallStarted);
  EXPECT_TRUE(run_->WaitUi([&] { return window_->close_locked(); }));
  EXPECT_FALSE(run_->Visible(L"close_btn"));
  Status(kStatusInstalling, std::nullopt, 3);
  EXPECT_TRUE(LineIs(L"正在安装Android子系统，请稍候..."));
  EXPECT_EQ(Bar(), 100);
  Status(kStatusInstallFinished);
  EXPECT_TRUE(run_->WaitUi([&] { return !window_->close_locked(); }));
  EXPECT_TRUE(run_->Visible(L"close_btn"));

  // The engine completes: the completion card runs its action and the
  // window finishes by itself.
  probe_->FinishWith(kStatusCompleted);
  ASSERT_TRUE(run_->WaitExit());
  EXPECT_EQ(window_->current_card(), "install_complete_card");
  EXPECT_TRUE(probe_->run_returned);
  EXPECT_EQ(GlobalConfig::Instance().outcome.result_code, 0);
  EXPECT_TRUE(boxes_->Calls().empty());
}

TEST_F(InstallWindowTest, ExpandingTwiceComesBackToTheStartCard) {
  Open();
  ASSERT_TRUE(run_->Click(L"expand_label"));
  EXPECT_EQ(run_->ClientSize().cy, 580);
  ASSERT_TRUE(run_->Click(L"expand_btn"));
  EXPECT_EQ(Card(), "install_start_card");
  EXPECT_EQ(run_->ClientSize().cy, 480);
  EXPECT_FALSE(run_->Visible(L"custom_install_card"));
  EXPECT_EQ(run_->BackgroundImage(L"main_card"), L"img/bkg_main.png");
}

TEST_F(InstallWindowTest, TheCustomCardGrowsTheWindowAtItsScale) {
  window_ = InstallUI::Make<TestWindow>();
  window_->SetScale(150);
  window_->SetEngine(std::make_shared<ComponentEngine>(window_, probe_, 1));
  window_->SetBoxes(boxes_);
  run_ = std::make_unique<WindowRun>(window_);
  ASSERT_TRUE(run_->Start());
  EXPECT_EQ(run_->ClientSize().cy, 720);
  ASSERT_TRUE(run_->Click(L"expand_btn"));
  EXPECT_EQ(run_->ClientSize().cx, 996);
  EXPECT_EQ(run_->ClientSize().cy, 870);
  ASSERT_TRUE(run_->Click(L"expand_btn"));
  EXPECT_EQ(run_->ClientSize().cy, 720);
}

TEST_F(InstallWindowTest, AutoAuthorizeStartsWithTheAgreementTicked) {
  GlobalConfig::Instance().auto_authorize = 1;
  Open();
  bool selected = false;
  run_->OnUi([&] { selected = static_cast<SkinUI::COptionUI*>(window_->Find(L"authorize_option"))->IsSelected(); });
  EXPECT_TRUE(selected);
  EXPECT_TRUE(run_->Enabled(L"install_btn"));
}

TEST_F(InstallWindowTest, AutoStartInstallsWithoutTheStartCard) {
  GlobalConfig::Instance().install_mode = 1;
  ChangeInstallOptions([](InstallOptions& options) { options.mode = InstallModeOf(1); });
  Open();
  ASSERT_TRUE(probe_->WaitRunning());
  EXPECT_EQ(Card(), "installing_card");
  EXPECT_FALSE(run_->Visible(L"install_start_card"));
}

TEST_F(InstallWindowTest, TheAgreementLinksOpenTheirPages) {
  Open();
  ASSERT_TRUE(run_->Click(L"agreement_label"));
  ASSERT_TRUE(run_->Click(L"policy_label"));
  ASSERT_EQ(opened_pages_.size(), 2u);
  EXPECT_TRUE(opened_pages_[0].ends_with(L"/tuvo/webapp4/user_pact.html"));
  EXPECT_NE(opened_pages_[1].find(L"/document/preview/"), std::wstring::npos);
}

TEST_F(InstallWindowTest, StatusesBeforeTheWindowExistsAreKept) {
  window_ = InstallUI::Make<TestWindow>();
  window_->SetEngine(std::make_shared<FakeEngine>(window_, probe_));
  window_->SetBoxes(boxes_);
  InstallStatus early;
  early.code = kStatusDownloading;
  early.percent = 10;
  window_->OnInstallStatus(early);
  run_ = std::make_unique<WindowRun>(window_);
  ASSERT_TRUE(run_->Start());
  EXPECT_TRUE(LineIs(L"10.00% 正在下载Quillorane组件，请稍候..."));
  EXPECT_EQ(Bar(), 10);
}

TEST_F(InstallWindowTest, ProgressWithAnAppToInstallIsSplitAtTheBase) {
  GlobalConfig::Instance().install_priority = 1;
  GlobalConfig::Instance().app_id = "com.example.game";
  Open();
  StartInstalling();
  Status(kStatusDownloading, 100, 1);
  EXPECT_TRUE(LineIs(L"18.00% 正在下载Quillorane组件，请稍候..."));
  EXPECT_EQ(Bar(), 18);
  Status(kStatusInstalling, std::nullopt, 1);
  EXPECT_TRUE(run_->WaitUi([&] { return Bar() == 18; }));

  AppState("app_downloading", "0.5");
  EXPECT_TRUE(LineIs(L"59.00% 正在下载OrvalisQuillorane，请稍候..."));
  EXPECT_EQ(Bar(), 59);
  // A peer's text that is no number changes nothing and the window lives on.
  AppState("app_downloading", "half");
  AppState("app_install_start", "", true);
  EXPECT_TRUE(LineIs(L"正在安装虚拟化组件，请稍候..."));
  EXPECT_EQ(Bar(), 59);
  // Out of range is held to the bar's end.
  AppState("app_downloading", "7");
  EXPECT_TRUE(LineIs(L"100.00% 正在下载OrvalisQuillorane，请稍候..."));
  EXPECT_EQ(Bar(), 100);
}

TEST_F(InstallWindowTest, FailuresShowTheirTextInRedAndUnlockTheClose) {
  struct Case {
    int32_t result;
    int32_t status;
    const wchar_t* text;
  };
  const Case cases[] = {
      {2, kStatusFailed, L"网络下载失败，请检查网络后重新安装"},
      {5, kStatusCancelled, L"安装失败，请重试"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    probe_ = std::make_shared<EngineProbe>();
    Open();
    StartInstalling();
    Status(kStatusInstallStarted);
    EXPECT_TRUE(run_->WaitUi([&] { return window_->close_locked(); }));
    GlobalConfig::Instance().outcome.result_code = c.result;
    Status(c.status);
    EXPECT_TRUE(LineIs(c.text));
    DWORD color = 0;
    run_->OnUi([&] { color = static_cast<SkinUI::CLabelUI*>(window_->Find(L"installing_precent_label"))->GetTextColor(); });
    EXPECT_EQ(color, 0x00FF3F3Fu);
    EXPECT_FALSE(window_->close_locked());
    EXPECT_EQ(Card(), "installing_card");
    run_.reset();
  }
}

TEST_F(InstallWindowTest, CloseWhileLockedIsSwallowed) {
  Open();
  StartInstalling();
  Status(kStatusInstallStarted);
  ASSERT_TRUE(run_->WaitUi([&] { return window_->close_locked(); }));
  ::SendMessageW(run_->hwnd(), WM_CLOSE, 1, 0);
  EXPECT_TRUE(::IsWindow(run_->hwnd()));
  EXPECT_TRUE(boxes_->Calls().empty());
  // A second lock starts no second timer; the install's end unlocks.
  Status(kStatusInstallStarted);
  Status(kStatusInstallFinished);
  EXPECT_TRUE(run_->WaitUi([&] { return !window_->close_locked(); }));
}

TEST_F(InstallWindowTest, TheLockTimerShowsTheCloseButtonAgain) {
  // No components: the lock lasts the system's shortest timer.
  Open(0);
  StartInstalling();
  Status(kStatusInstallStarted);
  // The status waits in the window's queue: a look before it is handled
  // finds the lock not yet taken, so the wait is for the status itself.
  std::optional<TestWindow::StatusSeen> locking;
  ASSERT_TRUE(run_->WaitUi([&] { return (locking = window_->SeenStatus(kStatusInstallStarted)).has_value(); }));
  EXPECT_TRUE(locking->close_locked);
  EXPECT_FALSE(locking->close_shown);
  // Nothing but the timer ends this lock.
  EXPECT_TRUE(run_->WaitUi([&] { return !window_->close_locked(); }));
  EXPECT_TRUE(run_->Visible(L"close_btn"));
}

TEST_F(InstallWindowTest, QuitQuestionKeepsTheInstallUnlessConfirmed) {
  Open();
  StartInstalling();
  boxes_->Answer({kMessageBoxCancel, kMessageBoxClose});
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(run_->Click(L"close_btn"));
    EXPECT_TRUE(run_->WaitUi([&] { return boxes_->Calls().size() == static_cast<size_t>(i + 1); }));
    EXPECT_TRUE(::IsWindow(run_->hwnd()));
  }
  EXPECT_EQ(probe_->stops, 0);
  const std::vector<window_rig::BoxCall> calls = boxes_->Calls();
  EXPECT_EQ(calls[0].card, "quit_install_card");
  EXPECT_EQ(calls[0].source_card, "installing_card");
  EXPECT_EQ(calls[0].title, L"退出安装");
  EXPECT_EQ(calls[0].content, L"确定要退出安装OrvalisQuillorane程序吗？");
  EXPECT_EQ(calls[0].confirm, L"退出");
  EXPECT_EQ(calls[0].cancel, L"取消");

  boxes_->Answer({kMessageBoxConfirm});
  ASSERT_TRUE(run_->Click(L"close_btn"));
  ASSERT_TRUE(run_->WaitExit());
  EXPECT_EQ(probe_->stops, 1);
  EXPECT_TRUE(probe_->run_returned);
  EXPECT_EQ(boxes_->Calls().size(), 3u);
}

TEST_F(InstallWindowTest, AQuitThatTheEngineDoesNotFollowInTimeEndsWith103) {
  probe_->cancel_allowed = false;
  Open();
  StartInstalling();
  boxes_->Answer({kMessageBoxConfirm});
  ASSERT_TRUE(run_->Click(L"close_btn"));
  ASSERT_TRUE(run_->WaitExit());
  EXPECT_EQ(GlobalConfig::Instance().outcome.result_code, 103);
  probe_->AllowCancel();
}

TEST_F(InstallWindowTest, InstallControlFromOtherProcessesPausesResumesAndStops) {
  GlobalConfig::Instance().app_id = "com.example.game";
  ChangeInstallOptions([](InstallOptions& options) { options.sdk_product = "sdk.a"; });
  Open();
  StartInstalling();
  const InstallCtrl pause{kCtrlPause, "com.example.game", "sdk.a"};
  const InstallCtrl resume{kCtrlResume, "com.example.game", "sdk.a"};
  const InstallCtrl stop{kCtrlStop, "com.example.game", "sdk.a"};
  std::thread([&] { window_->OnUserInstallCtrl(pause); }).join();
  EXPECT_EQ(probe_->pauses, 1);
  std::thread([&] { window_->OnUserInstallCtrl(resume); }).join();
  EXPECT_EQ(probe_->resumes, 1);
  std::thread([&] { window_->OnUserInstallCtrl(stop); }).join();
  EXPECT_EQ(probe_->stops, 1);
  EXPECT_TRUE(probe_->run_returned);
  // The stop is the window's finish: it closes by itself, without a
  // question. A window left open is closed by the run's end.
  EXPECT_TRUE(run_->WaitExit());
  EXPECT_TRUE(boxes_->Calls().empty());
}

TEST_F(InstallWindowTest, AppStatesEndTheWindowAsTheyAsk) {
  struct Case {
    const char* state;
    bool complete;
  };
  const Case cases[] = {{"app_install_complete", true}, {"app_download_error", true}, {"app_download_pause", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    probe_ = std::make_shared<EngineProbe>();
    boxes_ = std::make_shared<FakeBoxes>();
    GlobalConfig::Instance().install_priority = 1;
    GlobalConfig::Instance().app_id = "com.example.game";
    Open();
    StartInstalling();
    AppState(c.state);
    if (c.complete) {
      ASSERT_TRUE(run_->WaitExit());
      EXPECT_EQ(window_->current_card(), "install_complete_card");
      EXPECT_TRUE(boxes_->Calls().empty());
    } else {
      // The pause asks the quit question; the refusal keeps the window.
      EXPECT_TRUE(run_->WaitUi([&] { return boxes_->Calls().size() == 1; }));
      EXPECT_FALSE(run_->exited());
    }
    if (std::string(c.state) == "app_download_error") {
      EXPECT_EQ(GlobalConfig::Instance().install_priority, 0);
    }
    run_.reset();
  }
}

TEST_F(InstallWindowTest, OnlyTheStatesOfTheInstallsOwnAppReachTheWindow) {
  enum class Own { kMovesTheBar, kCompletes, kAsksToQuit };
  struct Case {
    const char* state;
    const char* progress;
    Own own;
  };
  const Case cases[] = {
      {"app_downloading", "0.5", Own::kMovesTheBar},
      {"app_install_complete", "", Own::kCompletes},
      {"app_install_error", "", Own::kCompletes},
      {"app_download_pause", "", Own::kAsksToQuit},
  };
  GlobalConfig& config = GlobalConfig::Instance();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    probe_ = std::make_shared<EngineProbe>();
    boxes_ = std::make_shared<FakeBoxes>();
    config.install_priority = 1;
    config.app_id = "com.example.game";
    Open();
    // Another app's state, before the install and during its download.
    AppStateOf("com.other.app", c.state, c.progress);
    StartInstalling();
    Status(kStatusDownloading, 50, 1);
    EXPECT_TRUE(LineIs(L"9.00% 正在下载Quillorane组件，请稍候..."));
    AppStateOf("com.other.app", c.state, c.progress);
    // The window handles its records in order: once it has seen a status
    // sent after it, the other app's state has been handled too.
    Status(kStatusStarted);
    ASSERT_TRUE(run_->WaitUi([&] { return window_->SeenStatus(kStatusStarted).has_value(); }));
    EXPECT_EQ(run_->Text(L"installing_precent_label"), L"9.00% 正在下载Quillorane组件，请稍候...");
    EXPECT_EQ(Bar(), 9);
    EXPECT_EQ(Card(), "installing_card");
    EXPECT_TRUE(boxes_->Calls().empty());
    EXPECT_FALSE(run_->exited());
    EXPECT_EQ(probe_->stops, 0);
    EXPECT_EQ(config.install_priority, 1);

    AppStateOf("com.example.game", c.state, c.progress);
    switch (c.own) {
      case Own::kMovesTheBar:
        EXPECT_TRUE(LineIs(L"59.00% 正在下载OrvalisQuillorane，请稍候..."));
        EXPECT_EQ(Bar(), 59);
        break;
      case Own::kCompletes:
        EXPECT_TRUE(run_->WaitExit());
        EXPECT_EQ(window_->current_card(), "install_complete_card");
        break;
      case Own::kAsksToQuit:
        EXPECT_TRUE(run_->WaitUi([&] { return boxes_->Calls().size() == 1; }));
        break;
    }
    run_.reset();
  }
}

// A record that names no app, as the store's own ("zephris_store_exit", a
// pause or removal of its downloads) does, is handled as every record of the
// window's own app, whether the install has an app id or not: the ones that
// ask to close put the quit question, whose confirmation ends the install.
// A record that names another app changes nothing, also for an install
// without an app id.
TEST_F(InstallWindowTest, RecordsThatNameNoOtherAppAreHandledWithOrWithoutAnAppId) {
  enum class Outcome { kNothing, kAsksToQuit, kCompletes };
  struct Case {
    const char* own;
    const char* app;
    const char* state;
    Outcome outcome;
  };
  const Case cases[] = {
      {"", "", "zephris_store_exit", Outcome::kAsksToQuit},
      {"", "", "app_download_pause", Outcome::kAsksToQuit},
      {"", "", "app_download_removed", Outcome::kAsksToQuit},
      {"", "", "app_install_complete", Outcome::kCompletes},
      {"com.example.game", "", "zephris_store_exit", Outcome::kAsksToQuit},
      {"", "com.other.app", "app_install_complete", Outcome::kNothing},
      {"", "com.other.app", "app_install_error", Outcome::kNothing},
      {"", "com.other.app", "app_download_pause", Outcome::kNothing},
      {"", "com.other.app", "zephris_store_exit", Outcome::kNothing},
  };
  GlobalConfig& config = GlobalConfig::Instance();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "own \"" << c.own << "\", record \"" << c.app << "\" " << c.state);
    probe_ = std::make_shared<EngineProbe>();
    boxes_ = std::make_shared<FakeBoxes>();
    config.install_priority = 1;
    config.app_id = c.own;
    Open();
    StartInstalling();
    Status(kStatusDownloading, 50, 1);
    boxes_->Answer({kMessageBoxConfirm});
    AppStateOf(c.app, c.state, "");
    switch (c.outcome) {
      case Outcome::kNothing:
        // Handled in order: a status sent after the state shows it was seen.
        Status(kStatusStarted);
        ASSERT_TRUE(run_->WaitUi([&] { return window_->SeenStatus(kStatusStarted).has_value(); }));
        EXPECT_EQ(Card(), "installing_card");
        EXPECT_TRUE(boxes_->Calls().empty());
        EXPECT_FALSE(run_->exited());
        EXPECT_EQ(probe_->stops, 0);
        EXPECT_EQ(config.install_priority, 1);
        break;
      case Outcome::kAsksToQuit: {
        ASSERT_TRUE(run_->WaitExit());
        const std::vector<window_rig::BoxCall> calls = boxes_->Calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].card, "quit_install_card");
        EXPECT_EQ(window_->current_card(), "installing_card");
        EXPECT_EQ(probe_->stops, 1);
        break;
      }
      case Outcome::kCompletes:
        ASSERT_TRUE(run_->WaitExit());
        EXPECT_EQ(window_->current_card(), "install_complete_card");
        EXPECT_TRUE(boxes_->Calls().empty());
        break;
    }
    run_.reset();
  }
}

TEST_F(InstallWindowTest, AQuitConfirmedAfterTheInstallLockedTheCloseIsRefused) {
  Open();
  StartInstalling();
  Status(kStatusDownloading, 40, 1);
  // The quit box opens during the download and is still open when the
  // install stage locks the close.
  boxes_->HoldNextOpen();
  boxes_->Answer({kMessageBoxConfirm});
  ASSERT_TRUE(run_->Click(L"close_btn"));
  ASSERT_TRUE(run_->WaitUi([&] { return boxes_->Showing(); }));
  Status(kStatusInstallStarted);
  ASSERT_TRUE(run_->WaitUi([&] { return window_->close_locked(); }));
  boxes_->Release();
  ASSERT_TRUE(run_->WaitUi([&] { return !boxes_->Showing(); }));
  // A message handled after the box has answered: the close has been decided.
  run_->OnUi([] {});
  EXPECT_EQ(probe_->stops, 0);
  EXPECT_FALSE(run_->exited());
  EXPECT_TRUE(::IsWindowVisible(run_->hwnd()));
  EXPECT_EQ(GlobalConfig::Instance().outcome.result_code, 0);
  EXPECT_EQ(boxes_->Calls().size(), 1u);
  // The install goes on to its end as usual.
  Status(kStatusInstallFinished);
  EXPECT_TRUE(run_->WaitUi([&] { return !window_->close_locked(); }));
  probe_->FinishWith(kStatusCompleted);
  ASSERT_TRUE(run_->WaitExit());
  EXPECT_EQ(GlobalConfig::Instance().outcome.result_code, 0);
}

TEST_F(InstallWindowTest, AStopWhileTheCloseIsLockedEndsTheProgramWhenTheLockEnds) {
  // How the engine, still running after the stop, ends the install stage,
  // and the code it leaves.
  struct Case {
    int32_t status;
    int32_t engine_code;
  };
  const Case cases[] = {
      {kStatusFailed, kResultExtractFailed},
      {kStatusCancelled, kResultStoppedDuringDownload},
      {kStatusInstallFinished, kResultSuccess},
  };
  GlobalConfig& config = GlobalConfig::Instance();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    probe_ = std::make_shared<EngineProbe>();
    // The engine does not follow the stop within its 3 s.
    probe_->cancel_allowed = false;
    config.outcome.result_code = 0;
    config.app_id = "com.example.game";
    ChangeInstallOptions([](InstallOptions& options) { options.sdk_product = "sdk.a"; });
    Open();
    StartInstalling();
    Status(kStatusInstallStarted);
    ASSERT_TRUE(run_->WaitUi([&] { return window_->close_locked(); }));
    std::thread([&] { window_->OnUserInstallCtrl({kCtrlStop, "com.example.game", "sdk.a"}); }).join();
    EXPECT_EQ(config.outcome.result_code, kResultTaskStillRunning);
    // The lock holds: the window is hidden but stays.
    EXPECT_TRUE(run_->WaitUi([&] { return !::IsWindowVisible(run_->hwnd()); }));
    EXPECT_FALSE(run_->exited());

    config.outcome.result_code = c.engine_code;
    Status(c.status);
    EXPECT_TRUE(run_->WaitExit());
    EXPECT_EQ(config.outcome.result_code, kResultTaskStillRunning);
    probe_->AllowCancel();
    run_.reset();
  }
}

// Refuses the creation of the installer's windows on the thread it hooks.
LRESULT CALLBACK RefuseInstallerWindows(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HCBT_CREATEWND) {
    wchar_t name[64] = {};
    ::GetClassNameW(reinterpret_cast<HWND>(wparam), name, 64);
    if (std::wstring_view(name).starts_with(L"zephris_install")) return 1;
  }
  return ::CallNextHookEx(nullptr, code, wparam, lparam);
}

TEST_F(InstallWindowTest, AWindowThatCannotBeCreatedEndsWithAFailureCode) {
  struct Case {
    const char* name;
    std::function<std::shared_ptr<InstallUI>()> make;
  };
  const Case cases[] = {
      {"main window", [] { return InstallUI::Make<InstallWindow>(); }},
      {"engine-SDK window", [] { return InstallUI::Make<SdkWindow>(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    probe_ = std::make_shared<EngineProbe>();
    GlobalConfig::Instance().outcome.result_code = 0;
    const std::shared_ptr<InstallUI> window = c.make();
    window->SetEngine(std::make_shared<FakeEngine>(window, probe_));
    bool hooked = false;
    std::thread([&] {
      const HHOOK hook = ::SetWindowsHookExW(WH_CBT, RefuseInstallerWindows, nullptr, ::GetCurrentThreadId());
      hooked = hook != nullptr;
      window->Exec();
      if (hook != nullptr) ::UnhookWindowsHookEx(hook);
    }).join();
    ASSERT_TRUE(hooked);
    EXPECT_EQ(window->window_handle(), nullptr);
    EXPECT_EQ(GlobalConfig::Instance().outcome.result_code, kExitWindowFrontEndMissing);
    EXPECT_EQ(probe_->runs, 0);
  }
}

TEST_F(InstallWindowTest, AnAppInstallCompletesWhenNoClientIsLeftToReport) {
  GlobalConfig& config = GlobalConfig::Instance();
  config.install_priority = 1;
  config.app_id = "com.example.game";
  config.app_pullup_type = 1;
  Open();
  window_->SetClientPollInterval(std::chrono::milliseconds(50));
  StartInstalling();
  Status(kStatusCompleted);
  // The window waits on the installing card for the app's states; with no
  // client process running, none can come, and it completes by itself.
  ASSERT_TRUE(run_->WaitExit());
  EXPECT_EQ(window_->current_card(), "install_complete_card");
  EXPECT_EQ(config.install_priority, 0);
  config.app_pullup_type.reset();
}

fs::path ShellFolder(int csidl) {
  wchar_t folder[MAX_PATH] = {};
  EXPECT_EQ(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, folder), S_OK);
  return folder;
}

// An app's state can end the window while its install still runs, or after
// the install failed: the product is not whole then, and no link is made,
// although the launcher lies on disk (left by a failed install, or by one
// before). Only an install that completed makes them and ends the mark of an
// unfinished install.
TEST_F(InstallWindowTest, OnlyACompletedInstallMakesTheLinks) {
  struct Case {
    const char* name;
    const char* app_id;
    int32_t engine_end;     // 0: still downloading when the app's state comes
    const char* app_state;  // nullptr: none
    bool made;
  } const cases[] = {
      {"the app completes during the download", "com.example.game", 0, "app_install_complete", false},
      {"the app's error after a failed install", "com.example.game", kStatusFailed, "app_install_error", false},
      {"the app's error during the download", "com.example.game", 0, "app_download_error", false},
      {"a completed install", "", kStatusCompleted, nullptr, true},
  };
  const fs::path link_name = L"OrvalisQuillorane-畅玩手机游戏.lnk";
  const fs::path desktop = ShellFolder(CSIDL_DESKTOP) / link_name;
  const fs::path start_menu = ShellFolder(CSIDL_COMMON_PROGRAMS) / link_name;
  GlobalConfig& config = GlobalConfig::Instance();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    fs::remove(desktop, ignored);
    fs::remove(start_menu, ignored);
    {
      shell_test::ScopedShellProduct product;
      product.SetClientType(0);
      fs::create_directories(product.client_dir());
      std::ofstream(fs::path(product.client_dir()) / L"QuilloraneLauncher.exe", std::ios::binary) << "launcher";
      probe_ = std::make_shared<EngineProbe>();
      probe_->marks_install = true;
      probe_->stage_on_start = kStatusDownloading;
      boxes_ = std::make_shared<FakeBoxes>();
      config.app_id = c.app_id;
      config.install_priority = c.app_state != nullptr ? 1 : 0;
      config.create_desktop_link = 1;
      config.create_start_menu_link = 1;
      Open();
      StartInstalling();
      if (c.engine_end != 0) {
        probe_->FinishWith(c.engine_end);
        ASSERT_TRUE(run_->WaitUi([&] { return window_->SeenStatus(c.engine_end).has_value(); }));
      }
      if (c.app_state != nullptr) AppStateOf(c.app_id, c.app_state);
      ASSERT_TRUE(run_->WaitExit());
      EXPECT_EQ(window_->current_card(), "install_complete_card");
      EXPECT_EQ(fs::exists(desktop), c.made);
      EXPECT_EQ(fs::exists(start_menu), c.made);
      EXPECT_EQ(IsInstallInProgress(), !c.made);
      run_.reset();
      ClearInstallInProgress();
    }
    fs::remove(desktop, ignored);
    fs::remove(start_menu, ignored);
  }
  base::PathManager::GetInstance().Init(L"Quillorane");
}

TEST_F(InstallWindowTest, CarouselDotsPickThePage) {
  Open();
  StartInstalling();
  ASSERT_TRUE(run_->Click(L"carousel_2_btn"));
  EXPECT_EQ(window_->carousel_page(), 2u);
  EXPECT_EQ(run_->BackgroundImage(L"display_card"), L"img/carousel_2.png");
  EXPECT_EQ(run_->BackgroundImage(L"carousel_2_btn"), L"img/carousel_enable_btn.png");
  ASSERT_TRUE(run_->Click(L"carousel_3_btn"));
  EXPECT_EQ(run_->BackgroundImage(L"carousel_2_btn"), L"img/carousel_disable_btn.png");
  EXPECT_EQ(run_->BackgroundImage(L"display_card"), L"img/carousel_3.png");
}

// ---- folder choice

class FolderChoiceTest : public InstallWindowTest {
 protected:
  void SetUp() override {
    InstallWindowTest::SetUp();
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    base_ = fs::path(temp) / (L"ql_folder_choice_" + std::to_wstring(::GetCurrentProcessId()));
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }
  void Choose(std::optional<std::wstring> folder) {
    window_->SetFolderPicker([folder](HWND) { return folder; });
    ASSERT_TRUE(run_->Click(L"browse_btn"));
  }
  void OpenCustom() {
    Open();
    ASSERT_TRUE(run_->Click(L"expand_btn"));
  }
  // Types `text` over the folder box's text as the keyboard would, into the
  // box's own edit window that a click opens. The skins keep the box
  // disabled; another skin, or a user's tool, may not.
  void Type(const std::wstring& text) {
    run_->OnUi([&] { window_->Find(L"install_path_edit")->SetEnabled(true); });
    ASSERT_TRUE(run_->Click(L"install_path_edit"));
    HWND edit = nullptr;
    run_->OnUi([&] { edit = ::GetFocus(); });
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(edit, run_->hwnd()) << "the click opened no edit window";
    ::SendMessageW(edit, EM_SETSEL, 0, -1);
    for (const wchar_t c : text) ::SendMessageW(edit, WM_CHAR, c, 0);
    // Leaving the box, as a click elsewhere would.
    run_->OnUi([&] { ::SetFocus(run_->hwnd()); });
  }
  fs::path base_;
};

// What is typed into the folder box passes the checks a browsed folder
// passes: behind a junction it is refused as the browse button refuses it,
// the box shows the last checked folder again and the install does not start
// from it; through real folders it is the install folder.
TEST_F(FolderChoiceTest, ATypedFolderPassesTheChecksOfABrowsedOne) {
  const fs::path victim = base_ / L"victim";
  const fs::path link = base_ / L"link";
  fs::create_directories(victim);
  ASSERT_NE(base::testing::MakeJunction(link.wstring(), victim.wstring()), base::testing::LinkMade::kNone);
  const std::wstring start = L"C:\\Program Files\\Orvalis\\Quillorane";
  const struct {
    const char* what;
    fs::path chosen;
    bool taken;
  } cases[] = {
      {"behind a junction", link / L"Games", false},
      {"a real folder", base_ / L"Games", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GlobalConfig::Instance().install_dir = start;
    OpenCustom();
    Choose(c.chosen.wstring());
    const std::wstring browsed = run_->Text(L"install_path_edit");
    EXPECT_EQ(browsed, c.taken ? (c.chosen / L"Quillorane").wstring() : start);

    const std::wstring typed = (c.chosen / L"Typed" / L"Quillorane").wstring();
    Type(typed);
    ASSERT_EQ(run_->Text(L"install_path_edit"), typed) << "the typing reached the box";
    ASSERT_TRUE(run_->Click(L"authorize_option"));
    ASSERT_TRUE(run_->Click(L"install_btn"));
    if (c.taken) {
      ASSERT_TRUE(probe_->WaitRunning());
      EXPECT_EQ(Card(), "installing_card");
      EXPECT_EQ(GlobalConfig::Instance().install_dir, typed);
    } else {
      EXPECT_EQ(Card(), "custom_install_card");
      EXPECT_EQ(run_->Text(L"install_path_edit"), start);
      EXPECT_EQ(GlobalConfig::Instance().install_dir, start);
      EXPECT_TRUE(run_->Enabled(L"install_btn"));
    }
    EXPECT_TRUE(fs::is_empty(victim));
    EXPECT_TRUE(boxes_->Calls().empty());
  }
  ASSERT_TRUE(base::testing::RemoveTreeOnHost(link.wstring()) || fs::remove(link));
}

TEST_F(FolderChoiceTest, AFolderOnALocalNtfsDriveTakesTheProductFolder) {
  OpenCustom();
  const fs::path chosen = base_ / L"Games";
  Choose(chosen.wstring());
  EXPECT_EQ(run_->Text(L"install_path_edit"), (chosen.wstring() + L"\\Quillorane"));
  // The chosen folder was made; the product folder is left to the install.
  EXPECT_TRUE(fs::is_directory(chosen));
  EXPECT_FALSE(fs::exists(chosen / L"Quillorane"));
  EXPECT_TRUE(boxes_->Calls().empty());
}

TEST_F(FolderChoiceTest, ADriveRootGetsOneSeparatorAndALowerCaseLetterWorks) {
  OpenCustom();
  Choose(L"c:\\");
  EXPECT_EQ(run_->Text(L"install_path_edit"), L"c:\\Quillorane");
  EXPECT_TRUE(boxes_->Calls().empty());
}

TEST_F(FolderChoiceTest, CancelLeavesTheFolder) {
  OpenCustom();
  Choose(std::nullopt);
  EXPECT_EQ(run_->Text(L"install_path_edit"), L"C:\\Program Files\\Orvalis\\Quillorane");
}

TEST_F(FolderChoiceTest, AHardDiskBesidesTheRecommendedSsdGetsTheSsdAdvice) {
  GlobalConfig::Instance().install_drive = L'D';
  GlobalConfig::Instance().candidate_install_drives = {L'D'};
  OpenCustom();
  const fs::path chosen = base_ / L"Apps";
  Choose(chosen.wstring());
  EXPECT_EQ(run_->Text(L"install_path_edit"), (chosen.wstring() + L"\\Quillorane"));
  const std::vector<window_rig::BoxCall> calls = boxes_->Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].card, "install_ssd_tip_card");
  EXPECT_EQ(calls[0].source_card, "custom_install_card");
  EXPECT_EQ(calls[0].title, L"安装建议");
  EXPECT_EQ(calls[0].content,
            L"该目录位于机械硬盘C盘，可能会导致应用出现卡顿、无响应，建议选择固态硬盘D盘，以获得更流畅的体验");
  EXPECT_EQ(calls[0].confirm, L"确定");
  EXPECT_EQ(calls[0].cancel, L"");
}

TEST_F(FolderChoiceTest, TheRecommendedDriveItselfGetsNoAdvice) {
  GlobalConfig::Instance().install_drive = L'C';
  GlobalConfig::Instance().candidate_install_drives = {L'C'};
  OpenCustom();
  Choose((base_ / L"Apps").wstring());
  EXPECT_TRUE(boxes_->Calls().empty());
}

// A folder the window makes is made by the elevated installer, which later
// runs programs from below it: a chosen folder behind a link, or a link
// itself, is refused as it stands. The field keeps its folder and nothing is
// made where the link leads.
TEST_F(FolderChoiceTest, AFolderBehindALinkIsRefused) {
  OpenCustom();
  const fs::path victim = base_ / L"victim";
  fs::create_directories(victim);
  ASSERT_NE(base::testing::MakeJunction((base_ / L"link").wstring(), victim.wstring()), base::testing::LinkMade::kNone);
  for (const fs::path& chosen : {base_ / L"link" / L"Games", base_ / L"link"}) {
    SCOPED_TRACE(chosen.string());
    Choose(chosen.wstring());
    EXPECT_EQ(run_->Text(L"install_path_edit"), L"C:\\Program Files\\Orvalis\\Quillorane");
    EXPECT_TRUE(boxes_->Calls().empty());
  }
  EXPECT_TRUE(fs::is_empty(victim));
  EXPECT_TRUE(base::testing::RemoveTreeOnHost(base_.wstring()));
}

// A folder on a volume that keeps no access lists (a USB stick's FAT32 or
// exFAT; the rig's drive N:) gets the advice to pick another drive, and
// nothing is made there first: Program Files' list would not be kept.
TEST_F(FolderChoiceTest, AFolderOnAVolumeWithoutAccessListsGetsTheDriveAdviceAndNothingIsMade) {
  const fs::path stick =
      fs::path(base::testing::kNoAccessListsDrive) / (L"ql_folder_choice_" + std::to_wstring(::GetCurrentProcessId()));
  std::error_code ignored;
  fs::remove_all(stick, ignored);
  ASSERT_TRUE(fs::create_directories(stick));
  OpenCustom();
  Choose((stick / L"Games").wstring());
  EXPECT_EQ(run_->Text(L"install_path_edit"), L"C:\\Program Files\\Orvalis\\Quillorane");
  const std::vector<window_rig::BoxCall> calls = boxes_->Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].card, "removeable_tip_card");
  EXPECT_TRUE(fs::is_empty(stick));
  fs::remove_all(stick, ignored);
}

TEST_F(FolderChoiceTest, ANetworkShareThatCannotBeReachedChangesNothing) {
  OpenCustom();
  Choose(L"\\\\nas.invalid\\games");
  EXPECT_EQ(run_->Text(L"install_path_edit"), L"C:\\Program Files\\Orvalis\\Quillorane");
  EXPECT_TRUE(boxes_->Calls().empty());
}

}  // namespace
