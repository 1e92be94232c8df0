#include "src/zephris_install/src/impl/install/download_stage.h"

#include <windows.h>

#include <thread>

#include "base/product_log.h"
#include "ipc/ipc_query.h"
#include "report/install_report.h"
#include "src/zephris_install/src/global_config/global_config.h"
#include "src/zephris_install/src/impl/install/component_archive.h"
#include "src/zephris_install/src/impl/install/install_run.h"
#include "src/zephris_install/src/impl/install_impl/install_impl.h"
#include "src/zephris_install/src/impl/install_interface/install_records.h"

namespace {

constexpr uint64_t kStopQueryTimeoutMs = 5000;

}  // namespace

void ComponentDownloads::NotifyDownloadStart() {
  PRODUCT_LOG("NotifyDownloadStart");
  run_.host().SetStage(kStageDownloadStarted);
  run_.host().SendNotice("INIT");
  zephris_report::ReportParams params;
  AddCommonReportParams(params);
  zephris_report::Reporter::Instance().Report("installer_download_start", params);
}

void ComponentDownloads::NotifyDownloadEnd() {
  PRODUCT_LOG("NotifyDownloadEnd");
  run_.host().SetStage(kStageDownloadFinished);
  run_.host().SendNotice("complete");
  ReportDownloadComplete();
}

int32_t ComponentDownloads::DownloadStage() {
  NotifyDownloadStart();
  StageHost& host = run_.host();
  GlobalConfig& config = GlobalConfig::Instance();
  if (!run_.RequestCompInfo()) {
    // A stop that ended the update request's retries is a stop of the
    // download stage, not a failed request.
    if (host.run_state() == kRunStopped) config.outcome.result_code = kResultStoppedDuringDownload;
    return host.BadExit("request compinfo fail");
  }
  PRODUCT_LOG("request compinfo success");
  if (host.options().action == InstallAction::kDownloadAndInstall && !host.options().sdk_product.empty()) {
    AskDownloadOnlyInstallerToStop();
  }
  if (!run_.HoldArchiveFolder()) {
    config.outcome.result_code = kResultDownloadFailed;
    config.outcome.detail_code_0 = static_cast<int32_t>(::GetLastError());
    return host.BadExit("archive folder not safe");
  }
  for (const data::Component& component : host.components()) {
    if (!run_.ClearArchiveNames(component)) {
      config.outcome.result_code = kResultDownloadFailed;
      return host.BadExit("archive folder not safe");
    }
  }
  if (CheckComponentCache() || Download()) {
    PRODUCT_LOG("download success");
    NotifyDownloadEnd();
    return 0;
  }
  return host.BadExit("download fail");
}

void ComponentDownloads::AskDownloadOnlyInstallerToStop() {
  QueryStopDownload query;
  query.channel_id = GlobalConfig::Instance().channel_id;
  // The answer does not matter: an answer, a time-out and an error all end
  // the wait the same way.
  auto answer = ipc::IpcQuerier::Query<nlohmann::json>(ipc::kClientInstallerDownloader, ipc::kQueryStopDownload,
                                                        query, kStopQueryTimeoutMs, true);
  answer.wait();
}

bool ComponentDownloads::CheckComponentCache() {
  bool result = true;
  for (const data::Component& component : run_.host().components()) {
    const std::wstring path = run_.ArchivePath(component);
    if (!PathExists(path)) {
      result = false;
      continue;
    }
    std::string local;
    if (!run_.CheckAndHoldArchive(component, &local)) {
      (void)run_.RemoveArchive(component);
      result = false;
      continue;
    }
    PRODUCT_LOG("{} already download md5 {}", component.name, local);
  }
  return result;
}

bool ComponentDownloads::Download() {
  courier::Courier& courier = run_.MakeCourier();
  courier.setThreadNum(static_cast<int32_t>(std::thread::hardware_concurrency()));
  courier.options().stall_guard_seconds = static_cast<int32_t>(run_.rules().stall_guard.count());
  courier.options().user_stop_event = &run_.stop_event();
  GlobalConfig& config = GlobalConfig::Instance();
  for (const data::Component& component : run_.host().components()) {
    PRODUCT_LOG("start download {}", component.name);
    config.outcome.current_component = component.name;
    const std::wstring path = run_.ArchivePath(component);
    if (PathExists(path)) {
      downloader_.OnDownloadProgress(100, component.size, component.type);
      run_.AddDone(component.size);
      continue;
    }
    if (!downloader_.DoDownload(component)) return false;
    std::string local;
    if (!run_.CheckAndHoldArchive(component, &local)) {
      PRODUCT_LOG("compare md5 fail, local md5 {}, expect md5 {}", local, component.md5);
      config.outcome = ChecksumMismatch(component, path, local);
      return false;
    }
    run_.AddDone(component.size);
    PRODUCT_LOG("download success {}", component.name);
  }
  const std::string total = std::to_string(run_.total_size());
  run_.host().SendNotice("active", 100, total, total);
  config.outcome.current_component.clear();
  return true;
}
