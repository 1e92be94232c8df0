#include "src/zephris_install/src/boot/startup.h"

#include <objbase.h>

#include <ios>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/path_manager.h"
#include "base/process_util.h"
#include "base/product_log.h"
#include "base/session_end_watch.h"
#include "base/signature_check.h"
#include "base/single_instance.h"
#include "base/system_probe.h"
#include "base/text_conversion.h"
#include "ipc/ipc_manager.h"
#include "net/web_request.h"
#include "report/install_report.h"
#include "src/common/data/tiko_group_config.h"
#include "src/common/diagnosis/crash_handler.h"
#include "src/zephris_install/src/boot/first_frame_gate.h"
#include "src/zephris_install/src/boot/install_resources.h"
#include "src/zephris_install/src/boot/installer_firewall_rule.h"
#include "src/zephris_install/src/boot/installer_log_start.h"
#include "src/zephris_install/src/boot/installer_report_source.h"
#include "src/zephris_install/src/boot/skin_resources.h"
#include "src/zephris_install/src/global_config/client_state.h"
#include "src/zephris_install/src/global_config/global_config.h"
#include "src/zephris_install/src/global_config/install_options.h"
#include "src/zephris_install/src/impl/install_impl/install_impl.h"
#include "src/zephris_install/src/tool/self_update.h"
#include "src/zephris_install/src/wrapper/message_box/tiny_message_box.h"
#include "vireon_sdk/src/report/vireon_client.h"

namespace {

constexpr uint64_t kDefaultChannelId = 2000;

// True when another installer runs; else this one holds the mark from now
// on. Asked on every road: client files may be those of an install that
// another installer is still carrying out, and two installers over the same
// component folders undo each other's work. Asked before this one writes
// anything of the product's: the registry values of a fresh machine, the
// self update's folder, the product's folders its looks would make.
// The single-instance mark tells only a download-only run (1) from the others.
int MarkAction() { return CurrentInstallOptions().action == InstallAction::kDownloadOnly ? 1 : 0; }

bool TakeInstallerMark() {
  const GlobalConfig& config = GlobalConfig::Instance();
  return base::CheckInstallerSingleInstance(config.channel_id.value_or(kDefaultChannelId), MarkAction(),
                                            base::IsProcessElevated());
}

void ReleaseInstallerMark() {
  const GlobalConfig& config = GlobalConfig::Instance();
  base::ReleaseInstallerSingleInstance(config.channel_id.value_or(kDefaultChannelId), MarkAction(),
                                       base::IsProcessElevated());
}

// True when a newer installer was started in place of this one. The mark
// goes first, so that the newer one finds none; a start that fails takes it
// back, and `another_runs` says whether another installer took it meanwhile.
bool HandOverToNewerInstaller(bool& another_runs) {
  if (!IsNeedSelfUpdate()) return false;
  ReportInstallerUpdate(0, true);
  if (Update()) {
    ReleaseInstallerMark();
    if (StartNewInstaller()) {
      ReportInstallerUpdate(1, true);
      PRODUCT_LOG("self update, exit...");
      return true;
    }
    another_runs = TakeInstallerMark();
  }
  ReportInstallerUpdate(1, false);
  return false;
}

// A silent run over a product that stands whole only completes: it writes
// nothing of the product's, so another installer's mark is no reason to end
// it, and the product's programs that start such a run rely on it to start
// the client. Every other run installs or repairs, and ends for the mark.
bool OnlyCompletes() {
  return CurrentInstallOptions().mode == InstallMode::kSilent && !NeedReinstall() && IsProductInstalled();
}

// Another installer runs: this one says so and ends its start.
void EndForAnotherInstaller() {
  GlobalConfig& config = GlobalConfig::Instance();
  config.outcome.result_code = kResultAnotherInstaller;
  // Said in every mode: a silent run ends here with 0 like a finished one,
  // and its log would otherwise stop without a word of why.
  PRODUCT_LOG("another installer is running");
  if (CurrentInstallOptions().mode != InstallMode::kSilent) {
    TinyMessageBox::Show(nullptr, "quit_install_card", "none_card", L"下载提示", L"检测到有另一安装进程运行中。",
                         data::DefaultTikoGroupConfig(), L"确认", L"");
    if (const HWND other = ::FindWindowW(L"zephris_install", nullptr)) ::ShowWindow(other, SW_SHOWNORMAL);
  }
  ReportInstallError({});
}

bool g_com_initialized = false;

// A silent run's first step after start-up is the component request; its
// set-up runs beside start-up, and then that of the setups' signature checks.
std::jthread g_request_preparation;

}  // namespace

bool Initialize(HINSTANCE instance) {
  static std::once_flag log_once;
  std::call_once(log_once, [] { StartInstallerLog(); });
  PRODUCT_LOG("[cmd]: {}", base::WideToUtf8(::GetCommandLineW()));
  base::PathManager::GetInstance().Init(L"Quillorane");
  GlobalConfig& config = GlobalConfig::Instance();
  config.Read();
  const InstallOptions options = CurrentInstallOptions();
  bool another_runs = TakeInstallerMark();
  if (!another_runs) config.RememberInstallSource();
  if (options.mode == InstallMode::kSilent) {
    try {
      g_request_preparation = std::jthread([] {
        net::PrepareForRequests();
        // For the component setups' checks, seconds later.
        base::PrepareSignatureChecks();
      });
    } catch (const std::system_error& e) {
      // The first request then makes the same set-up itself.
      PRODUCT_LOG("request preparation not started: {}", e.what());
    }
  }
  // The telemetry start and the probes it begins wait for the front end:
  // the silent one opens the gate at once, a window once it has painted.
  first_frame::Hold();
  ConnectInstallerReport();
  InitReport();
  if (!another_runs && !options.disable_self_update && HandOverToNewerInstaller(another_runs)) return false;
  ::AddVectoredExceptionHandler(0, diagnosis::ExceptionHandler);
  InitSkinResources(instance);
  if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    PRODUCT_LOG("fatal: CoInitializeEx fail");
  } else {
    g_com_initialized = true;
  }
  ipc::IpcManager::Instance().Init(options.action == InstallAction::kDownloadOnly ? ipc::kClientInstallerDownloader
                                                              : ipc::kClientInstaller);
  // Said only now: the message box needs the skins, the report the
  // telemetry.
  if (another_runs) {
    if (!OnlyCompletes()) {
      EndForAnotherInstaller();
      return false;
    }
    // The firewall rule and the resource folder are the holder's: this run
    // neither points the rule at itself nor removes what the holder unpacks.
    PRODUCT_LOG("this run only completes over the installed product: another installer holds the mark");
    return true;
  }
  // Only now that no other installer runs. Nothing before needed it: the
  // rule lets traffic in to the program, and the requests so far went out.
  AddInstallerFirewallRule();
  RemoveInstallResources();
  return true;
}

void Shutdown() {
  // First: what follows reads what the user may have written (the stored IPC
  // figures among it), and should any of it end the process, the rule must
  // already be gone.
  RemoveInstallerFirewallRule();
  base::StopSessionEndWatch();
  if (g_request_preparation.joinable()) g_request_preparation.join();
  // Work still waiting for a frame runs now, so that what it reports is sent.
  first_frame::Release();
  static std::once_flag ipc_once;
  std::call_once(ipc_once, [] { ipc::IpcManager::Instance().Uninit(); });
  if (g_com_initialized) {
    ::CoUninitialize();
    g_com_initialized = false;
  }
  // The worker hands what it still holds to the client, whose transport
  // then sends it within its exit wait or keeps it in the store.
  zephris_report::Reporter::Instance().Uninit();
  VireonClient::UninitSDK();
  base::ProductLogger::GetInstance().Stop();
}
