// What the cases of both installer windows share: the fixture skin, the
// configuration every case starts from, a fake engine behind the install
// task, boxes that answer as the case says, and the reads and clicks of the
// start and installing cards.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/path_manager.h"
#include "src/zephris_install/src/global_config/global_config.h"
#include "src/zephris_install/src/wrapper/install_ui/tests/window_rig.h"
#include "src/zephris_install/src/wrapper/install_wrapper/tests/fake_engine.h"

namespace window_rig {

template <class Window>
class WindowCase : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    base::PathManager::GetInstance().Init(L"Quillorane");
    UseFixtureSkin();
  }

  // A fresh install with nothing automatic: no links, no launch afterwards,
  // the agreement still to tick. Each window's cases add what is theirs.
  void SetUp() override {
    ResetInstallConfig();
    GlobalConfig& config = GlobalConfig::Instance();
    config.create_desktop_link = 0;
    config.create_start_menu_link = 0;
    config.desktop_link_option_changed = false;
  }

  // Starts `window_`, which the case has made and given its engine.
  void Run() {
    window_->SetBoxes(boxes_);
    run_ = std::make_unique<WindowRun>(window_);
    ASSERT_TRUE(run_->Start());
  }

  void Status(int32_t code, std::optional<double> percent = {}, std::optional<int32_t> type = {}) {
    SendStatus(*window_, code, percent, type);
  }

  // Waits until the progress line shows `text`.
  bool LineIs(const std::wstring& text) { return run_->WaitText(L"installing_precent_label", text); }
  int Bar() { return run_->ProgressValue(L"installing_progress"); }
  std::string Card() {
    std::string card;
    run_->OnUi([&] { card = window_->current_card(); });
    return card;
  }

  // Ticks the agreement and presses install: the engine runs and the window
  // shows the installing card.
  void StartInstalling() {
    ASSERT_TRUE(run_->Click(L"authorize_option"));
    ASSERT_TRUE(run_->Enabled(L"install_btn"));
    ASSERT_TRUE(run_->Click(L"install_btn"));
    ASSERT_TRUE(probe_->WaitRunning());
    ASSERT_EQ(Card(), "installing_card");
  }

  std::shared_ptr<Testable<Window>> window_;
  std::shared_ptr<front_test::EngineProbe> probe_ = std::make_shared<front_test::EngineProbe>();
  std::shared_ptr<FakeBoxes> boxes_ = std::make_shared<FakeBoxes>();
  std::unique_ptr<WindowRun> run_;
};

}  // namespace window_rig
