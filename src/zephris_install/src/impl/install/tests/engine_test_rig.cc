#include "src/zephris_install/src/impl/install/tests/engine_test_rig.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>
#include <system_error>

#include "base/config_table.h"
#include "base/registry.h"
#include "base/scoped_handle.h"
#include "base/string_util.h"
#include "base/text_conversion.h"
#include "net/web_api_endpoint.h"
#include "net/web_request.h"
#include "testing/process/scoped_environment.h"
#include "testing/process/start_process.h"
#include "testing/web_api/component_record.h"

namespace engine_testing {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string EnvUtf8(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

void RigPost(const std::string& path_and_query, const std::string& body) {
  const net::HttpResult r = net::CurlPost(net::WebApiTestOrigin() + path_and_query, nullptr, body);
  EXPECT_EQ(r.http_code, 200) << path_and_query << " " << r.body;
  EXPECT_EQ(r.error_code, 0) << path_and_query;
}

// The rules QL_ENGINE_RULES gives the probe (engine_probe_main.cc).
std::wstring RulesFor(Timings timings, std::optional<uint64_t> unlisted_archive_cap) {
  json rules = json::object();
  if (timings == Timings::kShort) {
    rules = {{"attempt_pause_ms", 50}, {"stall_readings_per_shake", 2}, {"stall_guard_s", 3}};
  }
  if (unlisted_archive_cap) rules["unlisted_archive_cap"] = *unlisted_archive_cap;
  return rules.empty() ? std::wstring() : base::Utf8ToWide(rules.dump());
}

// The product's folder under the roaming application data, where the engine
// keeps its cached component lists.
fs::path AppDataFolder(const std::wstring& product) {
  wchar_t folder[MAX_PATH] = {};
  if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder))) return {};
  return fs::path(folder) / L"Orvalis" / product;
}

// Where a run of the product writes the 7-Zip library.
fs::path ArchiveEngineFolder(const std::wstring& product) {
  wchar_t folder[MAX_PATH] = {};
  if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, folder))) return {};
  return fs::path(folder) / L"Orvalis" / L"ArchiveEngine" / product;
}

}  // namespace

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

size_t CountOf(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

std::wstring OwnerAndList(const fs::path& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return {};
  }
  const base::ScopedLocalMemory owned(descriptor);
  wchar_t* text = nullptr;
  if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr)) {
    return {};
  }
  const base::ScopedLocalMemory owned_text(text);
  return text;
}

std::string Identity(const fs::path& path) {
  const base::ScopedKernelHandle file(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return {};
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.Get(), &info)) return {};
  return std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(info.nFileIndexHigh) + ":" +
         std::to_string(info.nFileIndexLow);
}

std::vector<std::wstring> Entries(const fs::path& folder) {
  std::vector<std::wstring> names;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    names.push_back(entry.path().filename().wstring());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<int> Outcome::StatusCodes() const {
  std::vector<int> codes;
  if (out.is_object()) {
    for (const json& status : out["statuses"]) codes.push_back(status["code"].get<int>());
  }
  return codes;
}

void EngineTest::SetUp() {
  // A product of this case's own: a run of the program holds several cases,
  // and what one leaves (a probe that outlived its wait, a late host link)
  // must not land in the next one's folders and keys.
  static int cases_in_this_process = 0;
  const DWORD pid = ::GetCurrentProcessId();
  product_ = L"QlTestEngine" + std::to_wstring(pid) + L"c" + std::to_wstring(++cases_in_this_process);
  dir_ = fs::temp_directory_path() / product_;
  fs::remove_all(dir_);
  fs::create_directories(ComponentDir());
  // Wine hands out process ids again, and with them this product's name: a
  // list cached by an earlier run of that name must not stand in for this
  // case's answer.
  const fs::path app_data = AppDataFolder(product_);
  ASSERT_FALSE(app_data.empty());
  fs::remove_all(app_data);
  ASSERT_TRUE(claim_.claimed()) << "no free channel";
  channel_ = claim_.channel();
  // Wine hands a later case the same process id: the fault server counts a
  // key's requests for as long as it runs.
  nonce_ = std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  match_ = "\"supply_channel\":" + std::to_string(channel_) + "}";
  ASSERT_TRUE(base::WriteRegQword(HKEY_CURRENT_USER, ProductKey(), L"api_debug_mode", 1));
}

void EngineTest::TearDown() {
  if (web_api_told_) {
    AnswerRaw("");
    SetMode("none");
  }
  base::DeleteRegTree(HKEY_LOCAL_MACHINE, ProductKey());
  base::DeleteRegTree(HKEY_CURRENT_USER, ProductKey());
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
  fs::remove_all(AppDataFolder(product_), ignored);
  const fs::path engine = ArchiveEngineFolder(product_);
  if (!engine.empty()) fs::remove_all(engine, ignored);
}

std::string EngineTest::Marker() const { return "engine" + std::to_string(::GetCurrentProcessId()) + "-" + nonce_; }

fs::path EngineTest::RigArchive(const std::string& archive) const {
  return fs::path(base::Utf8ToWide(EnvUtf8("QL_HTTP_RIG_WWW"))) / (archive + ".7z");
}

std::string EngineTest::NginxUrl(const std::string& archive) const {
  return EnvUtf8("QL_HTTP_NGINX_URL") + "/files/" + archive + ".7z";
}

std::string EngineTest::FaultUrl(const std::string& archive, const std::string& query) const {
  return EnvUtf8("QL_HTTP_FAULT_URL") + "/files/" + archive + ".7z?key=" + Marker() + (query.empty() ? "" : "&") +
         query;
}

std::string EngineTest::RateUrl(const std::string& archive, const std::string& rate) const {
  return EnvUtf8("QL_HTTP_NGINX_URL") + "/rate/" + archive + ".7z?rate=" + rate;
}

json EngineTest::Component(const std::string& name, int type, const std::string& archive,
                           const std::optional<std::string>& url) const {
  return web_api_rig::ComponentRecord(name, type, RigArchive(archive), url.value_or(NginxUrl(archive)),
                                      "2.0.0." + std::to_string(type));
}

void EngineTest::AnswerComponents(const json& components, const std::string& version,
                                  const std::optional<std::string>& exp_id) {
  json data{{"version", version}, {"components", components}};
  if (exp_id) data["exp_id"] = *exp_id;
  AnswerRaw(json{{"code", 0}, {"msg", "SUCCESS"}, {"data", std::move(data)}}.dump());
}

void EngineTest::AnswerRaw(const std::string& answer) {
  web_api_told_ = true;
  RigPost("/_rig/answer?match=" + base::UrlEncode(match_), answer);
}

void EngineTest::SetMode(const std::string& mode) {
  web_api_told_ = true;
  RigPost("/_rig/mode?mode=" + mode + "&match=" + base::UrlEncode(match_), "");
}

void EngineTest::PlantCachedList(const json& components, const std::string& version,
                                 const std::optional<std::string>& exp_id) {
  config_table::ConfigTable table((AppDataFolder(product_) / L"db" / L"OTable.db").wstring(), std::string());
  json list{{"version", version}, {"components", components}};
  if (exp_id) list["exp_id"] = *exp_id;
  ASSERT_TRUE(table.Set({"oem.channel.client_update_info." + std::to_string(channel_), list.dump(), 0, std::string()}));
}

std::string EngineTest::FaultStats(const std::string& key) const {
  const fs::path file = dir_ / "stats.txt";
  const net::HttpResult r = net::CurlDownload(EnvUtf8("QL_HTTP_FAULT_URL") + "/stats?key=" + key, file.wstring(), net::kMaxAnswerBytes);
  EXPECT_EQ(r.http_code, 200);
  return ReadFile(file);
}

Outcome EngineTest::Run(const std::wstring& options, const std::wstring& act, Timings timings,
                        std::optional<uint64_t> unlisted_archive_cap) {
  wchar_t self[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  const fs::path probe = fs::path(std::wstring(self, length)).parent_path() / QL_ENGINE_PROBE;
  const fs::path out = dir_ / "outcome.json";
  fs::remove(out);
  const fs::path log = dir_ / "Orvalis" / "Quillorane" / "engine.log";
  fs::remove(log);
  testing_process::ScopedEnvironment environment;
  environment.Set(L"QL_TEST_PRODUCT", product_);
  environment.Set(L"QL_TEST_LOG", L"engine");
  environment.Set(L"QL_ENGINE_ROOT", dir_.wstring());
  environment.Set(L"QL_ENGINE_OUT", out.wstring());
  environment.Set(L"QL_ENGINE_ACT", act);
  environment.Set(L"QL_ENGINE_RULES", RulesFor(timings, unlisted_archive_cap));
  environment.Set(L"TMP", dir_.wstring());
  environment.Set(L"TEMP", dir_.wstring());

  std::wstring command_line =
      L"\"" + probe.wstring() + L"\" --force-channel " + std::to_wstring(channel_) + L" " + options;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  Outcome outcome;
  const auto started = std::chrono::steady_clock::now();
  if (!testing_process::CreateChild(probe.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                    dir_.c_str(), &startup, &process)) {
    ADD_FAILURE() << "cannot start the engine probe: " << ::GetLastError();
    return outcome;
  }
  base::ScopedKernelHandle process_handle(process.hProcess);
  base::ScopedKernelHandle thread_handle(process.hThread);
  if (::WaitForSingleObject(process.hProcess, 280000) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "the engine probe did not end in 280 s: ended now";
    ::TerminateProcess(process.hProcess, 0xFFFF);
    ::WaitForSingleObject(process.hProcess, 10000);
  }
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  DWORD exit_code = 0xFFFF;
  ::GetExitCodeProcess(process.hProcess, &exit_code);
  outcome.exit_code = static_cast<int>(exit_code);
  outcome.log = ReadFile(log);
  const std::string text = ReadFile(out);
  outcome.out = json::parse(text, nullptr, false);
  EXPECT_TRUE(outcome.out.is_object()) << "no outcome written; log:\n" << outcome.log;
  return outcome;
}

}  // namespace engine_testing
