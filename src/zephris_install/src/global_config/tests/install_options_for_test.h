// The process's install options as a case wants them. Start-up sets them once
// in a run of the installer; a test program sets them before each case's
// front end or engine takes them.
#pragma once

#include "src/zephris_install/src/global_config/install_options.h"

// The current options, changed by `change`, become the process's.
template <typename Change>
void ChangeInstallOptions(Change&& change) {
  InstallOptions options = CurrentInstallOptions();
  change(options);
  SetInstallOptions(options);
}
