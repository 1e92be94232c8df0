// A stamped QuilloraneInstaller.exe run silently in the test prefix, end to
// end: the web API stand-in lists the demo components for this test's
// channel, nginx or the fault server sends them, and the install is read back
// as a user and the product's other processes see it (files, registry, shell
// links, the firewall rule, the client started, the IPC notices and the
// install-control requests).

#include "src/zephris_install/tests/installer_e2e_rig.h"

#include <string>

namespace {

using namespace e2e_rig;

// The statuses of the app-install notices a peer received, in the order they
// were sent, each once (every notice goes out in both namespaces). The peer
// runs each packet's handler on a thread of its own, so two notices sent
// close together may be recorded the other way round: the sender's clock
// orders them.
std::vector<std::string> NoticeStatuses(std::vector<json> packets) {
  std::stable_sort(packets.begin(), packets.end(), [](const json& a, const json& b) {
    return a.value("send_time_us", uint64_t{0}) < b.value("send_time_us", uint64_t{0});
  });
  std::vector<std::string> statuses;
  for (const json& packet : packets) {
    if (packet.value("msg_id", 0) != 80001) continue;
    const json& data = packet["data"];
    const std::string status = data.is_object() ? data.value("status", std::string()) : std::string();
    if (statuses.empty() || statuses.back() != status) statuses.push_back(status);
  }
  return statuses;
}

TEST_F(InstallerEndToEndTest, SilentInstallLeavesTheProductAndTellsTheSdkProcess) {
  AnswerDemoComponents();
  RecordPeer sdk;
  ASSERT_TRUE(sdk.Start(dir_ / L"sdk_peer.exe", 20001, 80001, dir_ / L"notices.jsonl", false));

  InstallerRun run;
  ASSERT_TRUE(run.Start(installer_, SilentArguments())) << run.failure();
  EXPECT_EQ(run.Wait(240000), 0u) << NewLog();
  sdk.Stop();

  // Files in the install folder.
  ASSERT_NO_FATAL_FAILURE(ExpectClientFiles({fs::path(L"resources") / L"icon" / L"apk.ico"}));
  const fs::path client_install = ClientInstallDir();
  const fs::path client_working = ClientWorkingDir();

  // The product's and the client's keys, read without the product's code.
  EXPECT_TRUE(ReadString(HKEY_LOCAL_MACHINE, ProductKey(), L"QuilloraneData"));
  const std::wstring client_key = base::PathManager::GetInstance().GetRegistryKey(base::ComponentKind::kClient);
  struct StringValue {
    HKEY root;
    std::wstring key;
    const wchar_t* name;
    std::wstring data;
  } strings[] = {
      {HKEY_LOCAL_MACHINE, ProductKey(), L"Version", L"5.0.0.1"},
      {HKEY_CURRENT_USER, client_key, L"Version", L"5.0.0.1"},
      {HKEY_LOCAL_MACHINE, kUninstallKey, L"DisplayVersion", L"5.0.0.1"},
  };
  for (const StringValue& v : strings) {
    EXPECT_EQ(ReadString(v.root, v.key, v.name), v.data) << base::WideToUtf8(v.key) << " " << base::WideToUtf8(v.name);
  }
  struct QwordValue {
    HKEY root;
    std::wstring key;
    const wchar_t* name;
    uint64_t data;
  } qwords[] = {
      {HKEY_CURRENT_USER, client_key, L"BrandCode", 0},
      {HKEY_LOCAL_MACHINE, ProductKey() + L"\\Settings\\QuilloraneSettings", L"ZephrisAutoStartSwitch", 1},
  };
  for (const QwordValue& v : qwords) {
    const settings_test::RawValue raw = GetRawValue(v.root, v.key, v.name);
    ASSERT_TRUE(raw.found && raw.type == REG_QWORD && raw.bytes.size() == 8)
        << base::WideToUtf8(v.key) << " " << base::WideToUtf8(v.name);
    uint64_t data = 0;
    std::memcpy(&data, raw.bytes.data(), 8);
    EXPECT_EQ(data, v.data) << base::WideToUtf8(v.key) << " " << base::WideToUtf8(v.name);
  }

  // The uninstall entry runs the client's uninstaller.
  const std::optional<std::wstring> uninstall = ReadString(HKEY_LOCAL_MACHINE, kUninstallKey, L"UninstallString");
  ASSERT_TRUE(uninstall);
  EXPECT_NE(uninstall->find((client_install / L"Uninstall.exe").wstring()), std::wstring::npos) << *uninstall;
  EXPECT_TRUE(ReadString(HKEY_LOCAL_MACHINE, kUninstallKey, L"DisplayName"));

  // The URL protocol opens the launcher.
  EXPECT_TRUE(ReadString(HKEY_CLASSES_ROOT, L"Quillorane", L"URL Protocol"));
  const std::optional<std::wstring> open = ReadString(HKEY_CLASSES_ROOT, L"Quillorane\\shell\\open\\command", L"");
  ASSERT_TRUE(open);
  EXPECT_NE(open->find(L"QuilloraneLauncher.exe"), std::wstring::npos) << *open;

  // The links, read back through the shell: the launcher, told which link
  // started it.
  struct LinkCase {
    fs::path link;
    const wchar_t* from;
  } links[] = {{DesktopFolder() / kLinkName, L"2"}, {StartMenuFolder() / kLinkName, L"4"}};
  for (const LinkCase& c : links) {
    SCOPED_TRACE(c.link.string());
    const std::optional<LinkFields> fields = ReadLink(c.link);
    ASSERT_TRUE(fields);
    EXPECT_EQ(fs::path(fields->target), client_install / L"QuilloraneLauncher.exe");
    // Each option is followed by a space, the last one too.
    EXPECT_EQ(fields->arguments, std::wstring(L"--from \"") + c.from + L"\" --launch-proc-name \"Quillorane.exe\" ");
    // No icon of its own: the shell shows the launcher's.
    EXPECT_EQ(fields->icon, L"");
  }

  // The firewall rule, added at start-up and removed at shutdown.
  const std::vector<std::wstring> calls = netfw_rig::Calls();
  const auto at = [&calls](const std::wstring& call) {
    return std::find(calls.begin(), calls.end(), call) - calls.begin();
  };
  const std::ptrdiff_t added = at(L"Rules.Add");
  const std::ptrdiff_t removed = at(L"Rules.Remove(Zephris Installer)");
  EXPECT_LT(at(L"Rule.put_ApplicationName(" + installer_.wstring() + L")"), added) << testing::PrintToString(calls);
  EXPECT_LT(added, removed) << testing::PrintToString(calls);
  EXPECT_LT(removed, static_cast<std::ptrdiff_t>(calls.size())) << testing::PrintToString(calls);

  // The client started: it records its command line beside itself.
  const fs::path client_record = client_working / L"Quillorane.cmdline.txt";
  for (int i = 0; i < 100 && ReadFile(client_record).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  run.End();
  EXPECT_NE(ReadFile(client_record).find("Quillorane://"), std::string::npos) << ReadFile(client_record);

  // A C++ exception caught on the way (one is, at shutdown) is no crash for
  // the log.
  EXPECT_EQ(NewLog().find("exception code: "), std::string::npos) << NewLog();

  // The app store's SDK process heard the install from start to end.
  std::vector<std::string> statuses = NoticeStatuses(sdk.Received());
  statuses.erase(std::unique(statuses.begin(), statuses.end()), statuses.end());
  std::vector<std::string> without_active;
  bool saw_active = false;
  for (const std::string& s : statuses) {
    if (s == "active") {
      saw_active = true;
      continue;
    }
    without_active.push_back(s);
  }
  EXPECT_TRUE(saw_active) << testing::PrintToString(statuses);
  EXPECT_EQ(without_active, (std::vector<std::string>{"INIT", "complete", "BeginInstall", "Installing", "Installed"}))
      << testing::PrintToString(statuses);
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.front(), "INIT");
  EXPECT_EQ(statuses[1], "active") << testing::PrintToString(statuses);

  // Run again on the installed and registered product: nothing to install,
  // the run ends at once with 0.
  const std::size_t first_log = NewLog().size();
  InstallerRun again;
  ASSERT_TRUE(again.Start(installer_, SilentArguments())) << again.failure();
  EXPECT_EQ(again.Wait(120000), 0u) << NewLog().substr(first_log);
  again.End();
  const std::string second_log = NewLog().substr(first_log);
  EXPECT_EQ(second_log.find("install comps success"), std::string::npos) << second_log;
  EXPECT_EQ(second_log.find("not registered"), std::string::npos) << second_log;
  // One that found the first run's mark would end so too.
  EXPECT_EQ(second_log.find("another installer is running"), std::string::npos) << second_log;
}

// With a process named Quillorane.exe running as the client (40001), the
// installer hands the client's URL over IPC instead of starting the client.
TEST_F(InstallerEndToEndTest, RunningClientGetsThePseudoProtocolRequest) {
  AnswerDemoComponents();
  fs::create_directories(dir_ / L"running");
  RecordPeer client;
  ASSERT_TRUE(client.Start(dir_ / L"running" / L"Quillorane.exe", 40001, 10003, dir_ / L"client.jsonl", false));

  InstallerRun run;
  ASSERT_TRUE(run.Start(installer_, SilentArguments())) << run.failure();
  EXPECT_EQ(run.Wait(240000), 0u) << NewLog();
  std::vector<json> packets;
  for (int i = 0; i < 100 && packets.empty(); ++i) {
    packets = client.Received();
    if (packets.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  client.Stop();
  ASSERT_FALSE(packets.empty()) << NewLog();
  const json& packet = packets.front();
  EXPECT_EQ(packet["msg_id"], 10003);
  EXPECT_EQ(packet["to"], 40001);
  ASSERT_TRUE(packet["data"].is_object()) << packet.dump();
  EXPECT_EQ(packet["data"].value("content", std::string()).rfind("Quillorane://", 0), 0u) << packet.dump();
  // Reached over IPC: the installed client was not started as well.
  const fs::path client_working =
      base::PathManager::GetInstance().HoldComponentDir(base::ComponentKind::kClient).path();
  EXPECT_FALSE(fs::exists(client_working / L"Quillorane.cmdline.txt"));
}

// The largest completed length the SDK process was told of.
uint64_t CompletedBytes(const std::vector<json>& packets) {
  uint64_t most = 0;
  for (const json& packet : packets) {
    if (packet.value("msg_id", 0) != 80001 || !packet["data"].is_object()) continue;
    const json& data = packet["data"];
    if (data.value("status", std::string()) != "active") continue;
    for (const char* key : {"completedLength", "completed_length"}) {
      if (data.contains(key) && data[key].is_string()) {
        most = std::max<uint64_t>(most, std::stoull("0" + data[key].get<std::string>()));
      }
    }
  }
  return most;
}

// True once the SDK process's peer was told of downloaded bytes (within a
// minute).
bool DownloadUnderWay(const RecordPeer& sdk) {
  for (int i = 0; i < 600 && CompletedBytes(sdk.Received()) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return CompletedBytes(sdk.Received()) > 0;
}

// True once the SDK process's peer was told of `status` (within a minute).
bool SdkToldOf(const RecordPeer& sdk, const std::string& status) {
  const auto told = [&] {
    const std::vector<std::string> statuses = NoticeStatuses(sdk.Received());
    return std::find(statuses.begin(), statuses.end(), status) != statuses.end();
  };
  for (int i = 0; i < 600 && !told(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return told();
}

// A slow download paused and resumed by the app store's SDK process: while
// paused no byte moves on, after the resume it finishes.
TEST_F(InstallerEndToEndTest, PauseHoldsTheDownloadAndResumeFinishesIt) {
  AnswerDemoComponents(FaultClientUrl("e2epause", "rate=20000"));
  // The notices as the SDK process gets them without elevation; the
  // requests go out from the machine-wide side.
  RecordPeer sdk;
  ASSERT_TRUE(sdk.Start(dir_ / L"sdk_peer.exe", 20001, 80001, dir_ / L"notices.jsonl", true));

  InstallerRun run;
  ASSERT_TRUE(run.Start(installer_, SilentArguments(L"--app-id com.e2e.app --sdk-product e2esdk"))) << run.failure();
  ASSERT_TRUE(DownloadUnderWay(sdk)) << NewLog();
  ASSERT_TRUE(SendInstallCtrl(1));
  ASSERT_TRUE(WaitForLog("[user-ctrl] pause")) << NewLog();
  // The download tells of the pause once its transfer has stopped, after
  // the progress of what was under way when the pause came.
  ASSERT_TRUE(SdkToldOf(sdk, "paused")) << NewLog();
  const uint64_t paused_at = CompletedBytes(sdk.Received());
  // Watched a while (the download counts its bytes twice a second): no
  // progress while paused.
  std::this_thread::sleep_for(std::chrono::seconds(4));
  EXPECT_EQ(CompletedBytes(sdk.Received()), paused_at);
  EXPECT_LT(paused_at, fs::file_size(RigArchive("e2e-client")));

  ASSERT_TRUE(SendInstallCtrl(0));
  ReleaseFaultClient("e2epause");
  EXPECT_EQ(run.Wait(240000), 0u) << NewLog();
  sdk.Stop();
  EXPECT_NE(NewLog().find("[user-ctrl] resume"), std::string::npos);
  EXPECT_GT(CompletedBytes(sdk.Received()), paused_at);
  EXPECT_TRUE(ReadString(HKEY_LOCAL_MACHINE, kUninstallKey, L"UninstallString"));
}

// A stop during the download ends the program with 102 and registers nothing.
TEST_F(InstallerEndToEndTest, StopDuringTheDownloadEndsWith102AndNoProduct) {
  AnswerDemoComponents(FaultClientUrl("e2estop", "rate=20000"));
  RecordPeer sdk;
  ASSERT_TRUE(sdk.Start(dir_ / L"sdk_peer.exe", 20001, 80001, dir_ / L"notices.jsonl", true));

  InstallerRun run;
  ASSERT_TRUE(run.Start(installer_, SilentArguments(L"--app-id com.e2e.app --sdk-product e2esdk"))) << run.failure();
  ASSERT_TRUE(DownloadUnderWay(sdk)) << NewLog();
  ASSERT_TRUE(SendInstallCtrl(2));
  EXPECT_EQ(run.Wait(120000), 102u) << NewLog();
  sdk.Stop();
  EXPECT_NE(NewLog().find("[user-ctrl] stop"), std::string::npos);
  EXPECT_FALSE(settings_test::KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
  EXPECT_FALSE(settings_test::KeyExists(HKEY_CLASSES_ROOT, L"Quillorane"));
  EXPECT_FALSE(ReadString(HKEY_LOCAL_MACHINE, ProductKey(), L"InstallPath"));
  const std::wstring client_key = base::PathManager::GetInstance().GetRegistryKey(base::ComponentKind::kClient);
  EXPECT_FALSE(ReadString(HKEY_CURRENT_USER, client_key, L"Version"));
}

// The engine's setup fails after the client's has copied the client's files:
// the run ends with 3 and rolls the product's keys back, and the launcher it
// leaves on disk gets no link, nor the desktop link's mark, so that the next
// install that completes makes them.
TEST_F(InstallerEndToEndTest, ASetupThatFailsAfterTheClientsLeavesNoLinks) {
  const std::string nginx = EnvUtf8("QL_HTTP_NGINX_URL") + "/files/";
  // The engine's setup is the engine tests' box, whose file version the
  // listed version must not exceed.
  const json components = json::array(
      {Component("e2e-client", 1, nginx + "e2e-client.7z"),
       web_api_rig::ComponentRecord("engine-test-engine-fails", 2, RigArchive("engine-test-engine-fails"),
                                    nginx + "engine-test-engine-fails.7z", "2.0.0.2")});
  RigPost("/_rig/answer?match=" + base::UrlEncode(match_),
          json{{"code", 0}, {"msg", "SUCCESS"}, {"data", {{"version", "5.0.0.1"}, {"components", components}}}}.dump());

  // The archives a failed install keeps for the next run go to this case's
  // own folder: left in the data folder, whose key the rollback removes, they
  // would answer the next case's list of the same names.
  const fs::path archives = dir_ / L"archives";
  InstallerRun run;
  ASSERT_TRUE(run.Start(installer_, SilentArguments(L"--download-directory \"" + archives.wstring() + L"\"")))
      << run.failure();
  EXPECT_EQ(run.Wait(240000), 3u) << NewLog();
  // The engine's setup ran and failed by itself (it ends with 7), after the
  // client's: a setup the installer refused (its kind, its version), a start
  // of it that Wine refused (1359) or a failed client setup ends with 3 too,
  // and would leave the rest of the case nothing to show.
  // (The product log ends its lines with a bare line feed.)
  const std::string log = NewLog();
  EXPECT_NE(log.find("execute setup fail, code: 7\n", log.find("start install engine-test-engine-fails")),
            std::string::npos)
      << log;

  // The product's keys are gone, so the client's folder is the default one.
  EXPECT_FALSE(ReadString(HKEY_LOCAL_MACHINE, ProductKey(), L"InstallPath"));
  const fs::path client_install = ClientInstallDir();
  EXPECT_TRUE(fs::is_regular_file(client_install / L"QuilloraneLauncher.exe")) << client_install << "\n" << NewLog();
  EXPECT_FALSE(fs::exists(DesktopFolder() / kLinkName));
  EXPECT_FALSE(fs::exists(StartMenuFolder() / kLinkName));
  EXPECT_FALSE(GetRawValue(HKEY_CURRENT_USER, ProductKey() + L"\\Mark", kDesktopLinkMark).found);
  std::error_code ignored;
  fs::remove_all(client_install.parent_path(), ignored);
}

// --- Telemetry ---------------------------------------------------------------

// The install-context keys and their values for this test's install record.
std::vector<std::pair<std::string, std::string>> ContextOf(uint64_t channel) {
  return {{"appid", ""},         {"apptype", "0"},         {"channel_id", std::to_string(channel)},
          {"build_id", "1"},     {"installer_version", "1.0.0.0"}, {"from_source", ""},
          {"sdk_product", ""},   {"engine_type", "1"},     {"brand_code", "0"}};
}

const char* const kCommonKeys[] = {"architecture", "biz_id", "cpu_core_number", "logic_cpu_core_number",
                                   "windows_manufacturer", "tuvo_guid", "guid", "locale", "system_type",
                                   "system_version", "physical_memory", "session_id", "install_source",
                                   "cpu_vendor", "cpu_model", "laptop", "ac_status", "power_strategy",
                                   "opengl_demo_enable"};
const char* const kVolatileKeys[] = {
    "main_version", "abox_version", "applet_version", "zephris_version", "image_version", "client_type",
    "hyperv_enable", "vt_enable", "media_channel", "exp_id", "dpi", "screen_inch", "resolution", "imei",
    "login_openid", "login_type", "region", "memory_avail_phys", "graphics_type", "graphics_vendor",
    "opengl_version", "graphics_driver_version", "graphics_driver_publish_date", "graphics_card_count",
    "second_graphics_type", "second_graphics_vendor", "second_graphics_driver_version",
    "second_graphics_driver_publish_date", "vdi_disc_type", "vdi_disk_bus_type", "cpu_special_instruction",
    "security_software_type", "d36", "is_system_tray_mode", "image_boot_count"};

bool IsHex32(const std::string& text) {
  return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// One expected event: its code and the keys it must carry with their values.
struct ExpectedEvent {
  std::string code;
  std::vector<std::pair<std::string, std::string>> keys;
};

class InstallerTelemetryTest : public InstallerEndToEndTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(telemetry_rig::CollectorProgramExists()) << telemetry_rig::CollectorProgram();
    ASSERT_TRUE(telemetry_rig::CollectorHostIsLoopback()) << "the collector host must map to 127.0.0.1";
    InstallerEndToEndTest::SetUp();
  }

  // This run's events, in the order they were raised.
  std::vector<json> RunEvents() { return e2e_rig::RunEvents(collector_.Events(), channel_); }

  // The install's own events, in order; `with_side_events` adds the
  // environment report (its thread runs beside the install) and the web
  // requests' reports, which come wherever a request ends.
  static std::vector<std::string> Codes(const std::vector<json>& events, bool with_side_events = false) {
    std::vector<std::string> codes;
    for (const json& event : events) {
      const std::string code = event.value("event_code", "");
      if (with_side_events || (code != "env_status" && code != "cgi_monitor")) codes.push_back(code);
    }
    return codes;
  }

  // Waits until the run's events (without the side events) are `expected`,
  // then checks each event's keys, the context, the common and the volatile
  // parameters. Every run makes web requests, and each reports itself.
  void ExpectEvents(const std::vector<ExpectedEvent>& expected, std::chrono::milliseconds timeout) {
    std::vector<std::string> codes;
    for (const auto& e : expected) codes.push_back(e.code);
    std::vector<json> events;
    telemetry_rig::WaitFor(
        [&] {
          events = RunEvents();
          const std::vector<std::string> all = Codes(events, true);
          return Codes(events) == codes && std::count(all.begin(), all.end(), std::string("env_status")) == 1;
        },
        timeout);
    ASSERT_EQ(Codes(events), codes) << collector_.Log() << NewLog();
    const std::vector<std::string> all = Codes(events, true);
    EXPECT_NE(std::find(all.begin(), all.end(), std::string("cgi_monitor")), all.end()) << collector_.Log();
    std::string session;
    size_t next = 0;
    for (const json& event : events) {
      const json& params = event["params"];
      const std::string code = event.value("event_code", "");
      SCOPED_TRACE(code);
      if (code == "cgi_monitor") continue;  // shown by the request reports' own test
      for (const char* key : kCommonKeys) EXPECT_TRUE(params.contains(key)) << key;
      for (const char* key : kVolatileKeys) EXPECT_TRUE(params.contains(key)) << key;
      EXPECT_EQ(params.value("biz_id", ""), "Quillorane");
      EXPECT_EQ(params.value("system_type", ""), "windows");
      EXPECT_EQ(params.value("power_strategy", ""), "0");
      EXPECT_EQ(params.value("region", ""), "CN");
      EXPECT_EQ(params.value("imei", "x"), "");
      EXPECT_TRUE(IsHex32(params.value("guid", ""))) << params.value("guid", "");
      EXPECT_TRUE(IsHex32(params.value("tuvo_guid", ""))) << params.value("tuvo_guid", "");
      EXPECT_EQ(params.value("session_id", "").size(), 36u);
      const std::string memory = params.value("memory_avail_phys", "");
      EXPECT_TRUE(memory.size() > 2 && memory.substr(memory.size() - 2) == "MB") << memory;
      if (session.empty()) session = params.value("session_id", "");
      if (code == "env_status") {
        for (const char* key : {"source", "hyperv_state", "vt_state", "vt_support", "ept_state", "base_board_vendor"}) {
          EXPECT_TRUE(params.contains(key)) << key;
        }
        EXPECT_EQ(params.value("source", ""), "QuilloraneInstaller.exe");
        EXPECT_FALSE(params.contains("appid"));  // no install context
        continue;
      }
      const ExpectedEvent& want = expected[next++];
      for (const auto& [key, value] : ContextOf(channel_)) EXPECT_EQ(params.value(key, "<absent>"), value) << key;
      EXPECT_TRUE(params.value("new_install", "") == "1" || params.value("new_install", "") == "0");
      for (const auto& [key, value] : want.keys) EXPECT_EQ(params.value(key, "<absent>"), value) << key;
    }
  }

  telemetry_rig::CollectorRig collector_;
};

TEST_F(InstallerTelemetryTest, FreshInstallReportsEveryStageInOrder) {
  ASSERT_TRUE(collector_.Start("ok"));
  AnswerDemoComponents();
  InstallerRun run;
  ASSERT_TRUE(run.Start(installer_, SilentArguments())) << run.failure();
  EXPECT_EQ(run.Wait(240000), 0u) << NewLog();
  run.End();
  ExpectEvents({{"common_action", {{"state", "start"}, {"new_install", "1"}}},
                {"installer_download_start", {{"new_install", "1"}}},
                {"installer_download_complete", {{"result", "0"}, {"error_code", "0"}}},
                {"installer_install_start", {}},
                {"engine_install", {}},
                {"engine_installed", {}},
                {"installer_install_complete", {{"result", "0"}, {"error_code", "0"}}},
                {"common_action", {{"state", "complete"}}},
                {"installer_launch_store", {{"result", "1"}}}},
               std::chrono::seconds(30));
}

// The download stage fails at once: where its archives must go stands a
// file. A download the server refuses ends the same way, as the same failed
// download (result 2) after the engine's series of attempts, which the
// engine's download tests wait out with short pauses.
TEST_F(InstallerTelemetryTest, FailedDownloadReportsResultTwo) {
  ASSERT_TRUE(collector_.Start("ok"));
  AnswerDemoComponents();
  const fs::path archives = dir_ / L"archives";
  std::ofstream(archives, std::ios::binary) << "not a folder";
  ASSERT_TRUE(fs::is_regular_file(archives));
  InstallerRun run;
  ASSERT_TRUE(run.Start(installer_, SilentArguments(L"--download-directory \"" + archives.wstring() + L"\"")))
      << run.failure();
  EXPECT_EQ(run.Wait(240000), 2u) << NewLog();
  run.End();
  EXPECT_NE(NewLog().find("BadExit archive folder not safe"), std::string::npos) << NewLog();
  ExpectEvents({{"common_action", {{"state", "start"}, {"new_install", "1"}}},
                {"installer_download_start", {}},
                {"installer_download_complete", {{"result", "-1"}, {"error_code", "2"}}},
                {"dt_error",
                 {{"error_code", "2"}, {"page_id", "popup_install"}, {"card_id", "installing_card"}}}},
               std::chrono::seconds(30));
}

// The collector is down when the install starts and comes back while the
// download runs: the events raised meanwhile are kept in the store and sent
// again from there while the download still goes on, which is then let go.
// It comes back as soon as the download starts: a request refused on four
// reloads (about 15 s) has had ten tries and waits 100 s before the next,
// longer than the rest of the install, which a slow start-up under load
// would otherwise reach.
TEST_F(InstallerTelemetryTest, EventsRaisedWhileTheCollectorIsDownArriveOnceItIsBack) {
  AnswerDemoComponents(FaultClientUrl("e2etelslow", "rate=20000"));
  InstallerRun run;
  ASSERT_TRUE(run.Start(installer_, SilentArguments())) << run.failure();
  ASSERT_TRUE(WaitForLog("NotifyDownloadStart")) << NewLog();
  ASSERT_TRUE(collector_.Start("ok"));
  // The start's event was raised while the collector was down, the
  // download's about when it came back. The wait outlasts the download (78 s
  // at this rate), so that events sent only after it show as such.
  const auto sent_from_the_store = [&] {
    const std::vector<std::string> codes = Codes(RunEvents());
    return std::find(codes.begin(), codes.end(), "common_action") != codes.end() &&
           std::find(codes.begin(), codes.end(), "installer_download_start") != codes.end();
  };
  EXPECT_TRUE(telemetry_rig::WaitFor(sent_from_the_store, std::chrono::seconds(120))) << collector_.Log();
  EXPECT_EQ(NewLog().find("NotifyDownloadEnd"), std::string::npos) << "the download ended before them";
  ReleaseFaultClient("e2etelslow");
  EXPECT_EQ(run.Wait(240000), 0u) << NewLog();
  run.End();
  ExpectEvents({{"common_action", {{"state", "start"}}},
                {"installer_download_start", {}},
                {"installer_download_complete", {{"result", "0"}}},
                {"installer_install_start", {}},
                {"engine_install", {}},
                {"engine_installed", {}},
                {"installer_install_complete", {{"result", "0"}}},
                {"common_action", {{"state", "complete"}}},
                {"installer_launch_store", {{"result", "1"}}}},
               std::chrono::seconds(60));
}

}  // namespace
