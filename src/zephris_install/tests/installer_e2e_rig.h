// The end-to-end rig of the installer program: a stamped copy of it run
// silently in a job, the web API stand-in's answer for the test's channel,
// the firewall stand-in, rig peers, and a fixture that leaves a fresh
// machine behind each case.
#pragma once

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/path_manager.h"
#include "base/registry.h"
#include "base/scoped_handle.h"
#include "base/string_util.h"
#include "base/tests/settings_test_util.h"
#include "base/text_conversion.h"
#include "net/web_api_endpoint.h"
#include "net/web_request.h"
#include "src/zephris_install/tests/installer_run.h"
#include "src/zephris_install/tests/installer_test_util.h"
#include "testing/firewall/netfw_stand_in.h"
#include "testing/firewall/netfw_stand_in_rig.h"
#include "testing/ipc/child_process.h"
#include "testing/process/child_process.h"  // DosPath
#include "testing/process/start_process.h"
#include "testing/shell_link/link_reader.h"
#include "testing/telemetry/collector_rig.h"
#include "testing/web_api/channel_claim.h"
#include "testing/web_api/component_record.h"

namespace e2e_rig {

namespace fs = std::filesystem;
using nlohmann::json;
using settings_test::GetRawValue;
using settings_test::RawText;
using installer_test::EnvUtf8;
using installer_test::InstallerRun;
using installer_test::ReadFile;
using installer_test::ReadString;
using installer_test::RigPost;
using shell_link_testing::DesktopFolder;
using shell_link_testing::LinkFields;
using shell_link_testing::ReadLink;
using shell_link_testing::StartMenuFolder;

constexpr wchar_t kUninstallKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillorane";
constexpr wchar_t kUrlProtocolKey[] = L"Software\\Classes\\Quillorane";
constexpr wchar_t kApkKeys[][40] = {L"Software\\Classes\\.apk", L"Software\\Classes\\Zephris.apk"};
constexpr wchar_t kLinkName[] = L"OrvalisQuillorane-畅玩手机游戏.lnk";
constexpr char kAppId[] = "com.e2e.app";
constexpr char kSdkProduct[] = "e2esdk";
// Set once the desktop link was made: a user's later removal of the link
// stands.
constexpr wchar_t kDesktopLinkMark[] = L"pcvzt.sdk.desktop_link.mark";

// The packets a record peer wrote, one JSON object a line.
inline std::vector<json> Packets(const fs::path& file) {
  std::vector<json> packets;
  std::istringstream lines(ReadFile(file));
  for (std::string line; std::getline(lines, line);) {
    json packet = json::parse(line, nullptr, false);
    if (!packet.is_discarded()) packets.push_back(std::move(packet));
  }
  return packets;
}

// The telemetry client's key of the installer's events.
inline constexpr char kInstallerAppKey[] = "0HTB3WNE6YQ8JCU5";

// One run's events among what the collector holds, in the order they were
// raised (the client's sequence number): every event under the installer's
// key with the session id of the events that name the run's channel. Events
// of earlier runs that the store still held arrive too and are left out.
inline std::vector<json> RunEvents(const std::vector<json>& events, uint64_t channel) {
  std::string session;
  std::vector<json> mine;
  for (const json& event : events) {
    if (event.value("app_key", "") != kInstallerAppKey) continue;
    const json& params = event["params"];
    if (params.value("channel_id", "") == std::to_string(channel)) session = params.value("session_id", "");
  }
  if (session.empty()) return mine;
  for (const json& event : events) {
    if (event.value("app_key", "") == kInstallerAppKey && event["params"].value("session_id", "") == session) {
      mine.push_back(event);
    }
  }
  std::stable_sort(mine.begin(), mine.end(), [](const json& a, const json& b) {
    return std::stoll(a["params"].value("seq", "0")) < std::stoll(b["params"].value("seq", "0"));
  });
  return mine;
}

// A rig peer: record_peer under a file name, as a client type.
class RecordPeer {
 public:
  bool Start(const fs::path& exe, int type, int msg, const fs::path& out, bool local) {
    out_ = out;
    fs::copy_file(ipc_testing::ToWindowsPath(QL_RECORD_PEER_EXE), exe, fs::copy_options::overwrite_existing);
    const std::string ready = ipc_testing::UniqueName("e2e-ready");
    const std::string quit = ipc_testing::UniqueName("e2e-quit");
    ready_ = std::make_unique<ipc_testing::NamedEvent>(ready);
    quit_ = std::make_unique<ipc_testing::NamedEvent>(quit);
    std::vector<std::string> args = {"--type", std::to_string(type), "--msgs", std::to_string(msg),
                                     "--out",  out.string(),         "--ready", ready,
                                     "--quit", quit};
    if (local) args.push_back("--local");
    return process_.Start(exe.wstring(), args) && ready_->Wait(20000);
  }
  void Stop() {
    if (quit_) quit_->Set();
    process_.Wait(10000);
  }
  std::vector<json> Received() const { return Packets(out_); }
  ~RecordPeer() { Stop(); }

 private:
  fs::path out_;
  ipc_testing::ChildProcess process_;
  std::unique_ptr<ipc_testing::NamedEvent> ready_;
  std::unique_ptr<ipc_testing::NamedEvent> quit_;
};

class InstallerEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    base::PathManager::GetInstance().Init(L"Quillorane");
    const DWORD pid = ::GetCurrentProcessId();
    dir_ = fs::temp_directory_path() / (L"QlInstallerE2e" + std::to_wstring(pid));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Seven digits of its own: the web API's answer is matched on it.
    ASSERT_TRUE(claim_.claimed()) << "no free channel";
    channel_ = claim_.channel();
    match_ = installer_test::ChannelMatch(channel_);
    ClearProduct();
    ASSERT_TRUE(base::WriteRegQword(HKEY_CURRENT_USER, ProductKey(), L"api_debug_mode", 1));
    log_start_ = installer_test::ProductLogSize();
    netfw_rig::PutStandInInPlace(testing_process::DosPath(QL_NETFW_STAND_IN));
    StampInstaller();
  }

  // The client archive from the fault server, under a key of this run's own
  // (the server keeps each key's state, for every test worker) with the
  // server's options (`rate=...`, `status=...`).
  std::string FaultClientUrl(const std::string& key, const std::string& options) const {
    return EnvUtf8("QL_HTTP_FAULT_URL") + "/files/e2e-client.7z?key=" + key + std::to_string(channel_) + "&" +
           options;
  }

  // The client's download from FaultClientUrl(`key`, ...) at full speed from
  // now on, its throttle having served the case: what the case needed the
  // slow transfer for is done, and the rest of it would only be waited out.
  void ReleaseFaultClient(const std::string& key) const {
    const net::HttpResult r =
        net::CurlFetch(EnvUtf8("QL_HTTP_FAULT_URL") + "/release?key=" + key + std::to_string(channel_), 64);
    EXPECT_EQ(r.http_code, 200) << "the fault server did not release " << key << ": " << r.body;
  }

  void TearDown() override {
    RigPost("/_rig/answer?match=" + base::UrlEncode(match_), "");
    netfw_rig::PutSystemServersBack();
    ClearProduct();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
    ::CoUninitialize();
  }

  static std::wstring ProductKey() {
    return base::PathManager::GetInstance().GetRegistryKey(base::ComponentKind::kProduct);
  }

  static fs::path ClientInstallDir() {
    return base::PathManager::GetInstance().HoldComponentInstallDir(base::ComponentKind::kClient).path();
  }
  static fs::path ClientWorkingDir() {
    return base::PathManager::GetInstance().HoldComponentDir(base::ComponentKind::kClient).path();
  }

  // The client's files where an install puts them: the launcher, the
  // uninstaller and `more` (paths inside it) in its install folder, which
  // lies below the product's "InstallPath" value, and the client and the
  // emulator in its working folder.
  void ExpectClientFiles(std::initializer_list<fs::path> more = {}) const {
    const std::optional<std::wstring> install_path = ReadString(HKEY_LOCAL_MACHINE, ProductKey(), L"InstallPath");
    ASSERT_TRUE(install_path) << NewLog();
    const fs::path install = ClientInstallDir();
    const fs::path working = ClientWorkingDir();
    EXPECT_EQ(install.wstring().rfind(*install_path, 0), 0u) << install;
    std::vector<fs::path> files = {install / L"QuilloraneLauncher.exe", install / L"Uninstall.exe",
                                   working / L"Quillorane.exe", working / L"QuilloraneEmulator.exe"};
    for (const fs::path& file : more) files.push_back(install / file);
    for (const fs::path& file : files) EXPECT_TRUE(fs::is_regular_file(file)) << file;
  }

  // Everything an install leaves, so that the next case starts on a fresh
  // machine: folders named by the product keys, the keys, the entries of the
  // shell and the links.
  static void ClearProduct() {
    std::error_code ignored;
    for (const wchar_t* name : {L"InstallPath", L"QuilloraneData"}) {
      const std::optional<std::wstring> folder = ReadString(HKEY_LOCAL_MACHINE, ProductKey(), name);
      if (!folder || folder->empty()) continue;
      fs::remove_all(*folder, ignored);
      fs::remove(fs::path(*folder).parent_path(), ignored);  // the maker's folder, when nothing else is in it
    }
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
      base::DeleteRegTree(root, ProductKey());
      base::DeleteRegTree(root, kUrlProtocolKey);
      for (const wchar_t* key : kApkKeys) base::DeleteRegTree(root, key);
    }
    base::DeleteRegTree(HKEY_LOCAL_MACHINE, kUninstallKey);
    fs::remove(DesktopFolder() / kLinkName, ignored);
    fs::remove(StartMenuFolder() / kLinkName, ignored);
  }

  // A copy of the installer with this test's install record, as a download
  // page hands it out; `install_mode_` 2 runs it silently, 0 shows the main
  // window.
  void StampInstaller() {
    const json record = {{"channel_id", channel_},        {"build_id", 1},
                         {"source_trace", "e2e"},          {"version", "1.0.0.0"},
                         {"display_name", "Quillorane"},   {"auto_start_market", 1},
                         {"create_desktop_link", 1},       {"create_start_menu_link", 1},
                         {"show_tray_icon", 1},            {"install_mode", install_mode_},
                         {"pullup_type", 1},               {"report_info", {{"from", "e2e"}}}};
    installer_ = dir_ / L"QuilloraneInstaller.exe";
    ASSERT_EQ(installer_test::StampInstaller(record, installer_), "");
  }

  fs::path RigArchive(const std::string& name) const {
    return fs::path(base::Utf8ToWide(EnvUtf8("QL_HTTP_RIG_WWW"))) / (name + ".7z");
  }

  json Component(const std::string& name, int type, const std::string& url) const {
    return web_api_rig::ComponentRecord(name, type, RigArchive(name), url, "5.0.0.1");
  }

  // The demo client and engine as the web API's answer for this channel;
  // the client from `client_url` (default: nginx at full speed).
  void AnswerDemoComponents(const std::optional<std::string>& client_url = std::nullopt) {
    const std::string nginx = EnvUtf8("QL_HTTP_NGINX_URL") + "/files/";
    const json components = json::array(
        {Component("e2e-client", 1, client_url.value_or(nginx + "e2e-client.7z")),
         Component("e2e-engine", 2, nginx + "e2e-engine.7z")});
    RigPost("/_rig/answer?match=" + base::UrlEncode(match_),
            json{{"code", 0}, {"msg", "SUCCESS"}, {"data", {{"version", "5.0.0.1"}, {"components", components}}}}
                .dump());
  }

  static std::wstring SilentArguments(const std::wstring& more = L"") {
    return L"--mode 2 --disable-self-update 1 --engine-type 1" + (more.empty() ? L"" : L" " + more);
  }

  // Sends one install-control request (50002) to the installer as the app
  // store's SDK process does; true when it went out.
  static bool SendInstallCtrl(int code) {
    const std::string data = json{{"code", code}, {"app_id", kAppId}, {"source", kSdkProduct}}.dump();
    std::string quoted;
    for (char c : data) {
      if (c == '"') quoted += '\\';
      quoted += c;
    }
    const fs::path out = fs::temp_directory_path() / (L"QlE2eSender" + std::to_wstring(::GetCurrentProcessId()));
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    base::ScopedKernelHandle output(::CreateFileW(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                  &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    std::wstring command = L"\"" + ipc_testing::ToWindowsPath(QL_IPC_RECORD_SENDER) + L"\" message 50002 10008 \"" +
                           base::Utf8ToWide(quoted) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = startup.hStdError = output.Get();
    PROCESS_INFORMATION info{};
    if (!testing_process::CreateChild(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                      &info)) {
      std::fprintf(stderr, "the installer control %d was not sent: the sender did not start (error %lu)\n", code,
                   static_cast<unsigned long>(::GetLastError()));
      return false;
    }
    base::ScopedKernelHandle process(info.hProcess);
    base::ScopedKernelHandle thread(info.hThread);
    output.Close();
    const bool ended = ::WaitForSingleObject(process.Get(), 30000) == WAIT_OBJECT_0;
    const std::string printed = ReadFile(out);
    fs::remove(out);
    if (printed.find("sent") == 0) return true;
    std::fprintf(stderr, "the installer control %d was not sent; the sender %s and printed \"%s\"\n", code,
                 ended ? "ended" : "still ran after 30 s", printed.c_str());
    return false;
  }

  std::string NewLog() const { return installer_test::ProductLogFrom(log_start_); }
  // Waits until the product log holds `what` (after this case's start).
  bool WaitForLog(const std::string& what, int seconds = 60) const {
    for (int i = 0; i < seconds * 10; ++i) {
      if (NewLog().find(what) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  int install_mode_ = 2;  // set before SetUp
  fs::path dir_;
  fs::path installer_;
  web_api_rig::ChannelClaim claim_{5000000};
  uint64_t channel_ = 0;
  std::string match_;
  std::uintmax_t log_start_ = 0;
};

}  // namespace e2e_rig
