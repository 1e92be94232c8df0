// What the stages of an install need of the engine that runs them: its stage
// word and run state with the waits that obey it, the component list it
// reports on, its notifications and the end of a failed stage. The engine's
// base (install_impl.h) implements it; the stages know nothing else of the
// engine.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/client_update_info.h"
#include "report/install_outcome.h"
#include "src/zephris_install/src/global_config/install_options.h"
#include "src/zephris_install/src/impl/install_interface/install_notify.h"

class StageHost {
 public:
  virtual int32_t stage() const = 0;
  virtual void SetStage(int32_t stage) = 0;
  virtual int32_t run_state() const = 0;
  // Blocks while the run is paused; returns the run state it left with.
  virtual int32_t WaitWhilePaused() = 0;
  // False when the run was (or is) stopped before `duration` passed.
  virtual bool SleepUnlessStopped(std::chrono::milliseconds duration) = 0;

  // What start-up read for this install; the engine took them when it was made.
  virtual const InstallOptions& options() const = 0;
  virtual const std::vector<data::Component>& components() const = 0;
  virtual void SetComponents(std::vector<data::Component> components) = 0;
  // Where the install stage writes the archive engine (7za.dll in
  // base/path_manager.h HoldArchiveEngineDir), looked up for its reports.
  virtual const std::wstring& unzip_tool_path() const = 0;
  // To be called before the first change to the product.
  virtual bool MarkInstallInProgress() = 0;

  virtual void NotifyInstallStart() = 0;
  virtual void NotifyInstalling(size_t index, data::ComponentType type) = 0;
  virtual void NotifyInstallEnd() = 0;
  virtual void DeliverStatus(const InstallStatus& status) = 0;
  virtual void SendNotice(const std::string& status, float fraction = 0, const std::string& completed = {},
                          const std::string& total = {}) = 0;
  // The component the run works on now, empty outside the components' loops:
  // what is reported while the run goes on names it.
  virtual void SetCurrentComponent(const std::string& component) = 0;
  // Ends a failed stage with the failure of the step that ended it, which
  // becomes the install's outcome, and returns its result code.
  virtual int32_t BadExit(const std::string& message, const zephris_report::InstallOutcome& failure) = 0;

 protected:
  ~StageHost() = default;
};
