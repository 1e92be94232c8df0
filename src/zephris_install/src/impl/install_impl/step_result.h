// What one step of an install engine returns: done, or the one failure it
// decided, built where it decided it. The stage that runs the steps hands the
// failure that ends it to the engine's end (StageHost::BadExit), where it
// becomes the install's outcome that the front end, the exit code and the
// events read.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "report/install_outcome.h"

class [[nodiscard]] StepResult {
 public:
  // Done.
  StepResult() = default;
  // Failed so; implicit, so that a step returns the failure it builds.
  StepResult(zephris_report::InstallOutcome failure) : failure_(std::move(failure)) {}

  // True when the step did its work.
  explicit operator bool() const { return !failure_.has_value(); }
  // Only for a step that failed.
  const zephris_report::InstallOutcome& failure() const { return *failure_; }

  // The failure of a step of one component's loop names that component, as
  // the failure's record has it; a result that is done stays done.
  StepResult& OnComponent(const std::string& component) {
    if (failure_) failure_->current_component = component;
    return *this;
  }

 private:
  std::optional<zephris_report::InstallOutcome> failure_;
};
