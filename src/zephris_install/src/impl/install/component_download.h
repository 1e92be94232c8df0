// One component's download: the segmented downloader in up to 15 attempts,
// the speed watch that shakes a stalled transfer loose or restarts it, the
// WinHTTP fallback, and the progress of the whole install.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "base/client_update_info.h"
#include "downloader/courier.h"
#include "src/zephris_install/src/impl/install_impl/step_result.h"

class InstallRun;

class ComponentDownloader {
 public:
  explicit ComponentDownloader(InstallRun& run) : run_(run) {}

  // Downloads `component`'s archive into the run's held archive folder and
  // waits until the file is there. Fails when it could not, or the run
  // stopped (the stop's result code, with the downloader's result when it had
  // failed before).
  StepResult DoDownload(const data::Component& component);
  // Reports the install's download progress, at most every half second,
  // with `component_percent` of the component under way.
  void OnDownloadProgress(double component_percent, uint64_t size, data::ComponentType type);

 private:
  courier::Result DownloadWithRetry(const data::Component& component);
  bool SpeedBasedRetryStrategy(int64_t speed, std::atomic<double>& stall_bonus);
  void OnSliceProgress(int64_t total, int64_t downloaded, const data::Component& component,
                       const std::atomic<double>& stall_bonus);

  InstallRun& run_;
};
