#include "src/zephris_install/src/boot/installer_main.h"

#include <memory>
#include <string>
#include <thread>

#include "base/product_log.h"
#include "src/zephris_install/src/boot/device_id_registry.h"
#include "src/zephris_install/src/boot/env_status.h"
#include "src/zephris_install/src/boot/first_frame_gate.h"
#include "src/zephris_install/src/boot/startup.h"
#include "src/zephris_install/src/global_config/client_state.h"
#include "src/zephris_install/src/global_config/global_config.h"
#include "src/zephris_install/src/global_config/install_options.h"
#include "src/zephris_install/src/impl/install/install.h"
#include "src/zephris_install/src/impl/install/reinstall.h"
#include "src/zephris_install/src/wrapper/install_ui/install_window.h"
#include "src/zephris_install/src/wrapper/install_ui/sdk_window.h"
#include "src/zephris_install/src/wrapper/install_wrapper/install_silent.h"
#include "ui_toolkit/core/paint_manager.h"
#include "vireon_sdk/src/report/vireon_client.h"

namespace {

// The device id's first computation reads the network adapters, whose
// libraries Wine loads under the loader lock the window's own loads need: it
// waits for the first frame like the other start-up work, and is written
// before shutdown at the latest.
class DeviceIdWriter {
 public:
  DeviceIdWriter()
      : thread_([] {
          first_frame::Wait();
          WriteDeviceIdToRegistry(VireonClient::VireonDeviceId());
        }) {}
  DeviceIdWriter(const DeviceIdWriter&) = delete;
  DeviceIdWriter& operator=(const DeviceIdWriter&) = delete;
  ~DeviceIdWriter() { Finish(); }
  void Finish() {
    if (!thread_.joinable()) return;
    first_frame::Release();
    thread_.join();
  }

 private:
  std::thread thread_;
};

}  // namespace

int RunInstaller(HINSTANCE instance) {
  if (!Initialize(instance)) {
    Shutdown();
    return 0;
  }
  DeviceIdWriter device_id;
  // The probes run other programs (wmic): after the window's first frame.
  std::thread([] {
    first_frame::Wait();
    ReportEnvStatus("QuilloraneInstaller.exe");
  }).detach();

  GlobalConfig& config = GlobalConfig::Instance();
  const InstallOptions options = CurrentInstallOptions();
  const bool reinstall = NeedReinstall();
  std::shared_ptr<InstallWrapper> front;
  if (options.mode == InstallMode::kSilent && !reinstall) {
    first_frame::Release();
    front = std::make_shared<InstallSilent>();
  } else {
    const char* window = options.window == WindowKind::kSdk ? "SdkWindow" : "InstallWindow";
    // Without its skin a window could only show the toolkit's error box and
    // end the process before shutdown; end clearly instead.
    if (!SkinUI::CPaintManagerUI::IsResourceZipCached()) {
      PRODUCT_LOG("front end {} has no skin: nothing installed, exit code {}", window, kExitWindowFrontEndMissing);
      device_id.Finish();
      Shutdown();
      return kExitWindowFrontEndMissing;
    }
    if (options.window == WindowKind::kSdk) {
      front = InstallUI::Make<SdkWindow>();
    } else {
      front = InstallUI::Make<InstallWindow>();
    }
  }
  std::shared_ptr<InstallImpl> engine;
  if (reinstall) {
    engine = std::make_shared<Reinstall>(front);
  } else {
    engine = std::make_shared<Install>(front);
  }
  front->SetEngine(std::move(engine));
  front->Exec();
  device_id.Finish();
  Shutdown();
  const int exit_code = config.outcome.result_code;
  front.reset();
  return exit_code;
}
