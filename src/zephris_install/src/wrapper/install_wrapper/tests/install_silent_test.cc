// The silent front end's run with a fake engine: the wait for a final status,
// the stop hand-over from another thread, and the events of the product log.
#include "src/zephris_install/src/wrapper/install_wrapper/install_silent.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/product_log.h"
#include "base/product_log_file.h"
#include "testing/telemetry/collector_rig.h"
#include "testing/telemetry/process_client.h"
#include "base/text_conversion.h"
#include "src/zephris_install/src/boot/installer_report_source.h"
#include "src/zephris_install/src/global_config/global_config.h"
#include "src/zephris_install/src/global_config/tests/install_options_for_test.h"
#include "src/zephris_install/src/tool/tests/shell_test_product.h"
#include "src/zephris_install/src/wrapper/install_wrapper/tests/fake_engine.h"

namespace {

namespace fs = std::filesystem;
using front_test::EngineProbe;
using front_test::FakeEngine;

constexpr wchar_t kDesktopLinkName[] = L"OrvalisQuillorane-畅玩手机游戏.lnk";

fs::path StartMenuLink() {
  wchar_t folder[MAX_PATH] = {};
  EXPECT_EQ(::SHGetFolderPathW(nullptr, CSIDL_COMMON_PROGRAMS, nullptr, SHGFP_TYPE_CURRENT, folder), S_OK);
  return fs::path(folder) / kDesktopLinkName;
}

// A product of its own (a fresh machine: no client installed), a log file of
// the case's own, and a configuration that asks only for the Start-menu link.
class InstallSilentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    const std::string name = std::string("install_silent_test_") + std::to_string(::GetCurrentProcessId()) + "_" +
                             testing::UnitTest::GetInstance()->current_test_info()->name();
    base::StartProductLog(name, std::ios::out | std::ios::trunc);
    log_path_ = base::ProductLogger::GetInstance().path();
    std::error_code ignored;
    fs::remove(StartMenuLink(), ignored);
    GlobalConfig& config = GlobalConfig::Instance();
    config.outcome.result_code = 0;
    ChangeInstallOptions([](InstallOptions& options) {
      options.action = InstallAction::kDownloadAndInstall;
      options.sdk_product = "sdk.a";
    });
    config.pullup_type = 0;
    config.desktop_link_option_changed = false;
    config.create_desktop_link = 0;
    config.create_start_menu_link = 1;
    config.app_id = "app.one";
    silent_->SetEngine(std::make_shared<FakeEngine>(silent_, probe_));
  }
  void TearDown() override {
    GlobalConfig::Instance().install_task_stop_wait = GlobalConfig({L"QuilloraneInstaller.exe"}).install_task_stop_wait;
    base::ProductLogger::GetInstance().Stop();
    std::error_code ignored;
    fs::remove(log_path_, ignored);
    fs::remove(StartMenuLink(), ignored);
    ::CoUninitialize();
  }

  // The events this process sent since the last call, in the order they were
  // raised, as "report <event> <parameters as JSON>", once the run's first
  // event and its last (its completion or its failure) have reached the
  // collector. The client sends over several connections, so the collector
  // may hear the last before the first.
  std::vector<std::string> Reports() {
    std::vector<nlohmann::json> mine;
    telemetry_rig::WaitFor(
        [&] {
          mine.clear();
          const auto events = collector_->Events();
          for (size_t i = seen_; i < events.size(); ++i) {
            if (events[i].value("app_key", "") == app_key_) mine.push_back(events[i]);
          }
          bool started = false, ended = false;
          for (const auto& event : mine) {
            const std::string code = event.value("event_code", "");
            const std::string state = code == "common_action" ? event["params"].value("state", "") : "";
            started |= state == "start";
            ended |= code == "dt_error" || state == "complete";
          }
          return started && ended;
        },
        std::chrono::seconds(20));
    seen_ = collector_->Events().size();
    std::sort(mine.begin(), mine.end(), [](const nlohmann::json& a, const nlohmann::json& b) {
      return std::stoll(a["params"].value("seq", "0")) < std::stoll(b["params"].value("seq", "0"));
    });
    std::vector<std::string> reports;
    for (const auto& event : mine) {
      reports.push_back("report " + event.value("event_code", "") + " " + event["params"].dump());
    }
    return reports;
  }

  // The real telemetry client, sending to the host build's collector under
  // an app key of this process.
  static void SetUpTestSuite() {
    telemetry_ = new telemetry_rig::ProcessClient("QLSILENT");
    collector_ = &telemetry_->collector();
    app_key_ = telemetry_->key();
    ASSERT_TRUE(telemetry_->collector_started());
    // The events read the configuration through the installer, as start-up
    // connects them.
    ConnectInstallerReport();
  }
  static void TearDownTestSuite() { delete telemetry_; }

  static bool Has(const std::vector<std::string>& reports, const std::string& start) {
    for (const std::string& report : reports) {
      if (report.rfind(start, 0) == 0) return true;
    }
    return false;
  }

  shell_test::ScopedShellProduct product_;
  fs::path log_path_;
  std::shared_ptr<InstallSilent> silent_ = std::make_shared<InstallSilent>();
  std::shared_ptr<EngineProbe> probe_ = std::make_shared<EngineProbe>();
  size_t seen_ = 0;
  static inline telemetry_rig::ProcessClient* telemetry_ = nullptr;
  static inline telemetry_rig::CollectorRig* collector_ = nullptr;
  static inline std::string app_key_;
};

TEST_F(InstallSilentTest, EndsWithTheEnginesFinalStatus) {
  // `installed`: the run leaves the launcher in the client's install folder.
  struct Case {
    int32_t final_status;
    int32_t install_action;
    bool installed;
    bool start_menu_link;
    bool complete_event, error_event;
  } cases[] = {
      {kStatusCompleted, 0, true, true, true, false},
      {kStatusFailed, 0, false, false, false, true},  // the rollback took the launcher: no link to it
      // A later component's setup failed after the client's had copied its
      // files: the launcher is there, the product is not.
      {kStatusFailed, 0, true, false, false, true},
      {kStatusFailed, 1, true, false, false, true},  // never after a download-only run
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "status " << c.final_status << " action " << c.install_action
                                    << (c.installed ? " installed" : ""));
    auto silent = std::make_shared<InstallSilent>();
    auto probe = std::make_shared<EngineProbe>();
    silent->SetEngine(std::make_shared<FakeEngine>(silent, probe));
    ChangeInstallOptions([&](InstallOptions& options) {
      options.action = c.install_action == 1 ? InstallAction::kDownloadOnly : InstallAction::kDownloadAndInstall;
    });
    std::error_code ignored;
    fs::remove(StartMenuLink(), ignored);
    const fs::path launcher = fs::path(product_.client_dir()) / L"QuilloraneLauncher.exe";
    fs::remove(launcher, ignored);
    if (c.installed) std::ofstream(launcher, std::ios::binary) << "launcher";
    base::ProductLogger::GetInstance().Stop();
    base::StartProductLog("install_silent_test_" + std::to_string(::GetCurrentProcessId()) + "_final_" +
                              std::to_string(c.final_status) + "_" + std::to_string(c.install_action),
                          std::ios::out | std::ios::trunc);
    log_path_ = base::ProductLogger::GetInstance().path();

    std::thread finisher([&] {
      ASSERT_TRUE(probe->WaitRunning());
      probe->FinishWith(c.final_status);
    });
    silent->Exec();
    finisher.join();

    EXPECT_EQ(probe->runs, 1);
    EXPECT_TRUE(probe->run_returned);
    EXPECT_EQ(fs::exists(StartMenuLink()), c.start_menu_link);
    const std::vector<std::string> reports = Reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front().rfind("report common_action ", 0), 0u) << reports.front();
    EXPECT_NE(reports.front().find(R"("state":"start")"), std::string::npos) << reports.front();
    EXPECT_NE(reports.front().find(R"("appid":"app.one")"), std::string::npos) << reports.front();
    bool complete = false;
    for (const std::string& r : reports) complete |= r.find(R"("state":"complete")") != std::string::npos;
    EXPECT_EQ(complete, c.complete_event);
    EXPECT_EQ(Has(reports, "report dt_error "), c.error_event);
    fs::remove(log_path_, ignored);
  }
}

TEST_F(InstallSilentTest, AStopFromAnotherProcessEndsTheRunOnceTheEngineCancels) {
  std::thread stopper([&] {
    ASSERT_TRUE(probe_->WaitRunning());
    silent_->OnUserInstallCtrl({kCtrlStop, "app.one", "sdk.a"});
  });
  silent_->Exec();
  stopper.join();
  EXPECT_EQ(probe_->stops, 1);
  EXPECT_TRUE(probe_->run_returned);
  EXPECT_EQ(GlobalConfig::Instance().outcome.result_code, 0);
  EXPECT_TRUE(Has(Reports(), "report dt_error "));
}

// The installer's own wait for a stopped task: 3 s.
TEST(InstallTaskStopWaitTest, TheInstallersOwnWait) {
  const GlobalConfig config({L"QuilloraneInstaller.exe"});
  EXPECT_EQ(config.install_task_stop_wait, std::chrono::seconds(3));
}

// An engine that never reaches a final status after a stop (a setup that
// hangs, a transfer no stop reaches) does not hold the run: it ends once the
// stop hand-over gives up on the task, with 103, and the task goes on alone.
TEST_F(InstallSilentTest, AnEngineThatNeverStopsEndsTheRunWith103) {
  probe_->cancel_allowed = false;
  GlobalConfig::Instance().install_task_stop_wait = std::chrono::milliseconds(200);
  std::thread stopper([&] {
    ASSERT_TRUE(probe_->WaitRunning());
    silent_->OnUserInstallCtrl({kCtrlStop, "app.one", "sdk.a"});
  });
  std::future<void> run = std::async(std::launch::async, [&] { silent_->Exec(); });
  // Bounded only so that a run that never ends fails the case instead of
  // hanging it; the engine is let go afterwards either way.
  const bool ended = run.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  EXPECT_TRUE(ended) << "the run waited for an engine that never stops";
  EXPECT_FALSE(probe_->run_returned);
  EXPECT_EQ(GlobalConfig::Instance().outcome.result_code, kResultTaskStillRunning);
  probe_->AllowCancel();
  run.get();
  stopper.join();
  EXPECT_TRUE(Has(Reports(), "report dt_error "));
}

// A stop during the install stage that the task outlives: the launcher the
// client's setup copied is there, but the task is still installing, so the
// run makes no link.
TEST_F(InstallSilentTest, AStopDuringTheInstallStageMakesNoLinks) {
  const fs::path launcher = fs::path(product_.client_dir()) / L"QuilloraneLauncher.exe";
  std::ofstream(launcher, std::ios::binary) << "launcher";
  probe_->stage_on_start = kStatusInstalling;
  probe_->cancel_allowed = false;
  GlobalConfig::Instance().install_task_stop_wait = std::chrono::milliseconds(200);
  std::thread stopper([&] {
    ASSERT_TRUE(probe_->WaitRunning());
    silent_->OnUserInstallCtrl({kCtrlStop, "app.one", "sdk.a"});
  });
  silent_->Exec();
  stopper.join();
  EXPECT_FALSE(probe_->run_returned);
  EXPECT_FALSE(fs::exists(StartMenuLink()));
  probe_->AllowCancel();
  EXPECT_TRUE(Has(Reports(), "report dt_error "));
}

TEST_F(InstallSilentTest, AStopBeforeTheRunStartsNoTaskAndIsNoSuccess) {
  silent_->OnUserInstallCtrl({kCtrlStop, "app.one", "sdk.a"});
  silent_->Exec();
  EXPECT_EQ(probe_->runs, 0);
  EXPECT_EQ(GlobalConfig::Instance().outcome.result_code, kResultStoppedDuringDownload);
  EXPECT_FALSE(fs::exists(StartMenuLink()));
  EXPECT_TRUE(Has(Reports(), "report dt_error "));
}

}  // namespace
