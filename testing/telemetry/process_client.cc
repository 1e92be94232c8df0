#include "testing/telemetry/process_client.h"

#include <windows.h>

#include "vireon_sdk/src/report/vireon_client.h"

namespace telemetry_rig {

ProcessClient::ProcessClient(const std::string& key_prefix)
    : key_(key_prefix + std::to_string(::GetCurrentProcessId())) {
  collector_started_ = collector_.Start("ok");
  vireon::VireonConfig config;
  config.app_key = key_;
  config.db_path = store_.utf8();
  VireonClient::InitSDK(config);
}

}  // namespace telemetry_rig
