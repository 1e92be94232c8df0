// "cgi_monitor": real requests of both stacks against the rig's web API
// stand-in and nginx, their events sent through the real telemetry client to
// the host build's collector and read back there.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/scoped_handle.h"
#include "net/web_api_endpoint.h"
#include "net/web_request.h"
#include "report/request_events.h"
#include "testing/telemetry/collector_rig.h"
#include "vireon_sdk/src/report/request_packing.h"
#include "vireon_sdk/src/report/vireon_client.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string WebApi(const std::string& mode) {
  return "https://api.quillorane.test:" + Env("QL_WEB_API_PORT") + std::string(net::kPathClientUpdate) +
         (mode.empty() ? "" : "?ql_mode=" + mode);
}

std::string Nginx(const std::string& name) { return Env("QL_HTTP_NGINX_URL") + "/files/" + name; }

// Letters and digits drawn at random: compression leaves them far above the
// 64 KiB of one telemetry frame, as it does a diagnosis package.
std::string NoiseText(size_t count) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string text(count, '\0');
  uint32_t state = 2463534242u;
  for (char& c : text) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    c = kAlphabet[state % 62];
  }
  return text;
}

class RequestEventsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    collector_ = new telemetry_rig::CollectorRig;
    ASSERT_TRUE(collector_->Start("ok"));
    // The client keeps its store open until the process ends.
    db_ = new telemetry_rig::TempDir(telemetry_rig::TempDir::Holder::kThisProcess);
    vireon::VireonConfig config;
    config.app_key = key_ = "QLRQ" + std::to_string(::GetCurrentProcessId());
    config.db_path = db_->utf8();
    VireonClient::InitSDK(config);
    WatchWebRequests();
  }
  static void TearDownTestSuite() {
    net::SetRequestObserver({});
    delete collector_;
    delete db_;
  }

  void SetUp() override {
    ASSERT_TRUE(collector_->running());
    dir_ = fs::temp_directory_path() / ("request_events_test_" + std::to_string(::GetCurrentProcessId()));
    fs::create_directories(dir_);
    seen_ = collector_->Events().size();
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  std::vector<json> Next(size_t count) {
    return telemetry_rig::NextEventsOf(*collector_, key_, seen_, count, std::chrono::seconds(30));
  }

  fs::path dir_;
  size_t seen_ = 0;
  static inline telemetry_rig::CollectorRig* collector_ = nullptr;
  static inline telemetry_rig::TempDir* db_ = nullptr;
  static inline std::string key_;
};

// A succeeding request carries the four success keys; a failing one (status
// above 399 or a transport error) the nine, with the codes, the bodies and
// the answer's header. A download whose file cannot be made asks nothing of
// the server and reports nothing.
TEST_F(RequestEventsTest, EachRequestReportsItsOutcome) {
  const fs::path upload = dir_ / "package.7z";
  std::ofstream(upload, std::ios::binary) << NoiseText(200000);
  const base::ScopedKernelHandle upload_file(::CreateFileW(upload.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(upload_file.IsValid());
  struct Case {
    const char* what;
    std::string url;
    std::function<net::HttpResult(const std::string& url)> request;
    bool reported;
    const char* result;  // "0" or "-1"
    const char* method;
    std::string body;    // what "cgi_request_body" holds on failure
    const char* http_code;
    const char* error_code;  // nullptr: any code but 0
  };
  const std::string target = (dir_ / "target.bin").string();
  const std::wstring wide_target = (dir_ / "target.bin").wstring();
  const std::wstring no_folder = (dir_ / "no-such-folder" / "target.bin").wstring();
  const Case cases[] = {
      {"curl post", WebApi(""), [](const std::string& u) { return net::CurlPostSigned(u, "{\"a\":1}"); }, true,
       "0", "Post", "", "", "0"},
      {"winhttp post", WebApi(""), [](const std::string& u) { return net::WinHttpPostSigned(u, "{\"a\":1}"); },
       true, "0", "Post", "", "", "0"},
      {"curl post 500", WebApi("server_error"),
       [](const std::string& u) { return net::CurlPostSigned(u, "{\"b\":2}"); }, true, "-1", "Post", "{\"b\":2}",
       "503", "0"},
      {"winhttp post 500", WebApi("server_error"),
       [](const std::string& u) { return net::WinHttpPostSigned(u, "{\"b\":2}"); }, true, "-1", "Post",
       "{\"b\":2}", "503", "0"},
      {"curl download into no folder", Nginx("tiny.bin?no-folder"),
       [&](const std::string& u) { return net::CurlDownload(u, no_folder, net::kMaxAnswerBytes); }, false, "", "", "", "", ""},
      {"curl download", Nginx("tiny.bin"), [&](const std::string& u) { return net::CurlDownload(u, wide_target, net::kMaxAnswerBytes); },
       true, "0", "Download", "", "", "0"},
      {"winhttp download", Nginx("tiny.bin"),
       [&](const std::string& u) { return net::WinHttpDownload(u, wide_target, net::kMaxAnswerBytes); }, true, "0", "Download", "", "",
       "0"},
      {"curl download 404", Nginx("missing.bin"),
       [&](const std::string& u) { return net::CurlDownload(u, wide_target, net::kMaxAnswerBytes); }, true, "-1", "Download", "null",
       "404", "0"},
      {"winhttp download, empty url", "", [&](const std::string& u) { return net::WinHttpDownload(u, wide_target, net::kMaxAnswerBytes); },
       true, "-1", "Download", "null", "404", "3"},
      // Nothing listens on port 1: a transport error, and the event still
      // fits its frame although the package is far larger than one.
      {"upload, refused", "http://127.0.0.1:1/upload/callback_log?remote_path=x",
       [&](const std::string& u) { return net::CurlUploadMultipart(u, upload_file.Get(), net::kMaxAnswerBytes); }, true, "-1", "Post",
       NoiseText(200000).substr(0, kRequestEventTextBytes), "0", nullptr},
  };
  std::vector<const Case*> reported;
  std::vector<net::HttpResult> results;
  for (const Case& c : cases) {
    const net::HttpResult result = c.request(c.url);
    if (!c.reported) continue;
    reported.push_back(&c);
    results.push_back(result);
  }

  const std::vector<json> events = Next(reported.size());
  ASSERT_EQ(events.size(), reported.size());
  for (size_t i = 0; i < reported.size(); ++i) {
    const Case& c = *reported[i];
    SCOPED_TRACE(c.what);
    const json& event = events[i];
    EXPECT_EQ(event.value("event_code", ""), "cgi_monitor");
    const json& params = event["params"];
    auto param = [&](const char* key) { return params.value(key, std::string("<absent>")); };
    size_t request_keys = 0;
    for (const auto& [key, value] : params.items()) request_keys += key.rfind("cgi_request_", 0) == 0 ? 1 : 0;
    EXPECT_EQ(param("cgi_request_url"), vireon::EscapeParamValue(c.url));
    EXPECT_EQ(param("cgi_request_method"), c.method);
    EXPECT_EQ(param("cgi_request_result"), c.result);
    const std::string consumed = param("cgi_request_comsume");
    EXPECT_TRUE(!consumed.empty() && consumed.find_first_not_of("0123456789") == std::string::npos) << consumed;
    if (std::string(c.result) == "0") {
      EXPECT_EQ(request_keys, 4u) << params.dump();
      continue;
    }
    EXPECT_EQ(request_keys, 9u) << params.dump();
    EXPECT_EQ(param("cgi_request_body"), vireon::EscapeParamValue(c.body));
    EXPECT_EQ(param("cgi_request_http_code"), c.http_code);
    if (c.error_code != nullptr) {
      EXPECT_EQ(param("cgi_request_error_code"), c.error_code);
    } else {
      EXPECT_NE(param("cgi_request_error_code"), "0");
    }
    EXPECT_EQ(param("cgi_request_error_code"), std::to_string(results[i].error_code));
    EXPECT_EQ(param("cgi_request_response_body"), vireon::EscapeParamValue(results[i].body));
    EXPECT_EQ(param("cgi_request_response_header"), vireon::EscapeParamValue(results[i].header));
  }
}

}  // namespace
