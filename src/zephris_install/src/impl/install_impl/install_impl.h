// The abstract install engine. The front end owns it (shared, so that a task
// still running after a slow stop keeps it alive), runs `Run` on the install
// task thread and calls `Stop`, `Pause` and `Resume` from other threads.
//
// Every notification reaches three audiences: the front end (a status
// record), the product's other processes (an app-install notice) and
// telemetry (an event).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/client_update_info.h"
#include "src/zephris_install/src/impl/install_impl/stage_host.h"
#include "src/zephris_install/src/impl/install_impl/step_result.h"
#include "src/zephris_install/src/impl/install_interface/install_notify.h"

// The stage word takes the status codes and two that the front end never
// sees: the download stage started and finished.
inline constexpr int32_t kStageDownloadStarted = 2;
inline constexpr int32_t kStageDownloadFinished = 4;

enum RunState : int32_t { kRunRunning = 0, kRunPaused = 1, kRunStopped = 2 };

// The process result codes the engine leaves in the configuration.
enum InstallResultCode : int32_t {
  kResultSuccess = 0,
  kResultUpdateRequestFailed = 1,
  kResultDownloadFailed = 2,
  kResultSetupFailed = 3,
  kResultRegistryFailed = 4,
  kResultExtractFailed = 5,
  kResultUpdateResponseInvalid = 6,
  kResultChecksumMismatch = 7,
  kResultUnzipToolNotWritten = 8,
  kResultFilesMissing = 9,
  kResultAnotherInstaller = 101,
  kResultStoppedDuringDownload = 102,
  kResultTaskStillRunning = 103,
  kResultRequestNotSerialisable = 104,
};

inline bool IsFinalStatus(int32_t stage) {
  return stage == kStatusCompleted || stage == kStatusFailed || stage == kStatusCancelled;
}

// The stages of an engine reach it through `StageHost`, which only the
// engine itself hands out.
class InstallImpl : protected StageHost {
 public:
  explicit InstallImpl(const std::shared_ptr<IInstallNotify>& notify);
  virtual ~InstallImpl() = default;
  InstallImpl(const InstallImpl&) = delete;
  InstallImpl& operator=(const InstallImpl&) = delete;

  // Runs the engine to its end on the calling thread: 0, or the result code.
  virtual int32_t Run() = 0;
  virtual void Stop() = 0;
  virtual void Pause() = 0;
  virtual void Resume() = 0;

  int32_t stage() const override { return stage_.load(); }
  int32_t run_state() const override;
  // Waits until the stage is final (8, 100 or 101) or the time is up; true
  // when it is final.
  bool WaitForFinalStatus(std::chrono::nanoseconds timeout);

  // True once this engine set the mark of an unfinished install, before it
  // changed the product: the front end clears the mark after the links, the
  // install's last step, and only then.
  bool set_install_mark() const { return set_install_mark_.load(); }

  const InstallOptions& options() const override { return options_; }
  const std::vector<data::Component>& components() const override { return components_; }
  const std::wstring& unzip_tool_path() const override { return unzip_tool_path_; }

 protected:
  void NotifyStart();
  void NotifyInstallStart() override;
  void NotifyInstalling(size_t index, data::ComponentType type) override;
  void NotifyInstallEnd() override;
  void NotifyComplete();
  void NotifyError();
  void NotifyCancel();

  // Ends a failed stage: rolls back the product keys of a fresh install,
  // makes `failure` the install's outcome with the run's duration, sends the
  // error (or, after a stop, the cancel) notification, and returns the
  // failure's result code.
  int32_t BadExit(const std::string& message, const zephris_report::InstallOutcome& failure) override;
  void SetCurrentComponent(const std::string& component) override;

  // Hands the record to the front end when it still exists.
  void DeliverStatus(const InstallStatus& status) override;
  // An app-install notice about this install.
  void SendNotice(const std::string& status, float fraction = 0, const std::string& completed = {},
                  const std::string& total = {}) override;

  void SetStage(int32_t stage) override;
  void SetComponents(std::vector<data::Component> components) override { components_ = std::move(components); }

  // Sets the mark of an unfinished install (install_in_progress_mark.h); to
  // be called before the first change to the product. False when it could
  // not be set.
  bool MarkInstallInProgress() override;

  // Sleeps for `duration` unless the run is stopped first; false when it
  // was (or is) stopped. Every wait of a run goes through here so that a stop
  // ends it.
  bool SleepUnlessStopped(std::chrono::milliseconds duration) override;
  // Sets the run state and wakes the waiters.
  void SetRunState(int32_t state, bool wake);
  // Blocks while the run is paused; returns the run state it left with.
  int32_t WaitWhilePaused() override;

  std::vector<data::Component> components_;

 private:
  void PublishFinalStage(int32_t stage);
  // The run's end as the front end, the exit code and the events read it:
  // the failure that ended it (none for a run that completed, which leaves
  // the outcome as it stands) and the run's duration.
  void RecordEnd(const zephris_report::InstallOutcome* failure);

  const InstallOptions options_;
  std::atomic<int32_t> stage_{0};
  std::atomic<bool> set_install_mark_{false};
  int32_t run_state_ = kRunRunning;
  mutable std::mutex run_mutex_;
  std::condition_variable run_cv_;
  std::mutex status_mutex_;
  std::condition_variable status_cv_;
  std::weak_ptr<IInstallNotify> notify_;
  std::wstring unzip_tool_path_;
};

// Waits up to about 5 s until every path exists. The failure has the result
// code 9 and an error message that names the first missing file.
StepResult WaitForFileLanded(const std::vector<std::wstring>& paths);

// The uninstall entry "Quillorane" and the product's URL protocol, for the
// client application installed in its folder.
void WriteUninstallAndProtocol(const std::wstring& version);

// Now, in 100-nanosecond ticks since 1601 (the Windows file time).
int64_t NowTicks();
