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
  if (const StepResult listed = run_.RequestCompInfo(); !listed) {
    zephris_report::InstallOutcome failure = listed.failure();
    // A stop that ended the update request's retries is a stop of the
    // download stage, not a failed request; the request's details stay.
    if (host.run_state() == kRunStopped) failure.result_code = kResultStoppedDuringDownload;
    return host.BadExit("request compinfo fail", failure);
  }
  PRODUCT_LOG("request compinfo success");
  if (host.options().action == InstallAction::kDownloadAndInstall && !host.options().sdk_product.empty()) {
    AskDownloadOnlyInstallerToStop();
  }
  if (!run_.HoldArchiveFolder()) {
    const int32_t error = static_cast<int32_t>(::GetLastError());
    return host.BadExit("archive folder not safe", {.result_code = kResultDownloadFailed, .detail_code_0 = error});
  }
  for (const data::Component& component : host.components()) {
    if (!run_.ClearArchiveNames(component)) {
      return host.BadExit("archive folder not safe", {.result_code = kResultDownloadFailed});
    }
  }
  if (!CheckComponentCache()) {
    const StepResult downloaded = Download();
    if (!downloaded) return host.BadExit("download fail", downloaded.failure());
  }
  PRODUCT_LOG("download success");
  NotifyDownloadEnd();
  return 0;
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

StepResult ComponentDownloads::Download() {
  courier::Courier& courier = run_.MakeCourier();
  courier.setThreadNum(static_cast<int32_t>(std::thread::hardware_concurrency()));
  courier.options().stall_guard_seconds = static_cast<int32_t>(run_.rules().stall_guard.count());
  courier.options().user_stop_event = &run_.stop_event();
  StageHost& host = run_.host();
  for (const data::Component& component : host.components()) {
    PRODUCT_LOG("start download {}", component.name);
    host.SetCurrentComponent(component.name);
    if (StepResult downloaded = DownloadComponent(component); !downloaded) {
      return downloaded.OnComponent(component.name);
    }
  }
  const std::string total = std::to_string(run_.total_size());
  host.SendNotice("active", 100, total, total);
  host.SetCurrentComponent({});
  return {};
}

StepResult ComponentDownloads::DownloadComponent(const data::Component& component) {
  const std::wstring path = run_.ArchivePath(component);
  if (PathExists(path)) {
    downloader_.OnDownloadProgress(100, component.size, component.type);
    run_.AddDone(component.size);
    return {};
  }
  if (StepResult downloaded = downloader_.DoDownload(component); !downloaded) return downloaded;
  std::string local;
  if (!run_.CheckAndHoldArchive(component, &local)) {
    PRODUCT_LOG("compare md5 fail, local md5 {}, expect md5 {}", local, component.md5);
    return ChecksumMismatch(component, path, local);
  }
  run_.AddDone(component.size);
  PRODUCT_LOG("download success {}", component.name);
  return {};
}
