// The upload against the web API stand-in over HTTPS (its test CA a trusted
// root of the prefix, reached under the test host that "api_debug_mode"
// selects): the stand-in keeps what arrived, and Debian's 7zz opens it.
#include "src/common/diagnosis/diagnosis_upload.h"

#include <regex>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/file_bytes.h"
#include "base/product_log.h"
#include "base/product_log_file.h"
#include "base/registry.h"
#include "base/scoped_handle.h"
#include "base/string_util.h"
#include "base/tests/reparse_points.h"
#include "base/text_conversion.h"
#include "net/web_api_endpoint.h"
#include "net/web_request.h"
#include "src/common/diagnosis/diagnosis_collector.h"
#include "src/common/diagnosis/tests/diagnosis_rig.h"
#include "src/zephris_install/src/global_config/global_config.h"
#include "vireon_sdk/src/report/vireon_client.h"

namespace diagnosis {
namespace {

using namespace diagnosis::testing;
using nlohmann::json;

fs::path UploadsFolder() {
  const char* state = std::getenv("QL_WEB_API_STATE");
  return fs::path(L"Z:") / base::Utf8ToWide(state ? state : "") / L"uploads";
}

// The stored upload (its .data file) whose record names `remote_path`.
std::optional<fs::path> StoredUpload(const std::string& remote_path) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(UploadsFolder(), ec)) {
    if (entry.path().extension() != L".json") continue;
    const json record = json::parse(ReadFile(entry.path()), nullptr, false);
    if (record.is_object() && record.value("remote_path", "") == remote_path) {
      fs::path data = entry.path();
      data.replace_extension(L".data");
      return data;
    }
  }
  return std::nullopt;
}

std::string StartLog(const char* what) {
  const std::string name = std::string(what) + "_" + std::to_string(::GetCurrentProcessId());
  base::StartProductLog(name, std::ios::trunc);
  return name;
}

std::string StopLog() {
  base::ProductLogger& log = base::ProductLogger::GetInstance();
  const fs::path path = log.path();
  log.Stop();
  std::string text = ReadFile(path);
  std::error_code ec;
  fs::remove(path, ec);
  return text;
}

class UploadTest : public ::testing::Test {
 protected:
  void SetUp() override { SetDebugMode(1); }
  void SetDebugMode(uint64_t value) {
    ASSERT_TRUE(base::WriteRegQword(HKEY_CURRENT_USER, machine_.product_key(), L"api_debug_mode", value));
  }
  // The names of the diagnosis packages in the temporary product folder.
  std::vector<std::string> Packages() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(machine_.product_temp(), ec)) {
      const std::string name = base::WideToUtf8(entry.path().filename().wstring());
      if (name.rfind("QuilloraneDiagnosis-", 0) == 0) names.push_back(name);
    }
    return names;
  }
  std::string Remote(const std::string& what) const {
    return "quillorane/diagnosis/test/" + what + "." + std::to_string(::GetCurrentProcessId()) + ".7z";
  }
  TestMachine machine_;
};

// An over-long TMP leaves no temporary folder: nothing may then be written
// relative to the current folder, and no path is named for an upload that
// cannot happen. It needs the process's gate open, as a first start finds it:
// registered before the cases whose start the gate records, it runs before
// them in any run that holds both.
TEST(NoTemporaryFolderTest, NothingIsCollectedAndNoPathIsNamed) {
  wchar_t saved_tmp[4096] = {};
  wchar_t saved_temp[4096] = {};
  const bool had_tmp = ::GetEnvironmentVariableW(L"TMP", saved_tmp, 4096) > 0;
  const bool had_temp = ::GetEnvironmentVariableW(L"TEMP", saved_temp, 4096) > 0;
  wchar_t saved_dir[MAX_PATH + 1] = {};
  ::GetCurrentDirectoryW(MAX_PATH + 1, saved_dir);
  const fs::path scratch = fs::path(saved_tmp) / (L"ql-no-temp-" + std::to_wstring(::GetCurrentProcessId()));
  fs::create_directories(scratch);
  ASSERT_TRUE(::SetCurrentDirectoryW(scratch.c_str()));
  const std::wstring too_long = L"C:\\" + std::wstring(300, L't');
  ::SetEnvironmentVariableW(L"TMP", too_long.c_str());
  ::SetEnvironmentVariableW(L"TEMP", too_long.c_str());

  const std::string remote_path = StartDiagnosisUpload();

  ::SetEnvironmentVariableW(L"TMP", had_tmp ? saved_tmp : nullptr);
  ::SetEnvironmentVariableW(L"TEMP", had_temp ? saved_temp : nullptr);
  ::SetCurrentDirectoryW(saved_dir);
  EXPECT_EQ(remote_path, "");
  std::error_code ec;
  EXPECT_TRUE(fs::is_empty(scratch, ec)) << "written into the current folder";
}

TEST_F(UploadTest, CollectedPackageReachesTheServiceAndOpensWith7zz) {
  WriteFile(machine_.install_dir() / L"Application" / L"2.1.0.15" / L"logs" / L"client.log", "client log");
  WriteFile(machine_.data_root() / L"Component" / L"Image" / L"logs" / L"setup.log", "image setup");
  WriteFile(machine_.product_temp() / L"launcher.log", "launcher");
  const fs::path package = machine_.product_temp() / L"QuilloraneDiagnosis-42.7z";
  ASSERT_EQ(CollectInto(package, {}), CollectResult::kWritten);
  const std::string remote = Remote("collected");

  ASSERT_TRUE(Upload(remote, package.wstring()));

  const std::optional<fs::path> stored = StoredUpload(remote);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(ReadFile(*stored), ReadFile(package));
  const std::vector<std::string> entries = ListPackage(*stored);
  EXPECT_EQ(std::set<std::string>(entries.begin(), entries.end()),
            (std::set<std::string>{"diagnosis.log", "[zephris-2.1.0.15]client.log", "[setup-Image]setup.log",
                                   "[temp-launcher]launcher.log"}));
  const fs::path out = machine_.root() / L"out";
  ExtractPackage(*stored, out);
  EXPECT_EQ(ReadFile(out / L"[temp-launcher]launcher.log"), "launcher");
  EXPECT_NE(ReadFile(out / L"diagnosis.log").find("GUID: " + VireonClient::VireonDeviceId() + "\r\n"),
            std::string::npos);
}

TEST_F(UploadTest, MissingPackageIsNotSentAndNotLogged) {
  StartLog("diagnosis_upload_missing");
  EXPECT_FALSE(Upload(Remote("missing"), (machine_.root() / L"absent.7z").wstring()));
  const std::string logged = StopLog();
  EXPECT_EQ(logged.find("upload diagnosis fail"), std::string::npos) << logged;
  EXPECT_FALSE(StoredUpload(Remote("missing")).has_value());
}

// A refusal of the service: the status is logged with transfer error 0.
TEST_F(UploadTest, RefusedUploadLogsTheHttpCode) {
  const std::string remote = Remote("refused");
  const net::HttpResult mode = net::CurlPost(
      net::WebApiTestOrigin() + "/_rig/mode?mode=server_error&match=" + base::UrlEncode(remote), nullptr, "");
  ASSERT_EQ(mode.http_code, 200);
  WriteFile(machine_.root() / L"p.7z", "bytes");
  StartLog("diagnosis_upload_refused");

  EXPECT_FALSE(Upload(remote, (machine_.root() / L"p.7z").wstring()));

  const std::string logged = StopLog();
  net::CurlPost(net::WebApiTestOrigin() + "/_rig/mode?mode=none&match=" + base::UrlEncode(remote), nullptr, "");
  EXPECT_NE(logged.find("[Upload]: upload diagnosis fail, error code [0], http code [503]"), std::string::npos)
      << logged;
  EXPECT_FALSE(StoredUpload(remote).has_value());
}

// Without "api_debug_mode" the production host is asked, which no one serves
// here: the transfer's error code is logged with http code 0.
TEST_F(UploadTest, ConnectionFailureLogsTheTransferError) {
  SetDebugMode(0);
  WriteFile(machine_.root() / L"p.7z", "bytes");
  StartLog("diagnosis_upload_unreachable");

  EXPECT_FALSE(Upload(Remote("unreachable"), (machine_.root() / L"p.7z").wstring()));

  const std::string logged = StopLog();
  const std::regex line(R"(\[Upload\]: upload diagnosis fail, error code \[([1-9][0-9]*)\], http code \[0\])");
  EXPECT_TRUE(std::regex_search(logged, line)) << logged;
}

// Between the collection and the upload the package lies in the user's
// temporary folder, open to them. Whatever they do there meanwhile (put a
// second name of a file only administrators may read, or a symbolic link to
// it, at the package's name; swap the product's or the maker's folder for a
// junction to a folder holding such a file under the package's name), the
// upload sends the package that was written, and not a byte of the victim.
class PlantedPackageTest : public UploadTest {
 protected:
  void TearDown() override { PutFoldersBack(); }
  void PutFoldersBack() {
    // The host removes a link Wine cannot remove; rm does not follow it.
    for (const auto& [link, moved] : swapped_) {
      base::testing::RemoveTreeOnHost(link.wstring());
      ::MoveFileW(moved.c_str(), link.c_str());
    }
    swapped_.clear();
  }
  fs::path admin() const { return machine_.root() / L"admin"; }

  // The bytes at `name`, read sharing everything: the held package is open
  // for its own removal, which a reader that does not share deleting meets.
  static std::string ReadSharingAll(const fs::path& name) {
    const base::ScopedKernelHandle file(::CreateFileW(name.c_str(), GENERIC_READ,
                                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return {};
    return base::ReadHandleBytes(file.Get(), kMaxPackageBytes).value_or(std::string());
  }

  // Frees the name as a user would: by the system, whose sharing rules
  // decide whether it can go. False when it could not.
  static bool FreeName(const fs::path& name) { return ::DeleteFileW(name.c_str()) != FALSE; }
  // Moves the folder away and puts a junction to `target` in its place.
  bool SwapFolder(const fs::path& folder, const fs::path& target) {
    const fs::path moved = folder.wstring() + L"-moved";
    if (!::MoveFileW(folder.c_str(), moved.c_str())) return false;
    swapped_.emplace_back(folder, moved);
    return base::testing::MakeJunction(folder.wstring(), target.wstring()) != base::testing::LinkMade::kNone;
  }

  std::vector<std::pair<fs::path, fs::path>> swapped_;
};

TEST_F(PlantedPackageTest, WhatIsPutAtThePackagesNameIsNotUploaded) {
  WriteFile(machine_.product_temp() / L"launcher.log", "launcher");
  const std::string victim_bytes = "admin only: the victim's bytes";
  enum class Plant { kSecondName, kSymbolicLink, kProductFolderJunction, kMakerFolderJunction };
  const struct {
    const char* what;
    Plant plant;
  } cases[] = {
      {"second name", Plant::kSecondName},
      {"symbolic link", Plant::kSymbolicLink},
      {"junction at the product folder", Plant::kProductFolderJunction},
      {"junction at the maker folder", Plant::kMakerFolderJunction},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring name = L"QuilloraneDiagnosis-" + std::to_wstring(++index) + L".7z";
    const fs::path package = machine_.product_temp() / name;
    const fs::path victim = admin() / name;
    // What a junction at either folder would lead the package's name to.
    WriteFile(victim, victim_bytes);
    WriteFile(admin() / L"maker" / L"Quillorane" / name, victim_bytes);
    DiagnosisPackage held;
    ASSERT_EQ(CollectInto(package, {}, &held), CollectResult::kWritten);
    const std::string written = ReadSharingAll(package);
    ASSERT_FALSE(written.empty());

    switch (c.plant) {
      case Plant::kSecondName:
        if (FreeName(package)) ::CreateHardLinkW(package.c_str(), victim.c_str(), nullptr);
        break;
      case Plant::kSymbolicLink:
        if (FreeName(package) &&
            base::testing::MakeFileSymlink(package.wstring(), victim.wstring()) == base::testing::LinkMade::kNone) {
          base::testing::MakeHostSymlink(package.wstring(), victim.wstring());
        }
        break;
      case Plant::kProductFolderJunction:
        SwapFolder(machine_.product_temp(), admin());
        break;
      case Plant::kMakerFolderJunction:
        SwapFolder(machine_.user_temp() / L"Orvalis", admin() / L"maker");
        break;
    }
    const std::string remote = Remote("planted-" + std::to_string(index));
    EXPECT_TRUE(Upload(remote, held));
    held = DiagnosisPackage();

    const std::optional<fs::path> stored = StoredUpload(remote);
    ASSERT_TRUE(stored.has_value());
    const std::string sent = ReadFile(*stored);
    EXPECT_EQ(sent.find(victim_bytes), std::string::npos) << "the victim was uploaded";
    EXPECT_EQ(sent, written);
    PutFoldersBack();
  }
}

// Another name given to the package since it was written makes it no plain
// file of one name: it is not sent, and the log says why.
TEST_F(PlantedPackageTest, APackageGivenASecondNameIsNotUploaded) {
  const fs::path package = machine_.product_temp() / L"QuilloraneDiagnosis-7.7z";
  DiagnosisPackage held;
  ASSERT_EQ(CollectInto(package, {}, &held), CollectResult::kWritten);
  ASSERT_TRUE(::CreateHardLinkW((machine_.product_temp() / L"second.7z").c_str(), package.c_str(), nullptr))
      << ::GetLastError();
  const std::string remote = Remote("second-name");
  StartLog("diagnosis_upload_second_name");

  EXPECT_FALSE(Upload(remote, held));

  const std::string logged = StopLog();
  EXPECT_NE(logged.find("diagnosis package not uploaded: "), std::string::npos) << logged;
  EXPECT_FALSE(StoredUpload(remote).has_value());
}

// A package over the cap is neither read into memory nor sent: one line of
// the log, and false.
TEST_F(UploadTest, APackageOverTheCapIsNotUploaded) {
  const fs::path package = machine_.root() / L"big.7z";
  WriteSizedFile(package, kMaxPackageBytes + 1);
  const std::string remote = Remote("over-cap");
  StartLog("diagnosis_upload_over_cap");

  EXPECT_FALSE(Upload(remote, package.wstring()));

  const std::string logged = StopLog();
  EXPECT_NE(logged.find("over the cap of " + std::to_string(kMaxPackageBytes)), std::string::npos) << logged;
  EXPECT_EQ(logged.find("upload diagnosis fail"), std::string::npos) << logged;
  EXPECT_FALSE(StoredUpload(remote).has_value());
}

// The first start collects and uploads under the path it returns; a start
// within the next 60 seconds returns a path of its own time and uploads
// nothing.
TEST_F(UploadTest, FirstStartUploadsUnderTheReturnedPath) {
  WriteFile(machine_.product_temp() / L"uninstall.log", "uninstall");

  // Each path names the time of its own call: the clock read around the
  // calls brackets the ticks.
  const int64_t before_first = CurrentTick();
  const std::string first = StartDiagnosisUpload();
  const int64_t before_second = CurrentTick();
  const std::string second = StartDiagnosisUpload();
  const int64_t after_second = CurrentTick();

  const std::regex shape(R"(quillorane/diagnosis/\d{4}/\d{2}/\d{2}/([0-9a-f]{32})/(\d+)\.7z)");
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(first, parts, shape)) << first;
  EXPECT_EQ(parts[1].str(), VireonClient::VireonDeviceId());
  const std::string tick = parts[2].str();
  ASSERT_TRUE(std::regex_match(second, parts, shape)) << second;
  const std::string second_tick = parts[2].str();
  EXPECT_GE(std::stoll(tick), before_first);
  EXPECT_LE(std::stoll(tick), before_second);
  EXPECT_GE(std::stoll(second_tick), before_second);
  EXPECT_LE(std::stoll(second_tick), after_second);

  std::optional<fs::path> stored;
  ASSERT_TRUE(WaitFor([&] { return (stored = StoredUpload(first)).has_value(); }, std::chrono::seconds(120)));
  const std::vector<std::string> entries = ListPackage(*stored);
  EXPECT_EQ(std::set<std::string>(entries.begin(), entries.end()),
            (std::set<std::string>{"diagnosis.log", "[temp-uninstall]uninstall.log"}));
  // The package stays in the temporary product folder, named by the tick.
  EXPECT_TRUE(fs::exists(machine_.product_temp() / base::Utf8ToWide("QuilloraneDiagnosis-" + tick + ".7z")));
  // The refused start collected and sent nothing. A start let through would
  // have queued on the collections' lock right behind the first collection,
  // long before the first package arrived: holding that lock, the test has
  // waited out its collection too.
  base::ScopedKernelHandle lock(::CreateMutexW(nullptr, FALSE, L"Local\\QuilloraneDiagnosisWorkFolder"));
  ASSERT_TRUE(lock.IsValid());
  const DWORD waited = ::WaitForSingleObject(lock.Get(), 120000);
  ASSERT_TRUE(waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) << waited;
  EXPECT_EQ(Packages(), (std::vector<std::string>{"QuilloraneDiagnosis-" + tick + ".7z"}));
  ::ReleaseMutex(lock.Get());
  EXPECT_FALSE(StoredUpload(second).has_value());
}

TEST(UploadGateTest, SixtySecondsBetweenAcceptedStarts) {
  constexpr int64_t kSecond = 10000000;
  const int64_t start = int64_t{1765400000} * kSecond;
  UploadGate gate;
  EXPECT_TRUE(gate.Allows(start));  // the first start of the process
  gate.Record(start);
  struct Case {
    int64_t at;
    bool allowed;
  };
  const Case cases[] = {
      {start, false},
      {start + 59 * kSecond, false},
      {start + 60 * kSecond - 1, false},
      {start + 60 * kSecond, true},
      {start + 3600 * kSecond, true},
      {start - 10 * kSecond, false},   // clock set back
      {start - 120 * kSecond, false},  // far back: still nothing
  };
  for (const Case& c : cases) EXPECT_EQ(gate.Allows(c.at), c.allowed) << (c.at - start) / kSecond;
}

TEST(ErrorCodeTextTest, ReadsTheConfigurationNow) {
  GlobalConfig& config = GlobalConfig::Instance();
  config.outcome.result_code = 2;
  EXPECT_EQ(FormatErrorCodeText(), "code-2-d0-0-d1-0-d2-0-d3-0");
  config.outcome.result_code = 3;
  config.outcome.detail_code_0 = -5;
  config.outcome.detail_code_1 = 12;
  config.outcome.detail_code_2 = 0;
  config.outcome.detail_code_3 = 2147483647;
  EXPECT_EQ(FormatErrorCodeText(), "code-3-d0--5-d1-12-d2-0-d3-2147483647");
  config.outcome.result_code = config.outcome.detail_code_0 = config.outcome.detail_code_1 = config.outcome.detail_code_3 = 0;
}

TEST(RemotePathTest, DateDeviceAndTick) {
  const std::string date = FormatDiagnosisDate();
  ASSERT_TRUE(std::regex_match(date, std::regex(R"(\d{4}/\d{2}/\d{2})"))) << date;
  EXPECT_EQ(BuildDiagnosisRemotePath("123"),
            "quillorane/diagnosis/" + date + "/" + VireonClient::VireonDeviceId() + "/123.7z");
}

}  // namespace
}  // namespace diagnosis
