#include "src/zephris_install/src/wrapper/install_wrapper/install_wrapper.h"

#include <chrono>
#include <string>
#include <utility>

#include "base/product_log.h"
#include "base/registry_stamp.h"
#include "report/install_report.h"
#include "src/zephris_install/src/global_config/client_state.h"
#include "src/zephris_install/src/global_config/global_config.h"
#include "src/zephris_install/src/global_config/install_options.h"
#include "src/zephris_install/src/global_config/install_in_progress_mark.h"
#include "src/zephris_install/src/tool/pseudo_protocol.h"
#include "src/zephris_install/src/tool/shortcut.h"

InstallWrapper::~InstallWrapper() {
  std::lock_guard lock(mutex_);
  if (task_.joinable()) {
    PRODUCT_LOG("install_task still joinable, detached");
    task_.detach();
  }
}

void InstallWrapper::SetEngine(std::shared_ptr<InstallImpl> engine) {
  std::lock_guard lock(mutex_);
  engine_ = std::move(engine);
}

std::shared_ptr<InstallImpl> InstallWrapper::engine() const {
  std::lock_guard lock(mutex_);
  return engine_;
}

bool InstallWrapper::StartInstallTask() {
  std::lock_guard lock(mutex_);
  if (stop_.load() || !engine_) return false;
  // The task's own reference keeps the engine alive however long it runs.
  task_ = std::thread([engine = engine_] { engine->Run(); });
  task_started_ = true;
  return true;
}

void InstallWrapper::Finish() {
  std::call_once(finish_once_, [this] { StopInstallTask(); });
}

void InstallWrapper::StopInstallTask() {
  std::shared_ptr<InstallImpl> engine;
  std::thread task;
  {
    std::lock_guard lock(mutex_);
    stop_.exchange(true);
    engine = engine_;
    task = std::move(task_);
  }
  if (engine) engine->Stop();
  if (!task.joinable()) return;

  GlobalConfig& config = GlobalConfig::Instance();
  if (engine->WaitForFinalStatus(config.install_task_stop_wait)) {
    PRODUCT_LOG("install_task exit, success");
    task.join();
    return;
  }
  PRODUCT_LOG("install_task exit, error_code: {}", config.outcome.result_code);
  if (config.outcome.result_code == kResultSuccess || config.outcome.result_code == kResultStoppedDuringDownload) {
    config.outcome.result_code = kResultTaskStillRunning;
    ReportInstallError({});
  }
  // The task keeps its own reference to the engine and ends by itself.
  task.detach();
}

void InstallWrapper::OnUserInstallCtrl(InstallCtrl ctrl) {
  const GlobalConfig& config = GlobalConfig::Instance();
  const std::shared_ptr<InstallImpl> engine = this->engine();
  if (!engine) return;
  if (ctrl.app_id.value_or("") != config.app_id.value_or("") ||
      ctrl.source.value_or("") != CurrentInstallOptions().sdk_product) {
    return;
  }
  switch (ctrl.code) {
    case kCtrlResume:
      engine->Resume();
      PRODUCT_LOG("[user-ctrl] resume");
      break;
    case kCtrlPause:
      engine->Pause();
      PRODUCT_LOG("[user-ctrl] pause");
      break;
    case kCtrlStop:
      Finish();
      PRODUCT_LOG("[user-ctrl] stop");
      break;
    default:
      break;
  }
}

void InstallWrapper::CreateShortcutsAfterInstall() {
  // Links only for a product that is whole, whichever road leads here: an
  // app's state can end a window while its install still runs or after it
  // failed, and a failed install may have left the launcher on disk. A front
  // end that started no install (the product was there already) finds the
  // product as it was.
  {
    std::lock_guard lock(mutex_);
    if (task_started_ && (!engine_ || engine_->stage() != kStatusCompleted)) {
      PRODUCT_LOG("install not completed, no links");
      return;
    }
  }
  const GlobalConfig& config = GlobalConfig::Instance();
  const base::MarkStore desktop_mark(kDesktopLinkMark);
  if (config.desktop_link_option_changed && config.create_desktop_link == 0) {
    // The user unticked the desktop link: that choice holds for later
    // installs too.
    desktop_mark.Set();
  } else if (!desktop_mark.IsSet() && config.create_desktop_link == 1) {
    // One not saved leaves the desktop-link mark unset: a later install
    // tries again.
    if (!CreateDesktopShortcut()) PRODUCT_LOG("desktop link not made");
  }
  if (config.create_start_menu_link == 1 && !CreateShortcut(PlaceShortcutInStartMenu, kStartMenuLaunchCode)) {
    PRODUCT_LOG("start-menu link not made");
  }
  // The links come last, so that an install cut off before them is made
  // again, links and all. Whether one could be made says nothing of the
  // product: a Desktop the installer may not write to (one kept where
  // others could change it) would otherwise have every later run install
  // the whole product again. A completed engine has its files in place.
  // A run that failed, or changed nothing of the product, leaves the mark as
  // it found it.
  const std::shared_ptr<InstallImpl> engine = this->engine();
  if (engine && engine->set_install_mark() && engine->stage() == kStatusCompleted) ClearInstallInProgress();
}

void InstallWrapper::LaunchAfterInstall() {
  const GlobalConfig& config = GlobalConfig::Instance();
  std::string url;
  bool launched = false;
  if (!config.client_pseudo_protocol.value_or("").empty()) {
    url = *config.client_pseudo_protocol;
    launched = LaunchMarketEx(url);
  } else if (NeedInstallApp()) {
    launched = LaunchCallAppAutoAdaptiveEnv(&url);
  } else {
    launched = LaunchWindowActive(&url);
  }
  ReportLaunchStore(launched, url);
}
