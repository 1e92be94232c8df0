// Self update against the web API stand-in over HTTPS: the downloader-policy
// answers in their shapes and failures, the download of the newer installer
// into the protected folder, and its start with the one option that keeps it
// from updating itself. Each case marks its requests with a report text of
// its own, so the answers it scripts reach no other test.
//
// This test program stands for the running installer and is signed by the
// build with the test CA's code-signing certificate; the newer installer is
// a copy of record_args signed the same way, by a foreign signer, or not.
#include "src/zephris_install/src/tool/self_update.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include <gtest/gtest.h>

#include "base/folder.h"
#include "base/path_manager.h"
#include "base/registry.h"
#include "base/retry_until.h"
#include "base/string_util.h"
#include "base/tests/access_lists.h"
#include "base/text_conversion.h"
#include "net/web_api_endpoint.h"
#include "net/web_request.h"
#include "src/zephris_install/src/global_config/global_config.h"
#include "src/zephris_install/src/tool/tests/log_capture.h"
#include "testing/http/loopback_server.h"
#include "testing/ipc/child_process.h"

namespace {

using install_testing::LogCapture;
using nlohmann::json;
namespace fs = std::filesystem;

json RigPost(const std::string& path_and_query, const std::string& body) {
  // Raw bytes, not a form: the service limits form bodies to a few kB.
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/octet-stream");
  const net::HttpResult r = net::CurlPost(net::WebApiTestOrigin() + path_and_query, headers, body);
  curl_slist_free_all(headers);
  EXPECT_EQ(r.http_code, 200) << path_and_query << " " << r.body;
  return json::parse(r.body, nullptr, false);
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Policy(int need_update, const std::string& url) {
  return json{{"code", 0},
              {"msg", "SUCCESS"},
              {"data", {{"need_update", need_update}, {"policy_id", 0}, {"supply_id", 0}, {"download_url", url}}}}
      .dump();
}

std::string SignedProgram() { return ReadFile(ipc_testing::ToWindowsPath(QL_SIGNED_RECORD_ARGS_EXE)); }

// Files of the update folder that look like a newer installer, whole or not.
std::vector<std::wstring> InstallerFiles() {
  std::vector<std::wstring> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(PrepareSelfUpdateDir().path(), ec)) {
    const std::wstring name = entry.path().filename().wstring();
    if (name.rfind(L"zephris_installer_", 0) == 0) names.push_back(name);
  }
  return names;
}

// Deletes a newer installer that may have been started: a running program's
// file cannot be deleted, and the program writes its record before it ends,
// which on a loaded machine can be seconds later. True once the file is gone;
// false when it still could not be deleted after about 30 s.
bool DeleteOnceEnded(const std::wstring& path) {
  return base::RetryUntil(
      [&] { return ::DeleteFileW(path.c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND; }, 300, 100);
}

class SelfUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& paths = base::PathManager::GetInstance();
    paths.Init(L"QuilloraneSelfUpdateTest");
    ASSERT_TRUE(base::WriteRegQword(HKEY_CURRENT_USER, paths.GetRegistryKey(base::ComponentKind::kProduct),
                                    L"api_debug_mode", 1));
    marker_ = "self-update-" + std::to_string(GetCurrentProcessId()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
    GlobalConfig::Instance().report_json = marker_;
    for (const std::wstring& name : InstallerFiles()) {
      ASSERT_TRUE(DeleteOnceEnded(PrepareSelfUpdateDir().path() + L"\\" + name))
          << "an earlier update is still running";
    }
  }
  void TearDown() override {
    Answer("");
    RigPost("/_rig/mode?mode=none&match=" + base::UrlEncode(marker_), "");
  }

  void Answer(const std::string& answer) { RigPost("/_rig/answer?match=" + base::UrlEncode(marker_), answer); }
  void Mode(const std::string& mode) { RigPost("/_rig/mode?mode=" + mode + "&match=" + base::UrlEncode(marker_), ""); }
  std::string KeepFile(const std::string& bytes) {
    const std::string name = marker_ + ".exe";
    RigPost("/_rig/file?name=" + base::UrlEncode(name), bytes);
    return name;
  }
  static std::string FileUrl(const std::string& path_and_query) { return net::WebApiTestOrigin() + path_and_query; }

  std::string marker_;
};

// The request names the running installer and carries the record's text.
TEST_F(SelfUpdateTest, RequestCarriesEnvironmentReportAndVersion) {
  GlobalConfig::Instance().version = "3.2.1.0";
  const json body = json::parse(BuildSelfUpdateRequest());
  EXPECT_EQ(body.size(), 3u);
  EXPECT_EQ(body["env_info"].size(), 28u);
  EXPECT_EQ(body["report_data"], marker_);
  EXPECT_EQ(body["version"], "3.2.1.0");
  GlobalConfig::Instance().version.reset();
  EXPECT_EQ(json::parse(BuildSelfUpdateRequest())["version"], "1.0.0.0");
}

// A record text that is not UTF-8 cannot be sent: no update, and start-up
// goes on.
TEST_F(SelfUpdateTest, RequestThatCannotBeWrittenMeansNoUpdate) {
  GlobalConfig::Instance().report_json = "report \xff";
  EXPECT_THROW(BuildSelfUpdateRequest(), nlohmann::json::type_error);
  LogCapture log("self_update_not_utf8");
  EXPECT_FALSE(IsNeedSelfUpdate());
  EXPECT_EQ(log.Count("request not serialisable, message: [json.exception.type_error.316]"), 1u) << log.Text();
  GlobalConfig::Instance().report_json = marker_;
}

TEST(SelfUpdatePolicyJson, ReadsNumbersOfAnyKindAndRequiresEveryKey) {
  struct Case {
    const char* text;
    int32_t need_update;
    int json_error;  // 0: read
  };
  const Case cases[] = {
      {R"({"need_update":1,"policy_id":2,"supply_id":3,"download_url":"u"})", 1, 0},
      {R"({"need_update":1.9,"policy_id":2,"supply_id":3,"download_url":"u"})", 1, 0},
      {R"({"need_update":true,"policy_id":false,"supply_id":3,"download_url":"u"})", 1, 0},
      {R"({"need_update":1,"supply_id":3,"download_url":"u"})", 0, 403},
      {R"({"need_update":"1","policy_id":2,"supply_id":3,"download_url":"u"})", 0, 302},
      {R"({"need_update":1,"policy_id":2,"supply_id":3,"download_url":7})", 0, 302},
  };
  for (const Case& c : cases) {
    SelfUpdatePolicy policy;
    try {
      SelfUpdatePolicyFromJson(json::parse(c.text), policy);
      EXPECT_EQ(c.json_error, 0) << c.text;
      EXPECT_EQ(policy.need_update, c.need_update) << c.text;
      EXPECT_EQ(policy.download_url, "u") << c.text;
    } catch (const json::exception& e) {
      EXPECT_EQ(e.id, c.json_error) << c.text << " " << e.what();
    }
  }
}

// The answers of the downloader policy, each as the stand-in sends it.
TEST_F(SelfUpdateTest, PolicyAnswers) {
  struct Case {
    const char* what;
    std::string answer;  // scripted answer, or empty for `mode`
    const char* mode;
    bool need;
    std::string url_kept;  // "-": none kept
    const char* log;       // the one line expected, or null for none
  };
  const std::string url = "https://downloads.quillorane.test/newer.exe";
  const Case cases[] = {
      {"need_update 1", Policy(1, url), "none", true, url, nullptr},
      {"need_update 2", Policy(2, url), "none", false, url, nullptr},
      {"msg lower case", R"({"code":0,"msg":"success","data":{"need_update":1,"policy_id":0,"supply_id":0,"download_url":"x"}})",
       "none", false, "-", nullptr},
      {"missing policy_id", R"({"code":0,"msg":"SUCCESS","data":{"need_update":1,"supply_id":0,"download_url":"x"}})",
       "none", false, "-", "json parse fail, message: [json.exception.out_of_range.403]"},
      {"missing msg", R"({"code":0,"data":{"need_update":1,"policy_id":0,"supply_id":0,"download_url":"x"}})", "none",
       false, "-", "json parse fail, message: [json.exception.type_error.302]"},
      {"not json", "", "not_json", false, "-", "json parse fail, message: [json.exception.parse_error"},
      // Copying a value this deep would overflow the stack of start-up.
      {"nested 50,000 levels deep",
       R"({"code":0,"msg":"SUCCESS","data":)" + std::string(50000, '[') + std::string(50000, ']') + "}", "none", false,
       "-", "json parse fail, message: [json.exception.parse_error"},
      {"server error", "", "server_error", false, "-", "http request fail, error_code: 0, http_code: 503"},
      {"redirect", "", "redirect", false, "-", "http request fail, error_code: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // First an answer that keeps a URL no case names, so that what each
    // case keeps shows.
    Answer(Policy(2, "-"));
    Mode("none");
    ASSERT_FALSE(IsNeedSelfUpdate());
    ASSERT_EQ(SelfUpdateUrl(), "-");
    Answer(c.answer);
    Mode(c.mode);
    LogCapture log("self_update_policy");
    EXPECT_EQ(IsNeedSelfUpdate(), c.need);
    EXPECT_EQ(SelfUpdateUrl(), c.url_kept);
    if (c.log) {
      EXPECT_EQ(log.Count(c.log), 1u) << log.Text();
    } else {
      EXPECT_EQ(log.Text().find(" fail"), std::string::npos) << log.Text();
    }
  }
}

// A failed libcurl request is asked once more over WinHTTP, whose answer
// then counts; there is no third attempt.
TEST_F(SelfUpdateTest, WinHttpAnswerCountsAfterAFailedCurlRequest) {
  const std::string url = "https://downloads.quillorane.test/fallback.exe";
  Answer(Policy(1, url));
  Mode("server_error_once");
  EXPECT_TRUE(IsNeedSelfUpdate());
  EXPECT_EQ(SelfUpdateUrl(), url);
  EXPECT_EQ(RigPost("/_rig/requests?path=/v3/tuvo_get_downloader_policy&match=" + base::UrlEncode(marker_), "")["count"],
            2);

  // Both fail: two requests, one line.
  Mode("server_error");
  LogCapture log("self_update_fallback");
  EXPECT_FALSE(IsNeedSelfUpdate());
  EXPECT_EQ(log.Count("http request fail, error_code: 0, http_code: 503"), 1u) << log.Text();
  EXPECT_EQ(RigPost("/_rig/requests?path=/v3/tuvo_get_downloader_policy&match=" + base::UrlEncode(marker_), "")["count"],
            4);
}

// The folder's access list lets only administrators and the system write,
// and keeps nothing of its parent. Wine keeps no access list on files (every
// folder reads back with its default one), so the list is checked as the
// installer applies it, and the folder for where it lies.
TEST_F(SelfUpdateTest, FolderIsWritableOnlyByAdministrators) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(base::kAdminOnlyFolderSddl, SDDL_REVISION_1,
                                                                   &descriptor, nullptr));
  std::unique_ptr<void, decltype(&LocalFree)> owned(descriptor, &LocalFree);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
  EXPECT_TRUE(control & SE_DACL_PROTECTED);
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  PSID owner = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
  ASSERT_TRUE(present && dacl != nullptr);
  ASSERT_TRUE(GetSecurityDescriptorOwner(descriptor, &owner, &defaulted));
  EXPECT_TRUE(IsWellKnownSid(owner, WinBuiltinAdministratorsSid));
  int writers = 0;
  int readers = 0;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, &ace));
    ASSERT_EQ(static_cast<ACE_HEADER*>(ace)->AceType, ACCESS_ALLOWED_ACE_TYPE);
    const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    const DWORD write = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES | FILE_DELETE_CHILD |
                        WRITE_DAC | WRITE_OWNER | DELETE | GENERIC_WRITE | GENERIC_ALL;
    if (allowed->Mask & write) {
      ++writers;
      EXPECT_TRUE(IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid)) << i;
    } else {
      ++readers;
      EXPECT_TRUE(IsWellKnownSid(sid, WinBuiltinUsersSid)) << i;
    }
  }
  EXPECT_EQ(writers, 2);
  EXPECT_EQ(readers, 1);

  // Under the program files folder, not the user's temporary folder; made
  // again when it is gone.
  wchar_t program_files[MAX_PATH] = {};
  ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, program_files)));
  const std::wstring dir = PrepareSelfUpdateDir().path();
  EXPECT_EQ(dir, std::wstring(program_files) + L"\\Orvalis\\InstallerUpdate");
  for (const std::wstring& name : InstallerFiles()) DeleteFileW((dir + L"\\" + name).c_str());
  fs::remove_all(dir);
  EXPECT_EQ(PrepareSelfUpdateDir().path(), dir);
  EXPECT_TRUE(fs::is_directory(dir));
}

// The update folder is admin-only, but only as long as the maker's folder
// above it lets nobody else rename it away: one that others could change is
// not used (one log line), and the folder is used again once it is the
// administrators' alone.
TEST_F(SelfUpdateTest, FolderUnderAFolderOthersCouldChangeIsNotUsed) {
  const std::wstring dir = PrepareSelfUpdateDir().path();
  ASSERT_FALSE(dir.empty());
  const std::wstring maker = fs::path(dir).parent_path().wstring();
  struct Restore {
    std::wstring folder;
    ~Restore() { (void)base::testing::OpenUp(folder, base::testing::kReadableSddl); }
  } restore{maker};
  ASSERT_TRUE(base::testing::OpenUp(maker));
  {
    LogCapture log("self_update_untrusted_parent");
    EXPECT_EQ(PrepareSelfUpdateDir().path(), L"");
    EXPECT_EQ(log.Count("self update folder " + base::WideToUtf8(dir) + " not used, " + base::WideToUtf8(maker) +
                        " would not keep it: its list grants S-1-1-0"),
              1u)
        << log.Text();
  }
  ASSERT_TRUE(base::testing::OpenUp(maker, base::testing::kReadableSddl));
  EXPECT_EQ(PrepareSelfUpdateDir().path(), dir);
}

// The newer installer arrives whole (through a redirect) under its final
// name, and is started with only the option that stops a second update.
TEST_F(SelfUpdateTest, DownloadsThroughRedirectAndStartsWithOnlyTheOption) {
  const std::string program = SignedProgram();
  ASSERT_GT(program.size(), 1000u);
  const std::string name = KeepFile(program);
  Answer(Policy(1, FileUrl("/_rig/redirect?to=/_rig/file/" + base::UrlEncode(name))));
  ASSERT_TRUE(IsNeedSelfUpdate());
  ASSERT_TRUE(Update());
  const std::wstring path = NewInstallerPath();
  EXPECT_EQ(fs::path(path).parent_path().wstring(), PrepareSelfUpdateDir().path());
  EXPECT_EQ(fs::path(path).filename().wstring().rfind(L"zephris_installer_", 0), 0u);
  EXPECT_TRUE(ReadFile(path) == program) << "the file differs from what the service sent";
  EXPECT_EQ(InstallerFiles(), std::vector<std::wstring>{fs::path(path).filename().wstring()});

  const fs::path record = fs::temp_directory_path() / (marker_ + ".args");
  fs::remove(record);
  ASSERT_TRUE(SetEnvironmentVariableW(L"QL_RECORD_ARGS", record.wstring().c_str()));
  {
    // A start refused or failed says why only in the product log.
    LogCapture log("self_update_start");
    ASSERT_TRUE(StartNewInstaller()) << log.Text();
  }
  const std::string line = install_testing::WaitForFile(record.wstring(), 20000);
  SetEnvironmentVariableW(L"QL_RECORD_ARGS", nullptr);
  EXPECT_EQ(install_testing::ArgumentsOf(line), "--disable-self-update \"1\"") << line;
  fs::remove(record);
  EXPECT_TRUE(DeleteOnceEnded(path)) << "the started installer did not end";
}

// The update folder stays held from the download until the newer installer
// has started: nobody can rename it away in between and put a folder of
// theirs, with a program of their choosing under the checked name, in its
// place.
TEST_F(SelfUpdateTest, TheFolderStaysInPlaceFromTheDownloadToTheStart) {
  Answer(Policy(1, FileUrl("/_rig/file/" + base::UrlEncode(KeepFile(SignedProgram())))));
  ASSERT_TRUE(IsNeedSelfUpdate());
  ASSERT_TRUE(Update());
  const std::wstring path = NewInstallerPath();
  const std::wstring dir = fs::path(path).parent_path().wstring();
  const std::wstring aside = dir + L".aside";
  const bool moved = ::MoveFileExW(dir.c_str(), aside.c_str(), 0);
  EXPECT_FALSE(moved) << "the update folder was renamed away before the start";
  if (moved) ASSERT_TRUE(::MoveFileExW(aside.c_str(), dir.c_str(), 0));

  const fs::path record = fs::temp_directory_path() / (marker_ + ".held.args");
  fs::remove(record);
  ASSERT_TRUE(SetEnvironmentVariableW(L"QL_RECORD_ARGS", record.wstring().c_str()));
  {
    LogCapture log("self_update_held");
    EXPECT_TRUE(StartNewInstaller()) << log.Text();
  }
  EXPECT_FALSE(install_testing::WaitForFile(record.wstring(), 20000).empty()) << "the installer did not start";
  SetEnvironmentVariableW(L"QL_RECORD_ARGS", nullptr);
  fs::remove(record);
  EXPECT_TRUE(DeleteOnceEnded(path)) << "the started installer did not end";
}

// What is started is checked when it starts: a file changed between the
// update and the start (an unsigned program put under the checked name) is
// not started.
TEST_F(SelfUpdateTest, AnInstallerChangedAfterItsCheckIsNotStarted) {
  Answer(Policy(1, FileUrl("/_rig/file/" + base::UrlEncode(KeepFile(SignedProgram())))));
  ASSERT_TRUE(IsNeedSelfUpdate());
  ASSERT_TRUE(Update());
  const std::wstring path = NewInstallerPath();
  const fs::path record = fs::temp_directory_path() / (marker_ + ".changed.args");
  fs::remove(record);
  {
    std::ofstream swapped(fs::path(path), std::ios::binary | std::ios::trunc);
    swapped << ReadFile(ipc_testing::ToWindowsPath(QL_RECORD_ARGS_EXE));
    ASSERT_TRUE(swapped.flush());
  }
  ASSERT_TRUE(SetEnvironmentVariableW(L"QL_RECORD_ARGS", record.wstring().c_str()));
  LogCapture log("self_update_changed");
  EXPECT_FALSE(StartNewInstaller());
  SetEnvironmentVariableW(L"QL_RECORD_ARGS", nullptr);
  EXPECT_EQ(log.Count("refused"), 1u) << log.Text();
  // The unsigned program would have left its arguments within moments.
  EXPECT_TRUE(install_testing::WaitForFile(record.wstring(), 3000).empty()) << "the changed file was started";
  fs::remove(record);
  EXPECT_TRUE(DeleteOnceEnded(path));
}

// A download that does not end in a whole 2xx answer leaves nothing behind
// that could be started.
TEST_F(SelfUpdateTest, FailedDownloadsLeaveNothingToStart) {
  const std::string program = SignedProgram();
  const std::string name = KeepFile(program);
  const std::string file = "/_rig/file/" + base::UrlEncode(name);
  struct Case {
    std::string path;
    const char* log;
  };
  const Case cases[] = {
      {file + "?status=503", "http download fail, error_code: 0, http_code: 503"},
      {"/_rig/redirect?to=" + base::UrlEncode(file + "?status=500"), "http download fail, error_code: 0, http_code: 500"},
      {"/_rig/file/" + base::UrlEncode(marker_) + ".missing", "http download fail, error_code: 0, http_code: 404"},
      {file + "?truncate=1", "http download fail, error_code: "},
      {"/_rig/redirect?to=" + base::UrlEncode("file:///C:/windows/notepad.exe"), "http download fail, error_code: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Answer(Policy(1, FileUrl(c.path)));
    ASSERT_TRUE(IsNeedSelfUpdate());
    LogCapture log("self_update_download");
    EXPECT_FALSE(Update());
    EXPECT_EQ(log.Count(c.log), 1u) << log.Text();
    EXPECT_TRUE(NewInstallerPath().empty());
    EXPECT_TRUE(InstallerFiles().empty());
    EXPECT_FALSE(StartNewInstaller());
  }
}

// The answer names no size, so the download is capped: a server that
// announces more than the cap is refused on its head, and one that sends more
// with no length is cut at the cap, over both stacks, with nothing kept.
TEST_F(SelfUpdateTest, ADownloadOverTheCapIsRefused) {
  const std::string name = KeepFile(SignedProgram());
  const std::string file = "/_rig/file/" + base::UrlEncode(name);
  const std::string over = std::to_string(kMaxNewInstallerBytes + (uint64_t{1} << 20));
  for (const std::string& query : {"?announce=" + over, "?endless=" + over}) {
    SCOPED_TRACE(query);
    Answer(Policy(1, FileUrl(file + query)));
    ASSERT_TRUE(IsNeedSelfUpdate());
    LogCapture log("self_update_download");
    EXPECT_FALSE(Update());
    EXPECT_EQ(log.Count("refused: the answer is over its cap of " + std::to_string(kMaxNewInstallerBytes)), 1u)
        << log.Text();
    EXPECT_EQ(log.Count("http download fail, error_code: " + std::to_string(net::WinHttpClient::kErrorAnswerTooLarge)),
              1u)
        << log.Text();
    EXPECT_EQ(log.Count("new installer refused"), 0u) << log.Text();
    EXPECT_TRUE(NewInstallerPath().empty());
    EXPECT_TRUE(InstallerFiles().empty());
  }
}

// Only an https:// URL is downloaded, whatever the case of its scheme; any
// other is refused before a single request, even when what it names would
// pass the signature check.
TEST_F(SelfUpdateTest, OnlyHttpsUrlsAreDownloaded) {
  const std::string program = SignedProgram();
  http_rig::LoopbackServer plain(program, "application/octet-stream");
  const std::string name = KeepFile(program);
  std::string upper_https = FileUrl("/_rig/file/" + base::UrlEncode(name));
  ASSERT_EQ(upper_https.rfind("https://", 0), 0u);
  upper_https.replace(0, 5, "HtTpS");
  std::string local_file = base::WideToUtf8(ipc_testing::ToWindowsPath(QL_SIGNED_RECORD_ARGS_EXE));
  std::replace(local_file.begin(), local_file.end(), '\\', '/');
  struct Case {
    std::string url;
    bool downloaded;
  };
  const Case cases[] = {
      {plain.Url("/newer.exe", "http"), false},
      {plain.Url("/newer.exe", "HTTP"), false},
      {"file:///" + local_file, false},
      {upper_https, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Answer(Policy(1, c.url));
    ASSERT_TRUE(IsNeedSelfUpdate());
    LogCapture log("self_update_scheme");
    EXPECT_EQ(Update(), c.downloaded);
    EXPECT_EQ(log.Count("download url refused, not https"), c.downloaded ? 0u : 1u) << log.Text();
    EXPECT_EQ(NewInstallerPath().empty(), !c.downloaded);
    EXPECT_EQ(InstallerFiles().size(), c.downloaded ? 1u : 0u);
    if (c.downloaded) DeleteFileW(NewInstallerPath().c_str());
  }
  EXPECT_EQ(plain.Connections(), 0);
}

// What arrived is started only when its signature holds and its signer is
// this program's; anything else is deleted, logged once, and not started.
TEST_F(SelfUpdateTest, OnlyAnInstallerOfTheSameSignerIsStarted) {
  const std::string signed_program = SignedProgram();
  std::string tampered = signed_program;
  // A byte of the signed image itself (the signature sits at the end).
  tampered[tampered.size() / 2] ^= 0x5a;
  struct Case {
    const char* what;
    std::string bytes;
    const char* log;  // the refusal, or null when started
  };
  const Case cases[] = {
      {"same signer", signed_program, nullptr},
      {"unsigned", ReadFile(ipc_testing::ToWindowsPath(QL_RECORD_ARGS_EXE)),
       "new installer refused, signature: not signed, status: 0x800b0100"},
      {"foreign signer", ReadFile(ipc_testing::ToWindowsPath(QL_FOREIGN_RECORD_ARGS_EXE)),
       "new installer refused, signature: another signer, status: 0x0"},
      {"changed after signing", tampered, "new installer refused, signature: signature invalid, status: 0x80096010"},
  };
  const fs::path record = fs::temp_directory_path() / (marker_ + ".args");
  ASSERT_TRUE(SetEnvironmentVariableW(L"QL_RECORD_ARGS", record.wstring().c_str()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_GT(c.bytes.size(), 1000u);
    fs::remove(record);
    Answer(Policy(1, FileUrl("/_rig/file/" + base::UrlEncode(KeepFile(c.bytes)))));
    ASSERT_TRUE(IsNeedSelfUpdate());
    LogCapture log("self_update_signer");
    const bool started = c.log == nullptr;
    EXPECT_EQ(Update(), started);
    EXPECT_EQ(log.Count("new installer refused"), started ? 0u : 1u) << log.Text();
    if (c.log) {
      EXPECT_EQ(log.Count(c.log), 1u) << log.Text();
    }
    EXPECT_EQ(InstallerFiles().size(), started ? 1u : 0u);
    EXPECT_EQ(StartNewInstaller(), started);
    if (started) {
      EXPECT_FALSE(install_testing::WaitForFile(record.wstring(), 20000).empty());
      EXPECT_TRUE(DeleteOnceEnded(NewInstallerPath())) << "the started installer did not end";
    } else {
      EXPECT_TRUE(NewInstallerPath().empty());
    }
  }
  SetEnvironmentVariableW(L"QL_RECORD_ARGS", nullptr);
  fs::remove(record);
}

// A stale or forged answer may name an older installer of the same signer:
// only one newer than the running installer is started, whatever its
// signature. The signed program carries version 9.0.0.0; the running
// installer's version is set per case.
TEST_F(SelfUpdateTest, OnlyANewerInstallerIsStarted) {
  struct Case {
    const char* own_version;
    bool started;
  };
  const Case cases[] = {{"10.0.0.0", false}, {"9.0.0.0", false}, {"9.0.0.1", false}, {"8.9.65535.2", true}};
  const std::optional<std::string> own_before = GlobalConfig::Instance().version;
  const std::string name = KeepFile(SignedProgram());
  const fs::path record = fs::temp_directory_path() / (marker_ + ".args");
  ASSERT_TRUE(SetEnvironmentVariableW(L"QL_RECORD_ARGS", record.wstring().c_str()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.own_version);
    fs::remove(record);
    GlobalConfig::Instance().version = c.own_version;
    Answer(Policy(1, FileUrl("/_rig/file/" + base::UrlEncode(name))));
    ASSERT_TRUE(IsNeedSelfUpdate());
    LogCapture log("self_update_older");
    EXPECT_EQ(Update(), c.started);
    EXPECT_EQ(log.Count("new installer not started, not newer: 9.0.0.0"), c.started ? 0u : 1u) << log.Text();
    EXPECT_EQ(InstallerFiles().size(), c.started ? 1u : 0u);
    EXPECT_EQ(StartNewInstaller(), c.started);
    if (c.started) {
      EXPECT_FALSE(install_testing::WaitForFile(record.wstring(), 20000).empty());
      EXPECT_TRUE(DeleteOnceEnded(NewInstallerPath())) << "the started installer did not end";
    } else {
      EXPECT_TRUE(install_testing::WaitForFile(record.wstring(), 2000).empty()) << "an older installer was started";
    }
  }
  GlobalConfig::Instance().version = own_before;
  SetEnvironmentVariableW(L"QL_RECORD_ARGS", nullptr);
  fs::remove(record);
}

// The version is looked at again when the update starts: an installer that
// the running one no longer counts as older by then is not started.
TEST_F(SelfUpdateTest, TheVersionIsLookedAtAgainAtTheStart) {
  const std::optional<std::string> own_before = GlobalConfig::Instance().version;
  GlobalConfig::Instance().version = "1.0.0.0";
  Answer(Policy(1, FileUrl("/_rig/file/" + base::UrlEncode(KeepFile(SignedProgram())))));
  ASSERT_TRUE(IsNeedSelfUpdate());
  ASSERT_TRUE(Update());
  const fs::path record = fs::temp_directory_path() / (marker_ + ".args");
  fs::remove(record);
  ASSERT_TRUE(SetEnvironmentVariableW(L"QL_RECORD_ARGS", record.wstring().c_str()));
  GlobalConfig::Instance().version = "9.0.0.0";
  LogCapture log("self_update_start_version");
  EXPECT_FALSE(StartNewInstaller());
  EXPECT_EQ(log.Count("not newer"), 1u) << log.Text();
  EXPECT_TRUE(install_testing::WaitForFile(record.wstring(), 2000).empty()) << "an older installer was started";
  GlobalConfig::Instance().version = own_before;
  SetEnvironmentVariableW(L"QL_RECORD_ARGS", nullptr);
  fs::remove(record);
  EXPECT_TRUE(DeleteOnceEnded(NewInstallerPath()));
}

// A newer file of the same signer that the system will not start (a signed
// library of version 5.6.7.8, sent as the installer): the start returns
// false and the log gives the system's error, the one word of why.
TEST_F(SelfUpdateTest, AStartTheSystemRefusesIsLoggedWithItsError) {
  struct RestoreVersion {
    std::optional<std::string> before = GlobalConfig::Instance().version;
    ~RestoreVersion() { GlobalConfig::Instance().version = before; }
  } restore;
  GlobalConfig::Instance().version = "1.0.0.0";
  const std::string library = ReadFile(ipc_testing::ToWindowsPath(QL_SIGNED_NEWER_LIBRARY));
  ASSERT_GT(library.size(), 1000u);
  Answer(Policy(1, FileUrl("/_rig/file/" + base::UrlEncode(KeepFile(library)))));
  ASSERT_TRUE(IsNeedSelfUpdate());
  ASSERT_TRUE(Update());
  {
    LogCapture log("self_update_start_refused");
    EXPECT_FALSE(StartNewInstaller());
    EXPECT_EQ(log.Count("new installer start fail, error: " + std::to_string(ERROR_BAD_EXE_FORMAT)), 1u)
        << log.Text();
  }
  EXPECT_TRUE(DeleteOnceEnded(NewInstallerPath()));
}

}  // namespace
