// The engine of a fresh install: it runs the download stage, the install
// stage or both by the install action, and takes the pause, resume and stop
// requests. The stages reach it only through `StageHost`.
#pragma once

#include <cstdint>
#include <memory>

#include "src/zephris_install/src/impl/install/download_rules.h"
#include "src/zephris_install/src/impl/install/download_stage.h"
#include "src/zephris_install/src/impl/install/install_run.h"
#include "src/zephris_install/src/impl/install/install_stage.h"
#include "src/zephris_install/src/impl/install_impl/install_impl.h"

class Install : public InstallImpl {
 public:
  explicit Install(const std::shared_ptr<IInstallNotify>& notify, const DownloadRules& rules = {});
  ~Install() override;

  int32_t Run() override;
  // Callable from any thread at any time. `Stop` returns once a running
  // download has ended; stage waits end at once.
  void Stop() override;
  void Pause() override;
  void Resume() override;

 private:
  InstallRun run_;
  ComponentDownloads downloads_;
  ComponentInstalls installs_;
};
