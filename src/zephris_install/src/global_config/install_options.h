// The installer's 21 command-line options, and the options of the install
// that start-up reads from them and the install record once. Other programs
// of the product family start the installer with them; a given option
// overrides the stamped install record.
#pragma once

#include <cstdint>
#include <string>

#include "base/cmdline_parser.h"

struct GlobalConfig;

// The front end (the record's or the command line's install mode).
enum class InstallMode {
  kWindow,
  kWindowAutoStart,  // 1: the window starts the install on its own
  kSilent,           // 2: no window
};

// The window of a windowed install (install-ui).
enum class WindowKind {
  kMain,
  kSdk,  // 1: the engine-SDK window
};

// The stages the engine runs (install-action). A number of no action runs
// neither stage: the engine completes at once.
enum class InstallAction {
  kDownloadAndInstall,  // 0
  kDownloadOnly,        // 1
  kInstallOnly,         // 2
  kNoStage,
};

struct InstallOptions {
  InstallMode mode = InstallMode::kWindow;
  WindowKind window = WindowKind::kMain;
  InstallAction action = InstallAction::kDownloadAndInstall;
  bool full_install = false;
  bool disable_self_update = false;
  bool show_install_tips = false;
  int32_t engine_type = 0;
  std::string sdk_product;

  // Whether the engine runs the download stage, and the install stage.
  bool downloads() const {
    return action == InstallAction::kDownloadAndInstall || action == InstallAction::kDownloadOnly;
  }
  bool installs() const {
    return action == InstallAction::kDownloadAndInstall || action == InstallAction::kInstallOnly;
  }
};

InstallMode InstallModeOf(int32_t number);

// Declares the options, in their fixed order, with no help text.
void DeclareInstallOptions(cmdline::parser& parser);

// Copies every option that was given into its field: the record's into the
// configuration, the install's into `options`, and the install mode the
// command line or the record gives into `options.mode`. `from-source` is not
// among them: the install record's reader takes it.
void ParseCmd(GlobalConfig& config, InstallOptions& options);

// The process's options. Start-up sets them once, after the command line is
// read and before the front end and the engine that take them start; until
// then they are the defaults.
InstallOptions CurrentInstallOptions();
void SetInstallOptions(const InstallOptions& options);
