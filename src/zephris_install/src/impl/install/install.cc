#include "src/zephris_install/src/impl/install/install.h"

#include <curl/curl.h>

#include "base/product_log.h"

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
  if (options().downloads()) {
    if (const int32_t result = downloads_.DownloadStage(); result != 0) return result;
    if (options().action == InstallAction::kDownloadOnly) {
      NotifyComplete();
      return 0;
    }
  }
  if (options().installs()) {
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
