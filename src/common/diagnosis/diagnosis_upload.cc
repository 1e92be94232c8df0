#include "src/common/diagnosis/diagnosis_upload.h"

#include <windows.h>

#include <ctime>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/newer_windows_api.h"
#include "base/path_manager.h"
#include "base/path_text.h"
#include "base/product_log.h"
#include "base/text_conversion.h"
#include "net/web_api_endpoint.h"
#include "net/web_request.h"
#include "src/common/diagnosis/diagnosis_collector.h"
#include "src/zephris_install/src/global_config/global_config.h"
#include "vireon_sdk/src/report/vireon_client.h"

namespace diagnosis {
namespace {

constexpr int64_t kUnixEpochInFileTime = 116444736000000000;

UploadGate& Gate() {
  static UploadGate* gate = new UploadGate;  // read by UI threads until the process ends
  return *gate;
}

std::wstring PackageName(const std::string& tick_text) {
  return base::Utf8ToWide(fmt::format("{}-{}.7z", "QuilloraneDiagnosis", tick_text));
}

}  // namespace

int64_t CurrentTick() {
  const FILETIME now = base::PreciseSystemTimeAsFileTime();
  const int64_t file_time = static_cast<int64_t>((uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime);
  return file_time - kUnixEpochInFileTime;
}

std::string FormatDiagnosisDate() {
  const std::time_t seconds = static_cast<std::time_t>(CurrentTick() / 10000000);
  std::tm local{};
  if (localtime_s(&local, &seconds) != 0) return {};
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y/%m/%d", &local);
  return text;
}

std::string BuildDiagnosisRemotePath(const std::string& tick_text) {
  return fmt::format("quillorane/diagnosis/{}/{}/{}.7z", FormatDiagnosisDate(), VireonClient::VireonDeviceId(),
                     tick_text);
}

std::string FormatErrorCodeText() {
  const GlobalConfig& config = GlobalConfig::Instance();
  return fmt::format("code-{}-d0-{}-d1-{}-d2-{}-d3-{}", config.outcome.result_code, config.outcome.detail_code_0,
                     config.outcome.detail_code_1, config.outcome.detail_code_2, config.outcome.detail_code_3);
}

std::string StartDiagnosisUpload() {
  if (!Gate().Allows(CurrentTick())) return BuildDiagnosisRemotePath(std::to_string(CurrentTick()));
  const int64_t accepted = CurrentTick();
  const std::string tick_text = std::to_string(accepted);
  // Refused without a temporary folder: a bare name would put the package in
  // the current folder (System32 for the elevated installer).
  base::Folder temp = base::PathManager::GetInstance().HoldTempDir(base::TempDirKind::kRoot);
  if (!temp) {
    PRODUCT_LOG("diagnosis not collected: no temporary folder");
    return std::string();
  }
  Gate().Record(accepted);
  const std::string remote_path = BuildDiagnosisRemotePath(tick_text);
  try {
    std::thread(DiagnosisUploadThread, remote_path, std::move(temp), PackageName(tick_text)).detach();
  } catch (const std::system_error& e) {
    // Called from a window's click: a thread that cannot start costs this
    // package, not the installer.
    PRODUCT_LOG("diagnosis thread not started: {}", e.what());
  }
  return remote_path;
}

void DiagnosisUploadThread(std::string remote_path, base::Folder folder, std::wstring name) {
  // Nothing may leave a detached thread: it would end the process.
  try {
    // A package without what planted links stood for still helps; the log
    // says what was left out. It stays held from its writing to its upload:
    // its name lies in the user's temporary folder.
    DiagnosisPackage package;
    if (CollectDiagnosis(std::move(folder), name, {}, &package) == CollectResult::kNotWritten) return;
    (void)Upload(remote_path, package);
  } catch (const std::exception& e) {
    PRODUCT_LOG("diagnosis upload stopped: {}", e.what());
  } catch (...) {
    PRODUCT_LOG("diagnosis upload stopped");
  }
}

bool Upload(const std::string& remote_path, const std::wstring& package_path, const net::CurlUploadLimits& limits) {
  const DiagnosisPackage package = OpenDiagnosisPackage(package_path);
  if (!package) return false;
  return Upload(remote_path, package, limits);
}

bool Upload(const std::string& remote_path, const DiagnosisPackage& package, const net::CurlUploadLimits& limits) {
  if (!package) return false;
  // Asked again through the handle: a name given to the package since it was
  // written is no business of the upload's.
  const std::optional<uint64_t> size = package.PlainSize();
  if (!size) {
    PRODUCT_LOG("diagnosis package not uploaded: {} is no longer a plain file of one name",
                base::WideToUtf8(package.path()));
    return false;
  }
  if (*size > kMaxPackageBytes) {
    PRODUCT_LOG("diagnosis package not uploaded: {} holds {} bytes, over the cap of {}",
                base::WideToUtf8(package.path()), *size, kMaxPackageBytes);
    return false;
  }
  const std::string url = net::WebApiUrl(fmt::format(fmt::runtime(net::kPathUploadLog), remote_path));
  const net::HttpResult result = net::CurlUploadMultipart(url, package.file(), kMaxPackageBytes, limits);
  if (net::RequestFailed(result)) {
    PRODUCT_LOG("upload diagnosis fail, error code [{}], http code [{}]", result.error_code, result.http_code);
    return false;
  }
  return true;
}

}  // namespace diagnosis
