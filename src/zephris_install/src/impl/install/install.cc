#include "src/zephris_install/src/impl/install/install.h"

#include <curl/curl.h>

#include "base/product_log.h"
#include "src/zephris_install/src/global_config/global_config.h"

Install::Install(const std::shared_ptr<IInstallNotify>& notify, const DownloadRules& rules)
    : InstallImpl(notify), run_(*this, rules), downloads_(run_), installs_(run_) {}

Install::~Install() {
  // A run that is still going ends before the downloader goes away.
  run_.EndDownloader();
  // The requests of this engine initialised libcurl's global state.
  curl_global_cleanup();
}

int32_t Install::Run() {
  NotifyStart();
  const int32_t action = GlobalConfig::Instance().install_action;
  if (action == 0 || action == 1) {
    if (const int32_t result = downloads_.DownloadStage(); result != 0) return result;
    if (action == 1) {
      NotifyComplete();
      return 0;
    }
  }
  if (action == 0 || action == 2) {
    if (const int32_t result = installs_.InstallStage(); result != 0) return result;
  }
  NotifyComplete();
  return 0;
}

void Install::Stop() {
  PRODUCT_LOG("Stop");
  SetRunState(kRunStopped, true);
  run_.StopDownload();
}

void Install::Pause() {
  PRODUCT_LOG("Pause");
  SetRunState(kRunPaused, false);
  run_.PauseDownload();
}

void Install::Resume() {
  PRODUCT_LOG("Resume");
  SetRunState(kRunRunning, true);
  run_.ResumeDownload();
}
