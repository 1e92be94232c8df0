// QuilloraneInstaller.exe, stamped with an install record of this test's own
// channel, installing a large client component from the fault server:
// - killed (TerminateProcess) at a point of the download or of the install
//   stage and started again, the second run ends with exit code 0 and the
//   files it left are the component's files byte for byte, and no byte range
//   that the downloader's resume index held at the kill is fetched again.
//   Each point waits for its own event (the resume index on disk, a log
//   line, the component's setup held by the rig: testing/held_setup), and
//   what stands at the kill shows that the kill landed inside its window;
// - with the data folder on a drive cut back below the component's size
//   before it is unpacked, the run fails with the unpacking's result code
//   before a byte is unpacked, leaves no product registered and logs the
//   room the component needs; the next run, with room again, installs the
//   product.
#include <windows.h>

#include <shlobj.h>
#include <winioctl.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "base/path_manager.h"
#include "base/registry.h"
#include "base/scoped_handle.h"
#include "base/string_util.h"
#include "base/text_conversion.h"
#include "base/tests/settings_test_util.h"
#include "net/web_api_endpoint.h"
#include "net/web_request.h"
#include "src/zephris_install/tests/installer_run.h"
#include "src/zephris_install/tests/installer_test_util.h"
#include "testing/process/start_process.h"
#include "testing/process/wine_drive.h"
#include "testing/web_api/channel_claim.h"
#include "testing/web_api/component_record.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using installer_test::EnvUtf8;
using installer_test::ProductLogFrom;
using installer_test::ProductLogSize;
using installer_test::ReadFile;
using installer_test::ReadString;
using installer_test::RigPost;
using settings_test::KeyExists;

constexpr char kComponent[] = "resume-client";
constexpr wchar_t kUninstallKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillorane";
// Result codes of the installer program (its exit code in silent mode).
constexpr DWORD kResultSuccess = 0;
constexpr DWORD kResultExtractFailed = 5;

// The .lnk files of the shell folders where the installer puts its links.
std::set<fs::path> Links() {
  std::set<fs::path> links;
  for (const KNOWNFOLDERID* id : {&FOLDERID_Desktop, &FOLDERID_PublicDesktop, &FOLDERID_Programs,
                                  &FOLDERID_CommonPrograms}) {
    PWSTR folder = nullptr;
    if (SUCCEEDED(::SHGetKnownFolderPath(*id, 0, nullptr, &folder))) {
      std::error_code error;
      for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().extension() == L".lnk") links.insert(it->path());
      }
    }
    ::CoTaskMemFree(folder);
  }
  return links;
}

// A byte range [first, last] of the archive.
struct Range {
  int64_t first;
  int64_t last;
};

// The fault server's GET lines ("GET bytes=A-B STATUS BYTES") as ranges.
std::vector<Range> GetRanges(const std::string& stats, int64_t file_size) {
  std::vector<Range> ranges;
  const std::regex line(R"(GET (\S+) (\d+) \d+)");
  for (std::sregex_iterator it(stats.begin(), stats.end(), line), end; it != end; ++it) {
    const std::string range = (*it)[1];
    std::smatch m;
    if (range == "-") {
      ranges.push_back({0, file_size - 1});
    } else if (std::regex_match(range, m, std::regex(R"(bytes=(\d+)-(\d*))"))) {
      ranges.push_back({std::stoll(m[1]), m[2].length() ? std::stoll(m[2]) : file_size - 1});
    } else {
      ADD_FAILURE() << "unexpected range in " << it->str();
    }
  }
  return ranges;
}

// The bytes that a resume index vouches for: each slice's first `capacity`
// bytes. Empty when there is no index or it does not read.
std::vector<Range> IndexedRanges(const fs::path& index) {
  std::vector<Range> held;
  const std::string bytes = ReadFile(index);
  constexpr char kMagic[] = "COURIER:SEGMENT-DOWNLOAD(2.0)";
  if (bytes.rfind(kMagic, 0) != 0) return held;
  const json root = json::parse(bytes.substr(sizeof(kMagic) - 1), nullptr, false);
  if (!root.is_object() || !root.contains("slices")) return held;
  for (const json& slice : root["slices"]) {
    const int64_t begin = slice.value("begin", int64_t{0});
    const int64_t capacity = slice.value("capacity", int64_t{0});
    if (capacity > 0) held.push_back({begin, begin + capacity - 1});
  }
  return held;
}

// Where a case kills the first run: each point waits for an event of its
// own, and the state left at the kill shows that the window was hit.
enum class Trigger {
  kSentNothingHeld,  // the fault server has sent bytes; no resume index yet
  kIndexHolds,       // the resume index vouches for at least `fraction`
  kLogLine,          // the run's product log holds `line`
  kSetupHeld,        // the rig's held setup waits at `hold` (before or after
                     // the component's own setup)
};

struct KillPoint {
  const char* name;
  Trigger trigger;
  double fraction;
  const char* line;
  const char* hold;  // "before" or "after" for kSetupHeld
};

// The downloader saves its resume index every ten seconds of a download. The
// first run of a download point is slowed by the fault server so that its
// download spans two saves: the index points find the first (about two
// fifths of the archive) and the second (about four fifths).
const KillPoint kKillPoints[] = {
    // Bytes on the way and nothing to resume from: the rerun starts afresh.
    {"DownloadStartedNothingHeld", Trigger::kSentNothingHeld, 0, nullptr, nullptr},
    {"FirstIndexSaved", Trigger::kIndexHolds, 0.0, nullptr, nullptr},
    // More than the first save can hold (three slices of 384 KiB/s for ten
    // seconds: 45 %).
    {"SecondIndexSaved", Trigger::kIndexHolds, 0.6, nullptr, nullptr},
    // The archive is whole: its check before unpacking, then the unpacking.
    {"InstallStageStarted", Trigger::kLogLine, 0, "start install resume-client", nullptr},
    // Unpacked, its setup about to run: the component's files stand, the
    // client's version does not.
    {"Unpacked", Trigger::kSetupHeld, 0, nullptr, "before"},
    // The setup has run: the client's files and version stand, the product's
    // version value and uninstall entry do not. The rerun must not take the
    // files for an installed product.
    {"SetupDone", Trigger::kSetupHeld, 0, nullptr, "after"},
    // The product is registered: only its links and the client's start are
    // left.
    {"Registered", Trigger::kLogLine, 0, "NotifyInstallEnd", nullptr},
};

int64_t HeldBytes(const std::vector<Range>& held) {
  int64_t bytes = 0;
  for (const Range& r : held) bytes += r.last - r.first + 1;
  return bytes;
}

// Sets an environment variable of this process (and so of the installer it
// starts) for as long as it lives.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const wchar_t* name, const std::wstring& value) : name_(name) {
    ::SetEnvironmentVariableW(name_, value.c_str());
  }
  ~ScopedEnvironment() { ::SetEnvironmentVariableW(name_, nullptr); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const wchar_t* name_;
};

// Free bytes of a drive for this process; 0 when it cannot be read.
uint64_t FreeBytes(const wchar_t* root) {
  ULARGE_INTEGER available{};
  return ::GetDiskFreeSpaceExW(root, &available, nullptr, nullptr) ? available.QuadPart : 0;
}

// The filling disk of resume-disk.sh, worked from inside Wine: the drive
// that the installer's folders go to (S: of this case's prefix, roomier
// than any other while it is grown) and that is cut back to 16 MiB under
// the run. Wine starts a program that is not a Windows one as a host
// process and gives no handle to wait on: the script leaves its exit code
// in a file. Unmapped and emptied when the object goes.
class FillingDisk {
 public:
  static constexpr wchar_t kLetter = L'S';
  static constexpr wchar_t kRoot[] = L"S:\\";

  FillingDisk() {
    const char* prefix = std::getenv("WINEPREFIX");
    prefix_ = prefix ? prefix : "";
    const std::string state = EnvUtf8("QL_RESUME_DISK_STATE");
    folder_ = state.rfind("Z:", 0) == 0 ? state.substr(2) : state;
  }
  ~FillingDisk() {
    if (mapped_) {
      EXPECT_EQ(testing_process::MapWineDrive(kLetter, ""), "");
    }
    if (!prefix_.empty()) {
      EXPECT_EQ(Run("drop"), "");
    }
  }

  // Roomier than any other drive, and drive S: of this prefix.
  std::string Grow() {
    std::string failure = Run("grow");
    if (failure.empty() && !mapped_) {
      failure = testing_process::MapWineDrive(kLetter, folder_ + "_filling");
      mapped_ = failure.empty();
    }
    return failure;
  }
  FillingDisk(const FillingDisk&) = delete;
  FillingDisk& operator=(const FillingDisk&) = delete;

  const std::string& prefix() const { return prefix_; }

  // "" when `action` (grow, fill or drop) was done, else what went wrong.
  std::string Run(const std::string& action) {
    const fs::path work = L"Z:\\tmp\\ql-resume-disk-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                          std::to_wstring(++runs_);
    std::error_code ignored;
    fs::remove_all(work, ignored);
    fs::create_directories(work);
    const std::string unix_work = "/tmp/ql-resume-disk-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                  std::to_string(runs_);
    const std::string body = "exec </dev/null >/dev/null 2>&1; bash '" + EnvUtf8("QL_RESUME_DISK_SCRIPT") + "' " +
                             action + " '" + prefix_ + "' '" + folder_ + "' >" + unix_work + "/out 2>&1; echo $? >" +
                             unix_work + "/rc.part && mv " + unix_work + "/rc.part " + unix_work + "/rc";
    std::wstring command = L"Z:\\bin\\sh -c \"" + base::Utf8ToWide(body) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!testing_process::CreateChild(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                      &process)) {
      return "sh did not start: " + std::to_string(::GetLastError());
    }
    base::ScopedKernelHandle thread(process.hThread);
    base::ScopedKernelHandle handle(process.hProcess);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(work / L"rc") && std::chrono::steady_clock::now() < deadline) ::Sleep(10);
    const std::string rc = ReadFile(work / L"rc");
    const std::string out = ReadFile(work / L"out");
    fs::remove_all(work, ignored);
    if (rc.empty()) return "resume-disk.sh " + action + " did not end";
    if (std::atoi(rc.c_str()) != 0) return "resume-disk.sh " + action + " failed: " + out;
    return "";
  }

 private:
  std::string prefix_;
  std::string folder_;
  int runs_ = 0;
  bool mapped_ = false;
};

class InstallerResumeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base::PathManager::GetInstance().Init(L"Quillorane");
    product_key_ = base::PathManager::GetInstance().GetRegistryKey(base::ComponentKind::kProduct);
    client_key_ = base::PathManager::GetInstance().GetRegistryKey(base::ComponentKind::kClient);
    links_before_ = Links();
    ClearProduct();
    // The web API's test endpoint.
    ASSERT_TRUE(base::WriteRegQword(HKEY_CURRENT_USER, product_key_, L"api_debug_mode", 1));
    const DWORD pid = ::GetCurrentProcessId();
    dir_ = fs::temp_directory_path() / (L"QlResume" + std::to_wstring(pid));
    fs::remove_all(dir_);
    // The archive folder is the installer's to make: one found there it
    // would leave alone.
    fs::create_directories(dir_);
    // Seven digits from 4, apart from the engine tests' channels; the fault
    // server's keys are made from it too.
    ASSERT_TRUE(claim_.claimed()) << "no free channel";
    channel_ = claim_.channel();
    match_ = installer_test::ChannelMatch(channel_);
    const json record = {{"channel_id", channel_},   {"build_id", 1},
                         {"source_trace", "resume"}, {"version", "1.0.0.0"},
                         {"display_name", "Quillorane"}, {"auto_start_market", 1},
                         {"create_desktop_link", 1}, {"create_start_menu_link", 1},
                         {"show_tray_icon", 1},      {"install_mode", 2},
                         {"pullup_type", 1}};
    installer_ = dir_ / L"QuilloraneInstaller.exe";
    ASSERT_EQ(installer_test::StampInstaller(record, installer_), "");
    archive_ = fs::path(base::Utf8ToWide(EnvUtf8("QL_HTTP_RIG_WWW"))) / (std::string(kComponent) + ".7z");
    ASSERT_TRUE(fs::exists(archive_)) << archive_.string();
    archive_size_ = static_cast<int64_t>(fs::file_size(archive_));
  }

  void TearDown() override {
    RigPost("/_rig/answer?match=" + base::UrlEncode(match_), "");
    ClearProduct();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // The product's folders as its keys name them now; a failed run deletes
  // the keys, so each run's are noted when it ends.
  void NoteFolders() {
    for (const wchar_t* value : {L"InstallPath", L"QuilloraneData"}) {
      const std::optional<std::wstring> folder = ReadString(HKEY_LOCAL_MACHINE, product_key_, value);
      if (folder && fs::path(*folder).filename().wstring().find(L"Quillorane") == 0) folders_.insert(*folder);
    }
  }

  // Nothing of the product left: its folders, keys, links and associations.
  void ClearProduct() {
    std::error_code ignored;
    NoteFolders();
    for (const fs::path& folder : folders_) fs::remove_all(folder, ignored);
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
      for (const wchar_t* key : {L"Software\\Classes\\Quillorane", L"Software\\Classes\\Zephris.apk",
                                 L"Software\\Classes\\.apk"}) {
        base::DeleteRegTree(root, key);
      }
      base::DeleteRegTree(root, product_key_);
    }
    base::DeleteRegTree(HKEY_LOCAL_MACHINE, kUninstallKey);
    for (const fs::path& link : Links()) {
      if (!links_before_.count(link)) fs::remove(link, ignored);
    }
  }

  // The web API lists the one client component, served by the fault server
  // under `key` with `query`.
  void AnswerClient(const std::string& key, const std::string& query) {
    const json component = web_api_rig::ComponentRecord(
        kComponent, 1, archive_, EnvUtf8("QL_HTTP_FAULT_URL") + "/files/" + kComponent + ".7z?key=" + key + query,
        "5.0.0.1");
    const json answer = {{"code", 0},
                         {"msg", "SUCCESS"},
                         {"data", {{"version", "2.0.0.1"}, {"components", json::array({component})}}}};
    RigPost("/_rig/answer?match=" + base::UrlEncode(match_), answer.dump());
  }

  std::string FaultStats(const std::string& key) const {
    const fs::path file = dir_ / L"stats.txt";
    const net::HttpResult r = net::CurlDownload(EnvUtf8("QL_HTTP_FAULT_URL") + "/stats?key=" + key, file.wstring(), net::kMaxAnswerBytes);
    EXPECT_EQ(r.http_code, 200);
    return ReadFile(file);
  }

  // Runs the installer silently with its archives in `archives`. When `kill`
  // says so while it runs, terminates it there and returns nullopt; otherwise
  // its exit code.
  std::optional<DWORD> RunInstaller(const fs::path& archives, const std::function<bool()>& kill, bool* killed) {
    *killed = false;
    std::optional<DWORD> exit_code;
    {
      installer_test::InstallerRun run;
      if (!run.Start(installer_,
                     L"--mode 2 --disable-self-update 1 --download-directory \"" + archives.wstring() + L"\"",
                     dir_)) {
        ADD_FAILURE() << "the installer did not start in its job: " << run.failure();
        return std::nullopt;
      }
      // Bounded only so that a hung installer fails the case instead of ctest.
      for (int turn = 0; turn < 20000; ++turn) {
        if ((exit_code = run.Wait(10))) break;
        if (kill && kill()) {
          run.Kill();
          *killed = true;
          break;
        }
      }
    }  // the job ends what the installer left
    NoteFolders();
    EXPECT_TRUE(exit_code || *killed) << "the installer did not end";
    return exit_code;
  }

  fs::path ComponentFolder() const {
    const std::optional<std::wstring> data = ReadString(HKEY_LOCAL_MACHINE, product_key_, L"QuilloraneData");
    return data ? fs::path(*data) / L"Component" / kComponent : fs::path();
  }

  fs::path IndexPath() const { return dir_ / L"archives" / (std::string(kComponent) + ".7z.dlindex"); }
  fs::path HoldFolder() const { return dir_ / L"hold"; }

  // The bytes the fault server has sent for `key`, counted as they go out.
  int64_t SentBytes(const std::string& key) const {
    const std::string stats = FaultStats(key);
    int64_t sent = 0;
    const std::regex get(R"(GET \S+ \d+ (\d+))");
    for (std::sregex_iterator it(stats.begin(), stats.end(), get), end; it != end; ++it) {
      sent += std::stoll((*it)[1]);
    }
    return sent;
  }

  // True once `point` is reached by the run whose log starts at `log_start`.
  bool Reached(const KillPoint& point, std::uintmax_t log_start, const std::string& key) const {
    switch (point.trigger) {
      case Trigger::kSentNothingHeld:
        return SentBytes(key) > 0;
      case Trigger::kIndexHolds: {
        // An index read while it is written does not parse and holds nothing.
        const int64_t held = HeldBytes(IndexedRanges(IndexPath()));
        return held > 0 && static_cast<double>(held) >= point.fraction * static_cast<double>(archive_size_);
      }
      case Trigger::kLogLine:
        return ProductLogFrom(log_start).find(point.line) != std::string::npos;
      case Trigger::kSetupHeld:
        return fs::exists(HoldFolder() / (std::string(point.hold) == "before" ? L"setup-started" : L"setup-done"));
    }
    return false;
  }

  // The state the kill left shows that it landed inside `point`'s window.
  void ExpectInsideTheWindow(const KillPoint& point, int64_t held_bytes) const {
    const bool client_version = settings_test::GetRawValue(HKEY_CURRENT_USER, client_key_, L"Version").found;
    const bool product_version = settings_test::GetRawValue(HKEY_LOCAL_MACHINE, product_key_, L"Version").found;
    const bool uninstall_entry = KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey);
    const fs::path whole_archive = dir_ / L"archives" / (std::string(kComponent) + ".7z");
    switch (point.trigger) {
      case Trigger::kSentNothingHeld:
        EXPECT_EQ(held_bytes, 0) << "the index was saved before the kill";
        EXPECT_FALSE(fs::exists(whole_archive)) << "the download had ended";
        break;
      case Trigger::kIndexHolds:
        EXPECT_GT(held_bytes, 0);
        EXPECT_GE(static_cast<double>(held_bytes), point.fraction * static_cast<double>(archive_size_));
        EXPECT_LT(held_bytes, archive_size_) << "the download had ended";
        EXPECT_FALSE(fs::exists(whole_archive)) << "the download had ended";
        break;
      case Trigger::kLogLine:
        if (std::string(point.line) == "NotifyInstallEnd") {
          EXPECT_TRUE(uninstall_entry && product_version) << "not registered yet";
        } else {
          EXPECT_TRUE(fs::exists(whole_archive)) << "the download had not ended";
          EXPECT_FALSE(client_version) << "the setup had run";
        }
        break;
      case Trigger::kSetupHeld:
        EXPECT_TRUE(fs::exists(ComponentFolder() / L"Setup.real.exe")) << "not unpacked";
        if (std::string(point.hold) == "before") {
          EXPECT_FALSE(client_version) << "the setup had run";
        } else {
          EXPECT_TRUE(client_version) << "the setup had not run";
        }
        EXPECT_FALSE(product_version) << "the product's version was written";
        EXPECT_FALSE(uninstall_entry) << "the product was registered";
        break;
    }
  }

  // The installed files are the sources' bytes: the unpacked component, and
  // what its setup copied into the install folder.
  void ExpectByteExactInstall() const {
    const fs::path source(base::Utf8ToWide(EnvUtf8("QL_RESUME_SOURCE")));
    const fs::path unpacked = ComponentFolder();
    ASSERT_FALSE(unpacked.empty()) << "no QuilloraneData";
    size_t files = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(source)) {
      if (!entry.is_regular_file()) continue;
      const fs::path relative = fs::relative(entry.path(), source);
      EXPECT_TRUE(ReadFile(unpacked / relative) == ReadFile(entry.path())) << relative.string();
      ++files;
    }
    EXPECT_GE(files, 14u);
    EXPECT_TRUE(ReadFile(dir_ / L"archives" / (std::string(kComponent) + ".7z")) == ReadFile(archive_));
    const std::optional<std::wstring> install = ReadString(HKEY_LOCAL_MACHINE, product_key_, L"InstallPath");
    const std::optional<std::wstring> version = ReadString(HKEY_CURRENT_USER, client_key_, L"Version");
    ASSERT_TRUE(install && version);
    const fs::path application = fs::path(*install) / L"Application";
    const struct {
      fs::path installed;
      const wchar_t* source;
    } copies[] = {
        {application / L"QuilloraneLauncher.exe", L"QuilloraneLauncher.exe"},
        {application / L"Uninstall.exe", L"Uninstall.exe"},
        {application / L"resources" / L"icon" / L"apk.ico", L"resources\\icon\\apk.ico"},
        {application / *version / L"Quillorane.exe", L"Quillorane.exe"},
        {application / *version / L"QuilloraneEmulator.exe", L"QuilloraneEmulator.exe"},
    };
    for (const auto& copy : copies) {
      const std::string bytes = ReadFile(copy.installed);
      EXPECT_FALSE(bytes.empty()) << copy.installed.string();
      EXPECT_TRUE(bytes == ReadFile(source / copy.source)) << copy.installed.string();
    }
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
  }

  std::wstring product_key_;
  std::wstring client_key_;
  std::set<fs::path> links_before_;
  std::set<fs::path> folders_;
  fs::path dir_;
  fs::path installer_;
  fs::path archive_;
  int64_t archive_size_ = 0;
  web_api_rig::ChannelClaim claim_{4000000};
  uint64_t channel_ = 0;
  std::string match_;
};

class KillAndResumeTest : public InstallerResumeTest, public ::testing::WithParamInterface<KillPoint> {};

TEST_P(KillAndResumeTest, TheRunAfterTheKillCompletesTheInstallWithoutFetchingHeldBytesAgain) {
  const KillPoint& point = GetParam();
  const std::string key = "resume" + std::to_string(channel_) + point.name;
  // The download points: the first three GETs (one a slice) at most 384 KiB
  // a second, so that the first run's download spans two saves of the
  // resume index; the rerun's GETs go at full speed from the same URL (the
  // index holds only for the URL it was made for). The other points get the
  // archive at full speed.
  const bool download_point = point.trigger == Trigger::kSentNothingHeld || point.trigger == Trigger::kIndexHolds;
  AnswerClient(key, download_point ? "&rate=393216&rate_gets=3" : "");
  const std::uintmax_t log_start = ProductLogSize();

  bool killed = false;
  std::optional<DWORD> first;
  {
    // The rig's held setup of the component waits where the point says,
    // for this run only.
    std::optional<ScopedEnvironment> hold, hold_at;
    if (point.trigger == Trigger::kSetupHeld) {
      hold.emplace(L"QL_SETUP_HOLD", HoldFolder().wstring());
      hold_at.emplace(L"QL_SETUP_HOLD_AT", base::Utf8ToWide(point.hold));
    }
    first = RunInstaller(dir_ / L"archives", [&] { return Reached(point, log_start, key); }, &killed);
  }
  ASSERT_TRUE(killed) << "the run ended with " << first.value_or(-1) << " before the kill point; log:\n"
                      << ProductLogFrom(log_start);
  const std::vector<Range> held = IndexedRanges(IndexPath());
  const int64_t held_bytes = HeldBytes(held);
  std::cout << "killed at " << point.name << "; the resume index holds " << held_bytes << " of " << archive_size_
            << " bytes in " << held.size() << " slice(s)\n";
  ExpectInsideTheWindow(point, held_bytes);
  const size_t requests_before = GetRanges(FaultStats(key), archive_size_).size();
  // Nothing to resume from: the rerun may fetch from a URL of its own,
  // which the throttled GETs the kill did not use up do not slow down.
  if (point.trigger == Trigger::kSentNothingHeld) AnswerClient(key, "");

  const std::uintmax_t rerun_start = ProductLogSize();
  const std::optional<DWORD> second = RunInstaller(dir_ / L"archives", nullptr, &killed);
  const std::string log = ProductLogFrom(rerun_start);
  // The real setup's record tells a setup that never ran from one that failed.
  ASSERT_EQ(second, std::optional<DWORD>(kResultSuccess))
      << log << "\nthe real setup's command lines:\n" << ReadFile(ComponentFolder() / L"Setup.real.cmdline.txt");
  ExpectByteExactInstall();

  const std::vector<Range> requests = GetRanges(FaultStats(key), archive_size_);
  ASSERT_GE(requests.size(), requests_before);
  for (size_t i = requests_before; i < requests.size(); ++i) {
    for (const Range& h : held) {
      EXPECT_TRUE(requests[i].last < h.first || requests[i].first > h.last)
          << "bytes " << requests[i].first << "-" << requests[i].last << " fetched again, held " << h.first << "-"
          << h.last;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(KillPoints, KillAndResumeTest, ::testing::ValuesIn(kKillPoints),
                         [](const ::testing::TestParamInfo<KillPoint>& info) { return info.param.name; });

// The data folder goes to the roomiest fixed drive the installer finds at
// start-up; the drive the component is to be unpacked to is that drive, cut
// back to 16 MiB, less than the component, once the choice is made, while the
// archive still comes (to C:).
TEST_F(InstallerResumeTest, UnpackingOntoADiskThatFillsFailsTheInstallAndTheNextRunWithRoomCompletes) {
  const fs::path state(base::Utf8ToWide(EnvUtf8("QL_RESUME_DISK_STATE")));
  if (fs::exists(state / L"REFUSED")) {
    GTEST_SKIP() << "no small disk: the machine refused the tmpfs mount: " << ReadFile(state / L"REFUSED");
  }
  FillingDisk disk;
  ASSERT_FALSE(disk.prefix().empty()) << "no WINEPREFIX in the environment";
  ASSERT_EQ(disk.Grow(), "");
  ASSERT_GT(FreeBytes(FillingDisk::kRoot), FreeBytes(L"C:\\")) << "S: would not take the installer's folders";
  // Slow enough (some seconds for the archive) that the disk is cut back
  // before the unpacking begins.
  const std::string key = "filling" + std::to_string(channel_);
  AnswerClient(key, "&rate=4194304&rate_gets=1000");
  const std::uintmax_t log_start = ProductLogSize();

  bool filled = false;
  bool killed = false;
  const std::optional<DWORD> code = RunInstaller(
      dir_ / L"archives",
      [&] {
        if (filled || ProductLogFrom(log_start).find("start download resume-client") == std::string::npos) {
          return false;
        }
        filled = true;
        EXPECT_EQ(disk.Run("fill"), "");
        EXPECT_EQ(ProductLogFrom(log_start).find("start install resume-client"), std::string::npos)
            << "the unpacking had begun before the disk was cut back";
        return false;
      },
      &killed);
  const std::string log = ProductLogFrom(log_start);
  ASSERT_TRUE(filled) << "the download never started; log:\n" << log;
  EXPECT_EQ(code, std::optional<DWORD>(kResultExtractFailed)) << log;
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    EXPECT_FALSE(settings_test::GetRawValue(root, client_key_, L"Version").found);
    EXPECT_FALSE(settings_test::GetRawValue(root, product_key_, L"InstallPath").found);
  }
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
  // Refused on the archive's listing, which holds more than S: has free,
  // before a byte was unpacked there: nothing of the component stays.
  std::smatch refusal;
  ASSERT_TRUE(std::regex_search(log, refusal,
                                std::regex(R"(extract file refused, error code: (-?\d+), error message: Archive )"
                                           R"('[^'\r\n]*resume-client\.7z' unpacks to (\d+) bytes, more than the )"
                                           R"((\d+) allowed \(the free space of its target's volume\))")))
      << log;
  EXPECT_EQ(static_cast<uint32_t>(std::stoll(refusal[1].str())),
            static_cast<uint32_t>(HRESULT_FROM_WIN32(ERROR_DISK_FULL)))
      << refusal[0].str();
  EXPECT_LT(std::stoull(refusal[3].str()), std::stoull(refusal[2].str()));
  EXPECT_LE(std::stoull(refusal[3].str()), uint64_t{16} << 20) << "more free than the cut-back disk holds";
  EXPECT_FALSE(fs::exists(L"S:\\QuilloraneData\\Component\\resume-client"));

  // Room again on the same drive: the next run puts its folders there again
  // and installs the product over what the failed run left.
  ASSERT_EQ(disk.Grow(), "");
  // The failed run took the product's keys away, the web API's test
  // endpoint switch with them: without it the installer asks the real host.
  ASSERT_TRUE(base::WriteRegQword(HKEY_CURRENT_USER, product_key_, L"api_debug_mode", 1));
  AnswerClient(key, "");
  const std::uintmax_t rerun_start = ProductLogSize();
  const std::optional<DWORD> second = RunInstaller(dir_ / L"archives", nullptr, &killed);
  ASSERT_EQ(second, std::optional<DWORD>(kResultSuccess)) << ProductLogFrom(rerun_start);
  EXPECT_EQ(ComponentFolder().root_name().wstring(), L"S:");
  ExpectByteExactInstall();
}

}  // namespace
