// The main window's card events as the telemetry collector receives them,
// for one run through the cards with clicks.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/path_manager.h"
#include "src/zephris_install/src/global_config/global_config.h"
#include "src/zephris_install/src/global_config/tests/install_options_for_test.h"
#include "src/zephris_install/src/wrapper/install_ui/tests/window_rig.h"
#include "src/zephris_install/src/wrapper/install_wrapper/tests/fake_engine.h"
#include "testing/telemetry/collector_rig.h"
#include "testing/telemetry/process_client.h"

namespace {

using nlohmann::json;

class InstallWindowEventsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    base::PathManager::GetInstance().Init(L"Quillorane");
    window_rig::UseFixtureSkin();
    telemetry_ = new telemetry_rig::ProcessClient("QLWIN");
    collector_ = &telemetry_->collector();
    key_ = telemetry_->key();
    ASSERT_TRUE(telemetry_->collector_started());
  }
  static void TearDownTestSuite() { delete telemetry_; }

  struct Wanted {
    const char* code;
    const char* card;
    const char* element;
  };
  // This process's events once every wanted one arrived, in the order they
  // were raised. The client sends its requests over several sockets at once
  // and tries a failed one again later, so the last event raised may arrive
  // before an earlier one.
  std::vector<json> EventsWith(const std::vector<Wanted>& wanted) {
    std::vector<json> mine;
    telemetry_rig::WaitFor(
        [&] {
          mine.clear();
          for (const json& event : collector_->Events()) {
            if (event.value("app_key", "") == key_) mine.push_back(event);
          }
          return std::all_of(wanted.begin(), wanted.end(), [&](const Wanted& w) { return Find(mine, w) >= 0; });
        },
        std::chrono::seconds(30));
    std::sort(mine.begin(), mine.end(), [](const json& a, const json& b) {
      return std::stoll(a["params"].value("seq", "0")) < std::stoll(b["params"].value("seq", "0"));
    });
    return mine;
  }
  static bool Is(const json& e, const std::string& code, const std::string& card, const std::string& element) {
    return e.value("event_code", "") == code && e["params"].value("card_id", "") == card &&
           e["params"].value("element_id", "") == element;
  }
  // Index of the first matching event, or -1.
  static long Find(const std::vector<json>& events, const std::string& code, const std::string& card,
                   const std::string& element) {
    for (size_t i = 0; i < events.size(); ++i) {
      if (Is(events[i], code, card, element)) return static_cast<long>(i);
    }
    return -1;
  }
  static long Find(const std::vector<json>& events, const Wanted& w) {
    return Find(events, w.code, w.card, w.element);
  }

  static inline telemetry_rig::ProcessClient* telemetry_ = nullptr;
  static inline telemetry_rig::CollectorRig* collector_ = nullptr;
  static inline std::string key_;
};

TEST_F(InstallWindowEventsTest, ACardRunReportsEveryCardAndClick) {
  GlobalConfig& config = GlobalConfig::Instance();
  config.install_mode = 0;
  ChangeInstallOptions([](InstallOptions& options) {
    options.mode = InstallMode::kWindow;
    options.window = WindowKind::kMain;
  });
  config.pullup_type = 0;
  config.display_name = "";
  config.app_id = "";
  config.source_trace = "";
  config.create_desktop_link = 0;
  config.create_start_menu_link = 0;
  config.auto_start_market = 1;
  config.carousel_images.clear();

  auto probe = std::make_shared<front_test::EngineProbe>();
  auto window = InstallUI::Make<window_rig::TestWindow>();
  window->SetEngine(std::make_shared<front_test::FakeEngine>(window, probe));
  window->SetBoxes(std::make_shared<window_rig::FakeBoxes>());
  window_rig::WindowRun run(window);
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.Click(L"authorize_option"));
  ASSERT_TRUE(run.Click(L"expand_btn"));
  ASSERT_TRUE(run.Click(L"start_menu_option"));
  ASSERT_TRUE(run.Click(L"install_btn"));
  ASSERT_TRUE(probe->WaitRunning());
  probe->FinishWith(8);
  ASSERT_TRUE(run.WaitExit());

  // The events the run must raise, named by their place in the list.
  enum : size_t { kStartShown, kAuthorize, kExpand, kCustomShown, kStartMenu, kInstall, kStartHidden,
                  kInstallingShown, kInstallingHidden, kCompleteShown, kComplete };
  const std::vector<Wanted> wanted = {{"dt_imp", "install_start_card", "install_btn"},
                                      {"dt_clck", "install_start_card", "authorize_option"},
                                      {"dt_clck", "install_start_card", "expand_btn"},
                                      {"dt_imp", "custom_install_card", "browse_btn"},
                                      {"dt_clck", "custom_install_card", "start_menu_option"},
                                      {"dt_clck", "install_start_card", "install_btn"},
                                      {"dt_imp_end", "install_start_card", "install_btn"},
                                      {"dt_imp", "installing_card", "feedback_icon"},
                                      {"dt_imp_end", "installing_card", "feedback_icon"},
                                      {"dt_imp", "install_complete_card", "complete_btn"},
                                      {"dt_clck", "install_complete_card", "complete_btn"}};
  const std::vector<json> events = EventsWith(wanted);
  std::vector<long> at;
  for (const Wanted& w : wanted) {
    at.push_back(Find(events, w));
    ASSERT_GE(at.back(), 0) << "no " << w.code << " of " << w.card << "/" << w.element << " among " << events.size()
                            << " events";
  }
  EXPECT_LT(at[kStartShown], at[kAuthorize]);
  EXPECT_LT(at[kAuthorize], at[kExpand]);
  EXPECT_LT(at[kExpand], at[kCustomShown]);
  EXPECT_LT(at[kStartMenu], at[kInstall]);
  EXPECT_LT(at[kStartHidden], at[kInstallingShown]);
  EXPECT_LT(at[kInstallingHidden], at[kCompleteShown]);
  EXPECT_LT(at[kCompleteShown], at[kComplete]);
  EXPECT_EQ(events[at[kAuthorize]]["params"].value("setup", ""), "enable");
  EXPECT_EQ(events[at[kStartMenu]]["params"].value("setup", ""), "enable");
  EXPECT_EQ(events[at[kInstall]]["params"].value("setup_create_start_menu_link", ""), "enable");
  EXPECT_EQ(events[at[kInstall]]["params"].value("setup_create_desktop_link", ""), "disable");
  EXPECT_EQ(events[at[kInstall]]["params"].value("setup_auto_start_market", ""), "enable");
  EXPECT_EQ(events[at[kComplete]]["params"].value("legacy", ""), "1");
}

}  // namespace
