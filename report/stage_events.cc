#include "report/stage_events.h"

#include <utility>

#include "report/installer_facts.h"

using zephris_report::CurrentInstallerFacts;
using zephris_report::InstallerFacts;
using zephris_report::ReportParams;
using zephris_report::Reporter;

namespace {

void SendWithContext(const std::string& event, ReportParams params) {
  AddCommonReportParams(params);
  Reporter::Instance().Report(event, params);
}

void SendStageResult(const std::string& event, const char* result) {
  ReportParams params;
  params["error_code"] = std::to_string(CurrentInstallerFacts().outcome.result_code);
  params["result"] = result;
  SendWithContext(event, std::move(params));
}

const char* StageEvent(int32_t status) {
  return status >= 2 && status <= 4 ? "installer_download_complete" : "installer_install_complete";
}

}  // namespace

void AddCommonReportParams(ReportParams& params) {
  const InstallerFacts config = CurrentInstallerFacts();
  params["appid"] = config.app_id.value_or("");
  params["apptype"] = config.app_type ? std::to_string(static_cast<uint32_t>(*config.app_type)) : "";
  params["channel_id"] = config.channel_id ? std::to_string(*config.channel_id) : "";
  params["build_id"] = config.build_id ? std::to_string(*config.build_id) : "";
  params["installer_version"] = config.version.value_or("");
  params["from_source"] = config.from_source;
  params["new_install"] = zephris_report::InstallerClientInstalled() ? "0" : "1";
  params["sdk_product"] = config.sdk_product;
  params["engine_type"] = std::to_string(static_cast<uint32_t>(config.engine_type));
  params["brand_code"] = "0";
}

std::string ReportPageId() {
  return CurrentInstallerFacts().sdk_window ? "popup_sdk_install" : "popup_install";
}

void ReportInstallError(const ReportParams& extra) {
  const InstallerFacts config = CurrentInstallerFacts();
  ReportParams params = extra;
  params["page_id"] = ReportPageId();
  params["card_id"] = "installing_card";
  params["current_component"] = config.outcome.current_component;
  params["error_code"] = std::to_string(config.outcome.result_code);
  params["detail_code_0"] = std::to_string(config.outcome.detail_code_0);
  params["detail_code_1"] = std::to_string(config.outcome.detail_code_1);
  params["detail_code_2"] = std::to_string(config.outcome.detail_code_2);
  params["detail_code_3"] = std::to_string(config.outcome.detail_code_3);
  params["error_message"] = config.outcome.error_message;
  params["error_message_1"] = config.outcome.error_message_1;
  params["error_message_2"] = config.outcome.error_message_2;
  params["duration_time"] = std::to_string(config.outcome.duration_time / 10000);
  SendWithContext("dt_error", std::move(params));
}

void ReportDownloadComplete() { SendStageResult("installer_download_complete", "0"); }
void ReportInstallComplete() { SendStageResult("installer_install_complete", "0"); }
void ReportStageError(int32_t status) { SendStageResult(StageEvent(status), "-1"); }
void ReportStageCancel(int32_t status) { SendStageResult(StageEvent(status), "-2"); }

void ReportEngineInstallFailed(const std::string& message) {
  ReportParams params;
  AddCommonReportParams(params);
  params["msg"] = message;
  Reporter::Instance().Report("engine_install_failed", params);
}

void ReportInstallerUpdate(int32_t update_step, bool result) {
  SendWithContext("installer_update", {{"update_step", std::to_string(update_step)}, {"result", result ? "1" : "0"}});
}

void ReportLaunchStore(bool launched, const std::string& protocol) {
  SendWithContext("installer_launch_store", {{"result", launched ? "1" : "0"}, {"protocol", protocol}});
}
