// The download stage: the component list (web API or the channel's cached
// entry), the stop request to a download-only installer, the reuse of
// archives already on disk and the download of the others.
#pragma once

#include <cstdint>

#include "src/zephris_install/src/impl/install/component_download.h"

class InstallRun;

class ComponentDownloads {
 public:
  explicit ComponentDownloads(InstallRun& run) : run_(run), downloader_(run) {}

  // 0, or the result code of the failed stage.
  int32_t DownloadStage();

 private:
  void NotifyDownloadStart();
  void NotifyDownloadEnd();
  void AskDownloadOnlyInstallerToStop();
  bool CheckComponentCache();
  StepResult Download();
  // One component's archive, downloaded unless it is there, and checked.
  StepResult DownloadComponent(const data::Component& component);

  InstallRun& run_;
  ComponentDownloader downloader_;
};
