#include "src/zephris_install/src/tool/client_update.h"

#include <exception>
#include <thread>
#include <utility>

#include "base/bounded_json.h"
#include "base/product_log.h"
#include "device_id/vireon_device_id.h"
#include "net/web_api_endpoint.h"
#include "net/web_request.h"
#include "report/install_report.h"
#include "src/zephris_install/src/global_config/global_config.h"

namespace {

constexpr int kAttempts = 15;

// The result codes this exchange leaves; they are the engine's too.
constexpr int32_t kUpdateRequestFailed = 1;
constexpr int32_t kUpdateResponseInvalid = 6;
constexpr int32_t kRequestNotSerialisable = 104;

bool AnswerUsable(const net::HttpResult& result) { return !net::RequestFailed(result) && !result.body.empty(); }

void LogResponseCheckFail(const std::string& url, const net::HttpResult& result) {
  PRODUCT_LOG("response check fail, url:{}", url);
  PRODUCT_LOG("response check fail, http header:{}", result.header);
  PRODUCT_LOG("response check fail, http response:{}", result.body);
}

}  // namespace

void ClientUpdateRequestToJson(nlohmann::json& json, const ClientUpdateRequest& request) {
  json = nlohmann::json::object();
  json["guid"] = request.guid;
  json["scene"] = request.scene;
  json["supply_channel"] = request.supply_channel;
  json["oem_type"] = request.oem_type;
  nlohmann::json env;
  EnvInfoToJson(env, request.env_info);
  json["env_info"] = std::move(env);
}

ClientUpdateRequest BuildClientUpdateRequest() {
  ClientUpdateRequest request;
  request.guid = device_id::ProcessVireonDeviceId();
  request.supply_channel = static_cast<uint32_t>(GlobalConfig::Instance().channel_id.value_or(0) & 0xFFFFFFFFu);
  request.env_info = GetEnvInfo();
  return request;
}

ClientUpdateAnswer RequestClientUpdateInfo(const RetryPause& pause, std::chrono::milliseconds attempt_pause) {
  const auto failed = [](zephris_report::InstallOutcome failure) {
    return ClientUpdateAnswer{std::nullopt, std::move(failure)};
  };
  std::string body;
  try {
    nlohmann::json json;
    ClientUpdateRequestToJson(json, BuildClientUpdateRequest());
    body = json.dump();
  } catch (const std::exception& e) {
    PRODUCT_LOG("post data json dump fail, message: {}", e.what());
    return failed({.result_code = kRequestNotSerialisable});
  }

  const std::string url = net::WebApiUrl(net::kPathClientUpdate);
  const RetryPause wait = pause ? pause : [](std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
    return true;
  };

  // Every failed attempt, the last included, is followed by the pause; a
  // stop during a pause ends the series and skips the WinHTTP attempt.
  net::HttpResult result;
  bool answered = false;
  bool stopped = false;
  for (int attempt = 0; attempt < kAttempts && !answered; ++attempt) {
    result = net::CurlPostSigned(url, body);
    PRODUCT_LOG("retry update api, http code: {} error code: {}", result.http_code, result.error_code);
    answered = AnswerUsable(result);
    if (!answered && !wait(attempt_pause)) {
      stopped = true;
      break;
    }
  }
  if (!answered) {
    const net::HttpResult curl = result;
    PRODUCT_LOG("curl post error, httpcode {}, errorcode {}", curl.http_code, curl.error_code);
    if (stopped) {
      PRODUCT_LOG("update request stopped");
      return failed({.result_code = kUpdateRequestFailed,
                     .detail_code_0 = curl.http_code,
                     .detail_code_1 = curl.error_code});
    }
    result = net::WinHttpPostSigned(url, body);
    if (!AnswerUsable(result)) {
      PRODUCT_LOG("winhttp post error, httpcode {}, errorcode {}", result.http_code, result.error_code);
      return failed({.result_code = kUpdateRequestFailed,
                     .detail_code_0 = curl.http_code,
                     .detail_code_1 = curl.error_code,
                     .detail_code_2 = result.http_code,
                     .detail_code_3 = result.error_code});
    }
  }

  try {
    const nlohmann::json answer = base::ParseBoundedJson(result.body);
    const nlohmann::json code = answer.value("code", nlohmann::json());
    if (code == nlohmann::json(0)) {
      data::ClientUpdateInfo info;
      data::ClientUpdateInfoFromJson(answer.value("data", nlohmann::json()), info);
      // Its texts are judged where they are used (the install engine's
      // RequestCompInfo), and only for the rows this machine installs: a row
      // it leaves out never fails the answer.
      if (!info.components.empty()) return {std::move(info), {}};
    }
    LogResponseCheckFail(url, result);
    return failed({.result_code = kUpdateResponseInvalid});
  } catch (const std::exception& e) {
    PRODUCT_LOG("json parse fail, {}", e.what());
    return failed({.result_code = kUpdateResponseInvalid});
  }
}
