// The front end without a window: it runs the install task itself, waits for
// a final status and reports the install's start and end as "common_action"
// events. Statuses are handled on the thread that delivers them. After a
// stop it ends once the stop hand-over has, even when the engine never
// returns (a setup that hangs, a transfer that no stop reaches): the process
// then exits with result 103.
#pragma once

#include <condition_variable>
#include <mutex>

#include "src/zephris_install/src/wrapper/install_wrapper/install_wrapper.h"

class InstallSilent : public InstallWrapper {
 public:
  void OnInstallStatus(const InstallStatus& status) override { HandleInstallStatus(status); }
  void OnAppInstallState(const InstallerAppInstallState& state) override { HandleAppInstallState(state); }
  void HandleInstallStatus(InstallStatus status) override;
  void HandleAppInstallState(InstallerAppInstallState) override {}

  void Exec() override;
  // The stop hand-over, from whichever thread asks for it (a stop from
  // another process comes on an IPC thread); afterwards `Exec` ends, whether
  // or not the engine has reached a final status.
  void Finish() override;
  // Marks the install done and wakes `Exec`.
  void SetDone();

 private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
};
