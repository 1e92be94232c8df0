// The engine that switches an installed client that lost its store-UI
// library back to normal mode. It downloads nothing and cannot be paused or
// stopped.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "src/zephris_install/src/impl/install_impl/install_impl.h"
#include "src/zephris_install/src/impl/install_impl/step_result.h"

// What the switch recreates and what the running client is asked to show.
struct ReinstallOptions {
  bool desktop_link = false;
  bool start_menu_link = false;
  std::optional<bool> show_main_window;
  std::optional<bool> show_tray;
};

// The data of the message that tells the client what to show.
struct ClientShowRequest {
  std::optional<bool> show_tray;
  std::optional<bool> show_main_window;
};
void to_json(nlohmann::json& json, const ClientShowRequest& request);

// The options of the configuration's link flags and pull-up type.
ReinstallOptions ReinstallOptionsFromConfig();

class Reinstall : public InstallImpl {
 public:
  explicit Reinstall(const std::shared_ptr<IInstallNotify>& notify);

  int32_t Run() override;
  void Stop() override {}
  void Pause() override {}
  void Resume() override {}
};

// Restores the store-UI library, recreates the shell integration and the
// uninstall entry, and tells the running client what to show. Only the
// library's restore decides the result, and its failure is the switch's.
StepResult SwitchToNormalMode(const std::wstring& main_version, const ReinstallOptions& options);
// The detail of a restore refused because the backup is not the installer's
// signer's: the system's ERROR_INVALID_IMAGE_HASH ("cannot verify the digital
// signature"), which the cross headers lack.
inline constexpr int32_t kBackupNotSignedError = 577;
// The detail of a restore refused because the backup is a link, lies behind
// one, or is a file with another name besides: ERROR_CANT_ACCESS_FILE.
inline constexpr int32_t kBackupReachedThroughALinkError = 1920;
// The detail of a restore refused because the backup states no file
// version, or one older than QL_STORE_UI_VERSION_FLOOR: ERROR_OLD_WIN_VERSION
// ("requires a newer version").
inline constexpr int32_t kBackupTooOldError = 1150;
// The detail of a restore refused because the backup holds more than
// kMaxStoreUiBackupBytes: ERROR_FILE_TOO_LARGE.
inline constexpr int32_t kBackupTooLargeError = 223;
// The client's store-UI library is some MiB. The backup is the user's to
// make as large, or to keep growing, as they like, and the elevated copy
// would fill the disk of the client's folder with it: a backup of more than
// this is no library of the maker's, and is not copied.
inline constexpr uint64_t kMaxStoreUiBackupBytes = uint64_t{128} << 20;

// Copies the backup over the client's store-UI library when the installer's
// signer signed it and it is no older than the oldest build this build
// restores: 10 copy attempts, 1 s apart. Its failure is the setup failure's
// result code with the copy's system error, kBackupNotSignedError,
// kBackupTooOldError, kBackupTooLargeError or
// kBackupReachedThroughALinkError, as its detail.
StepResult RestoreStoreUiDll();
// Both always true: the extensions' own results are not ours to judge.
bool RegisterContextMenus();
bool UnregisterContextMenus();
