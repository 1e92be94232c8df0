#include "src/zephris_install/src/wrapper/install_wrapper/install_silent.h"

#include "base/product_log.h"
#include "report/install_report.h"
#include "src/zephris_install/src/global_config/client_state.h"
#include "src/zephris_install/src/global_config/global_config.h"
#include "src/zephris_install/src/global_config/install_options.h"

namespace {

void ReportCommonAction(const char* state) {
  zephris_report::ReportParams params{{"state", state}};
  AddCommonReportParams(params);
  zephris_report::Reporter::Instance().Report("common_action", params);
}

}  // namespace

void InstallSilent::Exec() {
  ReportCommonAction("start");
  // Client files alone do not make an installed product: an install killed
  // before its last step (the links) leaves them too, and ending here would
  // leave that install unfinished for good. Such a run installs again.
  if (IsProductInstalled()) {
    // Nothing to install: the status completes the run on this thread.
    InstallStatus completed;
    completed.code = kStatusCompleted;
    OnInstallStatus(completed);
    return;
  }
  if (!StartInstallTask()) {
    // A stop arrived before the task could start: nothing ran, and a run
    // that was asked to stop does not end as a success.
    GlobalConfig& config = GlobalConfig::Instance();
    PRODUCT_LOG("install_task not started, stopped before");
    if (config.outcome.result_code == kResultSuccess) config.outcome.result_code = kResultStoppedDuringDownload;
    ReportInstallError({});
    return;
  }
  {
    std::unique_lock lock(mutex_);
    done_cv_.wait(lock, [this] { return stop_.load(); });
  }
  Finish();
  // Links only for a product that is whole: a failed run may have left the
  // launcher on disk (a later component's setup failed after the client's
  // copied its files), and a task the stop gave up on is still installing.
  const std::shared_ptr<InstallImpl> engine = this->engine();
  if (!engine || engine->stage() != kStatusCompleted) {
    PRODUCT_LOG("install not completed, no links");
    return;
  }
  if (CurrentInstallOptions().action != InstallAction::kDownloadOnly) CreateShortcutsAfterInstall();
}

void InstallSilent::Finish() {
  InstallWrapper::Finish();
  // The hand-over has joined the task or, after its bounded wait, given up
  // on it: either way there is nothing left for `Exec` to wait for, and an
  // engine stuck for good must not keep the process from ending.
  SetDone();
}

void InstallSilent::HandleInstallStatus(InstallStatus status) {
  switch (status.code) {
    case kStatusCompleted:
      ReportCommonAction("complete");
      if (GlobalConfig::Instance().pullup_type.value_or(0) != 0) LaunchAfterInstall();
      SetDone();
      break;
    case kStatusFailed:
    case kStatusCancelled:
      ReportInstallError({});
      SetDone();
      break;
    default:
      break;
  }
}

void InstallSilent::SetDone() {
  {
    std::lock_guard lock(mutex_);
    stop_.exchange(true);
  }
  done_cv_.notify_all();
}
