// QuilloraneInstaller.exe, stamped with an install record of this test's own
// channel, installing the held demo client (testing/held_setup) and the demo
// engine from the fault server, in a Wine prefix of its own: the test drives
// it from outside Wine, so that it can cut the power (end that prefix's
// wineserver and everything in it) as well as crash the installer alone.
// - Killed at each step of a silent install (each step waits for its own
//   event: bytes on the wire, the component's setup held before or after it
//   ran, the log line of the registration) and at seeded random instants, as
//   a crash and as a power cut, then run again until a run returns: what
//   stays (files, registry values, uninstall entry, URL protocol, links) is
//   what a clean install leaves.
// - Two installers started together: one installs, the other stops at
//   start-up with the result of another installer running, and the product
//   is whole.
#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/path_manager.h"
#include "base/scoped_handle.h"
#include "base/string_util.h"
#include "base/text_conversion.h"
#include "net/web_request.h"
#include "src/zephris_install/tests/install_state_diff.h"
#include "src/zephris_install/tests/installer_test_util.h"
#include "testing/process/start_process.h"
#include "testing/telemetry/collector_rig.h"
#include "testing/web_api/channel_claim.h"
#include "testing/web_api/component_record.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using installer_test::EnvUtf8;
using installer_test::InstallStateDifferences;
using installer_test::ReadFile;
using installer_test::RigPost;

constexpr int kInstallerSucceeded = 0;
constexpr int kResultAnotherInstaller = 101;
// What the reruns' codes show for a run that found another installer's
// mark: it ended with 0, having installed nothing.
constexpr int kFoundAnotherInstaller = -2;
// A run that has not ended in this long has hung; the deadline only keeps a
// hung run from holding ctest.
constexpr auto kRunDeadline = std::chrono::seconds(120);
// Reruns after a kill, until one returns with success.
constexpr int kMaxReruns = 3;
// A thread dump's own bound (tools/wine-thread-dump.sh), and the least one
// worth starting: the listing alone takes seconds on a loaded machine.
constexpr auto kDumpBound = std::chrono::seconds(60);
constexpr auto kLeastDumpBound = std::chrono::seconds(15);
// What a case keeps of its time for its end after a dump: the second
// prefix's end and removal, and the product log kept.
constexpr auto kCaseEndMargin = std::chrono::seconds(30);
// What a dump's wait gives it past its bound: the script's timeout (10 s
// more, 5 s to end it) ends it before.
constexpr auto kDumpWaitMore = std::chrono::seconds(20);
// A hung run that a rerun follows gets a dump of the installer alone (one
// winedbg, not one per program of the prefix) in this much, when the case
// can spare it and still keep kRerunReserve for what follows: the reruns and
// the group's next kill.
constexpr auto kToleratedDumpBound = std::chrono::seconds(30);
constexpr auto kRerunReserve = std::chrono::seconds(90);

// A Windows path, as both prefixes see it, for a path of the machine.
fs::path OnZ(const std::string& unix_path) {
  std::wstring path = L"Z:" + base::Utf8ToWide(unix_path);
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return path;
}

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Waits until `done` says so or `deadline` passes; true when it said so.
bool PollUntil(const std::function<bool()>& done, std::chrono::steady_clock::duration deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The seconds a step of a run took, on the run's output: what the run spends
// its time on, as a loaded machine stretches it.
class StepTimer {
 public:
  explicit StepTimer(std::string what) : what_(std::move(what)), start_(std::chrono::steady_clock::now()) {}
  void Done() const {
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_);
    std::cout << what_ << ": " << took.count() << " ms\n";
  }

 private:
  std::string what_;
  std::chrono::steady_clock::time_point start_;
};

// A Wine prefix of its own for the installer (a copy of the rig's that the
// case makes and removes), driven through shell scripts that run outside
// Wine: Wine starts a program that is not a Windows one as a host process.
class SecondPrefix {
 public:
  SecondPrefix(std::string prefix, std::string work) : prefix_(std::move(prefix)), work_(std::move(work)) {}

  const std::string& prefix() const { return prefix_; }
  const std::string& work() const { return work_; }

  // Starts `script` with /bin/sh; its end shows as `name`.rc holding its
  // exit code. False when it could not be started.
  bool Start(const std::string& name, const std::string& script) const {
    const std::string file = work_ + "/" + name + ".sh";
    std::error_code ignored;
    fs::remove(OnZ(work_ + "/" + name + ".rc"), ignored);
    std::ofstream(OnZ(file), std::ios::binary)
        << "export WINEPREFIX=" << Quoted(prefix_) << "\n"
        // As in the rig's own prefix: winemenubuilder, which Wine starts for
        // each shell link the installer saves, outlived the prefix's removal.
        << "export WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=\n"
        << script << "\n"
        << "echo $? > " << Quoted(work_ + "/" + name + ".rc.part") << "\n"
        << "mv " << Quoted(work_ + "/" + name + ".rc.part") << " " << Quoted(work_ + "/" + name + ".rc") << "\n";
    std::wstring command = L"/bin/sh " + base::Utf8ToWide(file);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    if (!testing_process::CreateChild(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                      &started)) {
      return false;
    }
    // A host process: Wine gives no handle that could be waited on.
    base::ScopedKernelHandle process(started.hProcess);
    base::ScopedKernelHandle thread(started.hThread);
    return true;
  }

  // The exit code of the script `name`, once it has ended.
  std::optional<int> Ended(const std::string& name) const {
    const std::string text = ReadFile(OnZ(work_ + "/" + name + ".rc"));
    if (text.empty()) return std::nullopt;
    return std::atoi(text.c_str());
  }

  std::optional<int> Wait(const std::string& name, std::chrono::steady_clock::duration deadline) const {
    std::optional<int> code;
    PollUntil([&] { return (code = Ended(name)).has_value(); }, deadline);
    return code;
  }

  // Runs `script` and waits for it.
  std::optional<int> Run(const std::string& name, const std::string& script) const {
    if (!Start(name, script)) return std::nullopt;
    return Wait(name, kRunDeadline);
  }

  // The prefix made afresh as a copy of `rig` (the rig's prefix, as the
  // machine names it), without the rig's marks of a running slot. A prefix
  // is about 700 MB, nearly all Wine's own files, which the copy shares with
  // the rig's (tools/wine-prefix-copy.sh). False when the copy failed.
  bool CopyFrom(const std::string& rig) const {
    return Run("copy", "/usr/lib/wine/wineserver -k 2>/dev/null; /usr/lib/wine/wineserver -w 2>/dev/null\n"
                       "/bin/bash " + Quoted(QL_WINE_PREFIX_COPY) + " " + Quoted(rig) + " " + Quoted(prefix_)) == 0;
  }

  // What was written into the files the prefix shares with the rig's, and so
  // into the rig's prefix too; empty when nothing was.
  std::string SharedFilesWritten() const {
    const std::string said = work_ + "/shared-written.txt";
    if (Run("shared-written", "/bin/bash " + Quoted(QL_WINE_PREFIX_COPY) + " --written " + Quoted(prefix_) + " 2>" +
                                  Quoted(said)) == 0) {
      return "";
    }
    const std::string text = ReadFile(OnZ(said));
    return text.empty() ? "the check of the files shared with the rig's prefix did not run" : text;
  }

  // The prefix gone, with its wineserver. Removed from outside Wine: seen
  // from Windows, the prefix's drive links (z: to the machine's root) are
  // folders, whose contents a removal from there would go into.
  bool Remove() const {
    return Run("remove", "/usr/lib/wine/wineserver -k 2>/dev/null; /usr/lib/wine/wineserver -w 2>/dev/null\n"
                         "rm -rf " + Quoted(prefix_)) == 0;
  }

  // A Windows program of the prefix, as a line of a script.
  static std::string Wine(const std::string& program_and_arguments) {
    return ServerKeptUp() + Quoted(QL_WINE64) + " " + program_and_arguments + " </dev/null >/dev/null 2>&1";
  }

  // What goes before a Windows program in a script: the prefix's wineserver
  // started to stay up until a power cut or the prefix's removal ends it. One
  // that a program starts ends Wine's services soon after the last program
  // of the prefix ended, and itself after them: the case's next program then
  // waits for all of them to start again, 5 s and more on a loaded machine.
  // When the server already runs, this leaves it be.
  static std::string ServerKeptUp() { return "/usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1; "; }

  // The prefix's wineserver and every program it runs, ended: the power cut.
  // A program whose start was under way at the kill (its Wine loader not
  // yet known to the wineserver) comes up afterwards with a wineserver of
  // its own and holds its files: Wine's processes that still carry this
  // prefix are ended too, until none is left.
  bool EndEverything() const {
    return Run("end",
               "(for round in 1 2 3 4 5 6 7 8 9 10; do\n"
               "  /usr/lib/wine/wineserver -k; /usr/lib/wine/wineserver -w\n"
               "  left=" +
                   WineProgramsOfThisPrefix() +
                   "\n"
                   "  [ -n \"$left\" ] || exit 0\n"
                   "  kill -9 $left 2>/dev/null\n"
                   "  echo \"round $round: Wine's processes $left of the prefix outlived its wineserver\" >&2\n"
                   "  sleep 0.2\n"
                   "done\n"
                   "exit 1)") == 0;
  }

  // A shell word: the ids of the processes among `environ_files` (their
  // /proc/<id>/environ files) that run in this prefix, found by the prefix
  // in their environment. /dev/null stands in for an empty list, which grep
  // would take for its standard input.
  std::string OfThisPrefix(const std::string& environ_files) const {
    return "$(grep -lzxF " + Quoted("WINEPREFIX=" + prefix_) + " /dev/null " + environ_files +
           " 2>/dev/null | cut -d/ -f3)";
  }

  // A shell word: the ids of Wine's processes (those whose program is one
  // of Wine's own files, its loaders and server) that run in this prefix.
  std::string WineProgramsOfThisPrefix() const {
    return OfThisPrefix(
        "$(find /proc -mindepth 2 -maxdepth 2 -name exe -lname '/usr/lib/wine/*' 2>/dev/null | "
        "sed 's|/exe$|/environ|')");
  }

  // A path of the prefix's drive C: as the test sees it.
  fs::path DriveC(const std::wstring& path) const { return OnZ(prefix_ + "/drive_c") / path; }

 private:
  std::string prefix_;
  std::string work_;
};

enum class Step {
  kDownloadStarted,  // the fault server has sent bytes of the client
  kSetupStarting,    // the client is unpacked, its setup held before it runs
  kSetupDone,        // the client's setup has run and is held before it ends
  kRegistered,       // the product log says the registration is done
  kInstant,          // a seeded random instant of a clean run's span
};

enum class Cut {
  kCrash,     // the installer alone, kill -9: the wineserver keeps every write
  kPowerCut,  // the prefix's wineserver with every program in it
};

struct KillCase {
  const char* name;
  Step step;
  Cut cut;
};

// The steps where the install changes the machine, each cut both ways, and
// instants anywhere in a run.
const KillCase kKillCases[] = {
    {"DownloadStarted/crash", Step::kDownloadStarted, Cut::kCrash},
    {"DownloadStarted/power", Step::kDownloadStarted, Cut::kPowerCut},
    {"SetupStarting/crash", Step::kSetupStarting, Cut::kCrash},
    {"SetupStarting/power", Step::kSetupStarting, Cut::kPowerCut},
    {"SetupDone/crash", Step::kSetupDone, Cut::kCrash},
    {"SetupDone/power", Step::kSetupDone, Cut::kPowerCut},
    {"Registered/crash", Step::kRegistered, Cut::kCrash},
    {"Registered/power", Step::kRegistered, Cut::kPowerCut},
    {"Instant1/crash", Step::kInstant, Cut::kCrash},
    {"Instant2/power", Step::kInstant, Cut::kPowerCut},
    {"Instant3/crash", Step::kInstant, Cut::kCrash},
    {"Instant4/power", Step::kInstant, Cut::kPowerCut},
};

// The kill cases run two at a time, each pair a run of its own after a clean
// install of its own, so that a run's time stays bounded on a loaded machine
// (all twelve in one run took more than ten minutes on two cores).
struct KillGroup {
  const char* name;
  std::vector<std::string> cases;
};

// A failure names the group, not its bytes.
void PrintTo(const KillGroup& group, std::ostream* out) { *out << group.name; }

const KillGroup kKillGroups[] = {
    {"DownloadStarted", {"DownloadStarted/crash", "DownloadStarted/power"}},
    {"SetupStarting", {"SetupStarting/crash", "SetupStarting/power"}},
    {"SetupDone", {"SetupDone/crash", "SetupDone/power"}},
    {"Registered", {"Registered/crash", "Registered/power"}},
    {"Instants1And2", {"Instant1/crash", "Instant2/power"}},
    {"Instants3And4", {"Instant3/crash", "Instant4/power"}},
};

// What is wrong with the groups, one a line: a kill case in no group would
// never run, one in two groups would run twice, and a group's name that is
// no kill case's would stand for nothing.
std::string GroupingFaults(std::span<const KillCase> kill_cases, std::span<const KillGroup> groups) {
  std::ostringstream faults;
  for (const KillCase& kill : kill_cases) {
    int in_groups = 0;
    for (const KillGroup& group : groups) {
      in_groups += static_cast<int>(std::count(group.cases.begin(), group.cases.end(), kill.name));
    }
    if (in_groups != 1) faults << kill.name << " is in " << in_groups << " groups\n";
  }
  for (const KillGroup& group : groups) {
    for (const std::string& name : group.cases) {
      const auto named = [&](const KillCase& kill) { return name == kill.name; };
      if (std::none_of(kill_cases.begin(), kill_cases.end(), named)) {
        faults << group.name << " names " << name << ", which is no kill case\n";
      }
    }
  }
  return faults.str();
}

class InstallerKillMatrixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base::PathManager::GetInstance().Init(L"Quillorane");
    // The runs of this program go side by side, each in a Wine slot of its
    // own, whose process ids may be another slot's too: a run's folders are
    // named after its place among the runs.
    const std::string index = EnvUtf8("GTEST_SHARD_INDEX");
    const std::string run = "run" + (index.empty() ? std::string("0") : index);
    const std::string work = EnvUtf8("QL_KILL_MATRIX_WORK") + "/" + run;
    std::error_code ignored;
    fs::remove_all(OnZ(work), ignored);
    fs::create_directories(OnZ(work));
    second_.emplace(EnvUtf8("QL_KILL_MATRIX_PREFIX") + "/" + run, work);
    StepTimer copy("copy of the rig's prefix");
    ASSERT_TRUE(second_->CopyFrom(EnvUtf8("QL_KILL_MATRIX_RIG_PREFIX")))
        << "the rig's prefix could not be copied to " << second_->prefix();
    copy.Done();
    ASSERT_TRUE(fs::exists(OnZ(second_->prefix() + "/system.reg"))) << "no second prefix at " << second_->prefix();
    StepTimer ready("the installer stamped, the second prefix's Wine started and ended");
    // Seven digits of its own, as the other installer tests: the web API's
    // answer and the fault server's keys are matched on it.
    ASSERT_TRUE(claim_.claimed()) << "no free channel";
    channel_ = claim_.channel();
    match_ = installer_test::ChannelMatch(channel_);
    const json record = {{"channel_id", channel_},   {"build_id", 1},
                         {"source_trace", "kill"},   {"version", "1.0.0.0"},
                         {"display_name", "Quillorane"}, {"auto_start_market", 1},
                         {"create_desktop_link", 1}, {"create_start_menu_link", 1},
                         {"show_tray_icon", 1},      {"install_mode", 2},
                         {"pullup_type", 1}};
    // On the prefix's own drive, where a user's download lands.
    fs::create_directories(second_->DriveC(L"QlKillMatrix"));
    ASSERT_EQ(installer_test::StampInstaller(record, second_->DriveC(L"QlKillMatrix\\QuilloraneInstaller.exe")),
              "");
    // The product log of the second prefix: the same folder under its C:.
    const std::wstring log = installer_test::ProductLogPath().wstring();
    ASSERT_EQ(log.rfind(L"C:\\", 0), 0u) << base::WideToUtf8(log);
    log_ = second_->DriveC(log.substr(3));
    ASSERT_TRUE(second_->EndEverything());
    ready.Done();
  }

  void TearDown() override {
    RigPost("/_rig/answer?match=" + base::UrlEncode(match_), "");
    if (second_) {
      // The prefix goes as a whole, with whatever the product left in it.
      StepTimer removal("end and removal of the second prefix");
      second_->EndEverything();
      // A tolerated hang's dump is kept though a rerun passed the case.
      if (HasFailure() || !thread_dump_.empty()) KeepProductLog();
      EXPECT_EQ(second_->SharedFilesWritten(), "");
      EXPECT_TRUE(second_->Remove()) << "the second prefix stays at " << second_->prefix();
      removal.Done();
      std::error_code ignored;
      fs::remove_all(OnZ(second_->work()), ignored);
    }
  }

  // Where this case keeps a file `what` beside the run's results (which the
  // test run keeps); empty when no results file is named.
  static fs::path BesideResults(const std::string& what) {
    const std::string results = EnvUtf8("GTEST_OUTPUT");
    if (results.rfind("xml:", 0) != 0) return {};
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)) && c != '.'; }, '_');
    fs::path kept = fs::path(base::Utf8ToWide(results.substr(4))).replace_extension();
    kept += base::Utf8ToWide("-" + name + "-" + what);
    // An earlier run's goes first: the library's overwrite of an existing
    // file is not to be relied on under mingw.
    std::error_code ignored;
    fs::remove(kept, ignored);
    return kept;
  }

  // The product log of a failed case or of one whose hung run was dumped,
  // and that dump, beside the run's results: the prefix that holds
  // the log is removed, and with it what showed where the installer stood.
  // The dump is kept without the log too: a run hung in its start may never
  // have written one.
  void KeepProductLog() const {
    const fs::path dumps = BesideResults("threads.txt");
    if (!dumps.empty() && !thread_dump_.empty()) {
      std::ofstream(dumps, std::ios::binary) << thread_dump_;
      std::cout << "the thread dump is kept at " << base::WideToUtf8(dumps.wstring()) << "\n";
    }
    const fs::path kept = BesideResults("product.log");
    std::error_code error;
    if (kept.empty() || !fs::exists(log_, error)) {
      std::cout << "the product log was not kept: no results file named, or no log at "
                << base::WideToUtf8(log_.wstring()) << "\n";
      return;
    }
    fs::copy_file(log_, kept, error);
    std::cout << (error ? "the product log could not be kept at " : "the product log is kept at ")
              << base::WideToUtf8(kept.wstring())
              << (error ? ": " + error.message() : std::string()) << "\n";
  }

  // What a case makes of an installer run that hangs.
  enum class Hang {
    kFailsTheCase,  // its threads are dumped
    kTolerated,     // a rerun follows, which the case's time is kept for
  };

  // Waits for the installer run of the script `name` to end, or for `until`
  // to say so, at most kRunDeadline: false when neither came. A run past the
  // deadline has hung; when that fails the case, what the programs of the
  // second prefix are doing goes to the case's output before anything ends
  // the run: twice a run hung on a loaded machine with its log stopped in
  // start-up, and nothing showed where it waited.
  bool AwaitInstaller(const std::string& name, const std::function<bool()>& until, const std::string& awaited,
                      Hang hang = Hang::kFailsTheCase) {
    if (PollUntil([&] { return until() || second_->Ended(name).has_value(); }, kRunDeadline)) return true;
    const std::string why = name + " did not " + awaited + " in " + std::to_string(kRunDeadline.count()) + " s";
    DumpThreads(why, hang);
    return false;
  }

  // The exit code of the installer run of the script `name`, when it ended
  // within kRunDeadline. One that ended only during the thread dump says
  // nothing: the dump may have ended it.
  std::optional<int> WaitForInstaller(const std::string& name, Hang hang = Hang::kFailsTheCase) {
    if (!AwaitInstaller(name, [] { return false; }, "end", hang)) return std::nullopt;
    return second_->Ended(name);
  }

  // tools/wine-thread-dump.sh on the second prefix, its output on the case's
  // output as it comes (the case's watchdog may yet end the case) and kept
  // for KeepProductLog. Once a case for each kind of hang, within the time
  // the case has left for it, its end kept apart (the dump's own bound, the
  // 20 s its wait gives it more, kCaseEndMargin, and for a tolerated hang
  // kRerunReserve).
  // A hang in start-up was tolerated three times on loaded machines, and a
  // rerun passed after each: only a dump then shows where such a run waits.
  // The dump may end programs of the prefix (winedbg's end takes the process
  // it is attached to along), so a case that goes on after it starts the
  // prefix's Wine afresh.
  void DumpThreads(const std::string& why, Hang hang) {
    const bool tolerated = hang == Hang::kTolerated;
    // One of each kind a case: a tolerated hang's short dump of the
    // installer leaves the whole dump to a hang that fails the case.
    bool& dumped = tolerated ? dumped_tolerated_hang_ : dumped_failing_hang_;
    if (dumped) {
      std::cout << why << ": the threads were dumped above, at the case's first such hung run\n";
      return;
    }
    const std::chrono::steady_clock::duration kept = tolerated ? kRerunReserve : std::chrono::seconds(0);
    const auto left = CaseTimeLeft() - kCaseEndMargin - kDumpWaitMore - kept;
    const auto most = tolerated ? kToleratedDumpBound : kDumpBound;
    const auto bound = std::min<std::chrono::steady_clock::duration>(most, left);
    if (bound < kLeastDumpBound) {
      std::cout << why << ": no time left in the case for a thread dump\n";
      return;
    }
    dumped = true;
    const long seconds = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(bound).count());
    std::cout << why << ": the threads of " << (tolerated ? "the installer" : "every program")
              << " in the second prefix follow" << std::endl;
    const std::string name = "thread-dump";
    const std::string file = second_->work() + "/" + name + ".txt";
    std::string dump;
    // The script bounds each of its winedbg calls itself; this timeout ends
    // the script should it not end, before the wait below gives up on it.
    if (second_->Start(name, "QL_WINE_DUMP_SECONDS=" + std::to_string(seconds) + " timeout -k 5 " +
                                 std::to_string(seconds + 10) + " /bin/bash " + Quoted(QL_WINE_THREAD_DUMP) + " " +
                                 Quoted(second_->prefix()) + (tolerated ? " QuilloraneInstaller" : "") + " >" +
                                 Quoted(file) + " 2>&1")) {
      std::uintmax_t shown = 0;
      const auto show = [&] {
        // Ended first: once it has, the file holds the whole dump.
        const bool ended = second_->Ended(name).has_value();
        const std::string more = installer_test::ReadFileFrom(OnZ(file), shown);
        std::cout << more << std::flush;
        shown += more.size();
        return ended;
      };
      if (!PollUntil(show, bound + kDumpWaitMore)) std::cout << "\nthe thread dump did not end\n";
      dump = installer_test::ReadFile(OnZ(file));
    } else {
      dump = "the thread dump could not be started\n";
      std::cout << dump;
    }
    thread_dump_ += why + "\n" + dump;
  }

  // What the case has left of its time-out (the watchdog's, from the
  // case's start); without a watchdog, as much as any dump may want.
  std::chrono::steady_clock::duration CaseTimeLeft() const {
    const long limit = std::strtol(EnvUtf8("QL_CASE_TIMEOUT").c_str(), nullptr, 10);
    if (limit <= 0) return std::chrono::hours(1);
    return std::chrono::seconds(limit) - (std::chrono::steady_clock::now() - case_start_);
  }

  // ql_install_state run in the second prefix with `arguments`, as the
  // script `name`. Its failure holds what the program and Wine said.
  void InstallState(const std::string& name, const std::string& arguments) const {
    const std::string said = second_->work() + "/" + name + ".err";
    std::error_code ignored;
    fs::remove(OnZ(said), ignored);
    EXPECT_EQ(second_->Run(name, SecondPrefix::ServerKeptUp() + Quoted(QL_WINE64) + " " +
                                     Quoted(QL_INSTALL_STATE_EXE) + " " + arguments + " </dev/null >/dev/null 2>" +
                                     Quoted(said)),
              0)
        << "ql_install_state " << arguments << " failed; what it and Wine said:\n"
        << ReadFile(OnZ(said));
  }

  // The product gone from the second prefix (folders, keys, links, the
  // archives of earlier runs), with the web API's test endpoint chosen.
  void ClearProduct() {
    std::error_code ignored;
    fs::remove_all(second_->DriveC(L"QlKillMatrixArchives"), ignored);
    InstallState("clear", "clear use-test-web-api");
  }

  void UseTestWebApi() const { InstallState("test-web-api", "use-test-web-api"); }

  // One that could not be taken is an empty snapshot, after the failure.
  json Snapshot(const std::string& name) {
    const std::string file = second_->work() + "/" + name + ".json";
    // An earlier case's snapshot of the same name would stand for this one.
    std::error_code ignored;
    fs::remove(OnZ(file), ignored);
    InstallState("snapshot-" + name, "snapshot " + Quoted(base::WideToUtf8(OnZ(file).wstring())));
    json state = json::parse(ReadFile(OnZ(file)), nullptr, false);
    return state.is_object() ? state : json::object();
  }

  std::string FaultUrl(const std::string& archive, const std::string& key, const std::string& options) const {
    return EnvUtf8("QL_HTTP_FAULT_URL") + "/files/" + archive + "?key=" + key + options;
  }

  // The web API lists the held client and the engine from the fault server,
  // under keys of `key`'s; `client_options` slows the client's GETs.
  void AnswerComponents(const std::string& key, const std::string& client_options) {
    const auto component = [&](const std::string& archive, const std::string& name, int type,
                               const std::string& url) {
      return web_api_rig::ComponentRecord(name, type, fs::path(base::Utf8ToWide(EnvUtf8("QL_HTTP_RIG_WWW"))) / archive,
                                          url, "5.0.0.1");
    };
    const json components = json::array(
        {component("kill-client.7z", "kill-client", 1, FaultUrl("kill-client.7z", key + "c", client_options)),
         component("kill-engine.7z", "kill-engine", 2, FaultUrl("kill-engine.7z", key + "e", ""))});
    RigPost("/_rig/answer?match=" + base::UrlEncode(match_),
            json{{"code", 0}, {"msg", "SUCCESS"}, {"data", {{"version", "5.0.0.1"}, {"components", components}}}}
                .dump());
  }

  // The bytes the fault server has sent under `key`.
  int64_t SentBytes(const std::string& key) const {
    const fs::path file = OnZ(second_->work() + "/stats.txt");
    const net::HttpResult r = net::CurlDownload(EnvUtf8("QL_HTTP_FAULT_URL") + "/stats?key=" + key, file.wstring(), net::kMaxAnswerBytes);
    EXPECT_EQ(r.http_code, 200);
    const std::string stats = ReadFile(file);
    int64_t sent = 0;
    const std::regex get(R"(GET \S+ \d+ (\d+))");
    for (std::sregex_iterator it(stats.begin(), stats.end(), get), end; it != end; ++it) sent += std::stoll((*it)[1]);
    return sent;
  }

  std::uintmax_t LogSize() const {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(log_, error);
    return error ? 0 : size;
  }
  std::string LogFrom(std::uintmax_t from) const { return installer_test::ReadFileFrom(log_, from); }

  // Starts the installer silently in the second prefix as the script
  // `name`, its pid in `name`.pid; `hold_at` "before" or "after" holds the
  // client's setup there.
  bool StartInstaller(const std::string& name, const std::string& hold_at = "") const {
    // A kill must not meet the pid of an earlier run of the same name.
    std::error_code ignored;
    fs::remove(OnZ(second_->work() + "/" + name + ".pid"), ignored);
    std::string script;
    if (!hold_at.empty()) {
      script += "export QL_SETUP_HOLD=" + Quoted(base::WideToUtf8(OnZ(HoldFolder()).wstring())) +
                " QL_SETUP_HOLD_AT=" + hold_at + "\n";
    }
    script += SecondPrefix::Wine("'C:\\QlKillMatrix\\QuilloraneInstaller.exe' --mode 2 --disable-self-update 1 "
                                 "--download-directory 'C:\\QlKillMatrixArchives'") +
              " &\n" + "echo $! > " + Quoted(second_->work() + "/" + name + ".pid") + "\nwait $!";
    return second_->Start(name, script);
  }

  std::string HoldFolder() const { return second_->work() + "/hold"; }
  bool Held(const char* marker) const { return fs::exists(OnZ(HoldFolder() + "/" + marker)); }
  void ReleaseHold() const {
    fs::create_directories(OnZ(HoldFolder()));
    std::ofstream(OnZ(HoldFolder() + "/setup-release")) << "go";
  }

  // The installer of the script `name` cut off as `cut` says. False when a
  // crash found no installer to kill: the run had just ended on its own.
  bool CutOff(const std::string& name, Cut cut) {
    if (cut == Cut::kCrash) {
      // The run's script writes the pid just after its start, which a kill
      // at an early instant can come before.
      const std::string pid = Quoted(second_->work() + "/" + name + ".pid");
      if (second_->Run("crash", "for i in $(seq 50); do [ -s " + pid + " ] && break; sleep 0.2; done\nkill -9 $(cat " +
                                    pid + ")") != 0) {
        EXPECT_TRUE(WaitForInstaller(name)) << "the installer's script did not end";
        return false;
      }
    } else {
      EXPECT_TRUE(second_->EndEverything());
    }
    const std::optional<int> code = WaitForInstaller(name);
    EXPECT_TRUE(code) << "the killed installer's script did not end";
    // The shell's word for a program ended by SIGKILL: the kill met the
    // installer while it ran.
    if (cut == Cut::kCrash) {
      EXPECT_EQ(code, 128 + 9);
    }
    return true;
  }

  // The second prefix's Wine programs, a line each: pid and command.
  std::string PrefixPrograms() const {
    const std::string file = second_->work() + "/programs.txt";
    std::error_code ignored;
    fs::remove(OnZ(file), ignored);
    second_->Run("programs",
                 "for p in " + second_->WineProgramsOfThisPrefix() +
                     "; do echo \"$p $(tr '\\0' ' ' 2>/dev/null </proc/$p/cmdline)\"; done >" + Quoted(file));
    return ReadFile(OnZ(file));
  }

  // Ends what a killed or failed run left running in the second prefix, as a
  // user would in the task manager before running the installer again: the
  // client programs at once (taskkill for those that run, and for one that
  // never got going, its start cut off with the installer that made it, its
  // host process, found by the prefix in its environment), and a component's
  // setup once it has had time to end on its own, as a setup does. A setup
  // whose start was cut off the same way never ends; the ones still there are
  // named on stderr before they go.
  void CloseLeftovers() const {
    const auto pids = [&](const std::string& pattern) {
      return second_->OfThisPrefix("$(pgrep -f '" + pattern + "' | sed 's|.*|/proc/&/environ|')");
    };
    const std::optional<int> closed = second_->Run(
        "leftovers-closed",
        SecondPrefix::Wine("taskkill /f /im Quillorane.exe /im QuilloraneLauncher.exe "
                           "/im QuilloraneEmulator.exe") +
            "\nleft=" + pids("Quillorane.exe|QuilloraneLauncher.exe|QuilloraneEmulator.exe") +
            "\n[ -z \"$left\" ] || kill -9 $left 2>/dev/null\n"
            "(for i in $(seq 100); do\n"
            "  left=" +
            pids("Setup(\\.real)?\\.exe") +
            "\n"
            "  [ -n \"$left\" ] || exit 0\n"
            "  sleep 0.2\n"
            "done\n"
            "for p in $left; do\n"
            "  echo \"a setup of the earlier run still there after 20 s, killed: $p $(tr '\\0' ' ' 2>/dev/null "
            "</proc/$p/cmdline) $(grep '^State' /proc/$p/status 2>/dev/null)\" >&2\n"
            "done\n"
            "kill -9 $left 2>/dev/null\n"
            "true)");
    EXPECT_EQ(closed, 0) << "what the killed run left running was not closed";
  }

  // Runs the installer until a run returns with success, at most
  // kMaxReruns times; the exit codes of the runs.
  std::vector<int> RunUntilSuccess(Cut cut) {
    std::vector<int> codes;
    for (int run = 0; run < kMaxReruns; ++run) {
      // The client a killed or failed run had started (its launcher, the
      // client, its emulator: the demo client stands for each) lives on and
      // holds its files, which the rerun's client setup would then fail to
      // replace: the user who runs the installer again has closed it first.
      // (A client whose start was under way at the kill can come up seconds
      // later, on a loaded machine after a first close.) So does a setup the
      // killed installer had started. A power cut left nothing running.
      if (cut == Cut::kCrash || run > 0) CloseLeftovers();
      // A failed fresh install rolls back the product's keys, the rig's
      // choice of the test web API among them.
      if (run > 0) UseTestWebApi();
      const std::string name = "rerun" + std::to_string(run);
      const std::uintmax_t log_start = LogSize();
      if (!StartInstaller(name)) break;
      // A hung run before the last is tolerated: the case passes when a
      // rerun after it succeeds.
      const bool last = run + 1 == kMaxReruns;
      const std::optional<int> code = WaitForInstaller(name, last ? Hang::kFailsTheCase : Hang::kTolerated);
      codes.push_back(code.value_or(-1));
      // A run that finds another installer's mark also ends with 0, having
      // installed nothing: its log tells. It fails the case, and the reruns
      // go on once the mark's holder is ended, so that the state compared
      // later does not fail it a second time.
      const std::string run_log = LogFrom(log_start);
      if (run_log.find("another installer is running") != std::string::npos) {
        ADD_FAILURE() << name << " found another installer's mark; its log:\n"
                      << run_log << "the prefix's programs then:\n"
                      << PrefixPrograms();
        codes.back() = kFoundAnotherInstaller;
        // Whatever holds the mark would hold it for the next run too.
        EXPECT_TRUE(second_->EndEverything());
        continue;
      }
      if (code == kInstallerSucceeded) break;
      // A run that has not ended holds the installer's mark: the next run
      // would find another installer and end at once. The rig ends it with
      // all of the prefix's Wine, whose end it waits for, and so for that of
      // everything the run held. After a kill of the hung program alone, a
      // rerun on two loaded cores once ended at once with 0, having
      // installed nothing, and logged nothing past the version it read: what
      // a run that finds the mark did, before it said so in every mode.
      // The crash cases still kill the program alone.
      if (!code) {
        std::cout << name << " is cut off\n";
        CutOff(name, Cut::kPowerCut);
      }
    }
    return codes;
  }

  // A clean install of the second prefix: its snapshot, and how long the run
  // took.
  json CleanInstall(std::chrono::milliseconds* took) {
    StepTimer whole("clean install, its snapshot and the prefix's Wine ended");
    ClearProduct();
    AnswerComponents("clean" + std::to_string(channel_), "");
    const std::uintmax_t log_start = LogSize();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(StartInstaller("clean"));
    const std::optional<int> code = WaitForInstaller("clean");
    *took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_EQ(code, kInstallerSucceeded) << LogFrom(log_start);
    json clean = Snapshot("clean");
    EXPECT_TRUE(clean.is_object() && !clean["files"].empty() && !clean["links"].empty())
        << "the clean install left too little to compare with: " << clean.dump(1);
    EXPECT_TRUE(second_->EndEverything());
    whole.Done();
    return clean;
  }

  std::optional<SecondPrefix> second_;
  // Set as the fixture is made, just after the case's watchdog started.
  const std::chrono::steady_clock::time_point case_start_ = std::chrono::steady_clock::now();
  // What DumpThreads printed, for KeepProductLog; empty until it ran.
  std::string thread_dump_;
  bool dumped_tolerated_hang_ = false;
  bool dumped_failing_hang_ = false;
  web_api_rig::ChannelClaim claim_{6000000};
  uint64_t channel_ = 0;
  std::string match_;
  fs::path log_;
};

class InstallerKillGroupTest : public InstallerKillMatrixTest, public ::testing::WithParamInterface<KillGroup> {
 protected:
  // One kill case: the installer killed as `kill` says, then run again until
  // a run returns; the state it leaves compared with `clean`, which a clean
  // install that took `clean_took` left. A fatal failure ends the case.
  void RunKillCase(const KillCase& kill, const json& clean, std::chrono::milliseconds clean_took,
                   std::mt19937& random) {
    std::uniform_real_distribution<double> anywhere(0.02, 0.8);
    SCOPED_TRACE(kill.name);
    const auto case_start = std::chrono::steady_clock::now();
    ClearProduct();
    std::error_code ignored;
    fs::remove_all(OnZ(HoldFolder()), ignored);
    std::string key = "kill" + std::to_string(channel_) + kill.name;
    std::replace(key.begin(), key.end(), '/', '-');
    // The client's first GET slowed down to make the download a window; the
    // reruns get it at full speed.
    AnswerComponents(key, kill.step == Step::kDownloadStarted ? "&rate=131072&rate_gets=1" : "");
    const std::string hold_at = kill.step == Step::kSetupStarting ? "before"
                                : kill.step == Step::kSetupDone   ? "after"
                                                                  : "";
    std::uintmax_t log_start = 0;
    auto start = std::chrono::steady_clock::now();
    const double fraction = anywhere(random);
    auto instant = std::chrono::milliseconds(static_cast<int64_t>(fraction * clean_took.count()));

    // The step's own event, or the end of the run (which misses it).
    const auto reached = [&] {
      switch (kill.step) {
        case Step::kDownloadStarted:
          return SentBytes(key + "c") > 0;
        case Step::kSetupStarting:
          return Held("setup-started");
        case Step::kSetupDone:
          return Held("setup-done");
        case Step::kRegistered:
          return LogFrom(log_start).find("NotifyInstallEnd") != std::string::npos;
        case Step::kInstant:
          return std::chrono::steady_clock::now() - start >= instant;
      }
      return false;
    };
    // A run quicker than the clean one (the clean run also started the
    // prefix's Wine) may end before its instant: the instant is then taken
    // again at the same fraction of the run that ended, and at most half the
    // one it missed.
    bool running = false;
    bool wine_refused = false;
    std::chrono::milliseconds ended_after{};
    for (int attempt = 0; attempt < 3 && !running; ++attempt) {
      if (wine_refused) {
        std::cout << kill.name << ": Wine could not start the setup (error 1359): the run again\n";
        ASSERT_TRUE(second_->EndEverything());
        ClearProduct();
      } else if (attempt > 0) {
        const auto again = std::min(instant / 2, std::chrono::milliseconds(static_cast<int64_t>(
                                                     fraction * static_cast<double>(ended_after.count()))));
        std::cout << kill.name << ": the run ended " << ended_after.count() << " ms in, before "
                  << instant.count() << " ms; again at " << again.count() << " ms\n";
        instant = again;
        ASSERT_TRUE(second_->EndEverything());
        ClearProduct();
      }
      log_start = LogSize();
      start = std::chrono::steady_clock::now();
      ASSERT_TRUE(StartInstaller("first", hold_at));
      ASSERT_TRUE(AwaitInstaller("first", reached, "reach its step or end"));
      running = !second_->Ended("first");
      ended_after = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      // Wine now and then fails a process's start before any of its code runs
      // (ERROR_INTERNAL_ERROR; see testing/process/start_process.h), and the
      // installer rightly fails the setup it could not start: such a run says
      // nothing of the kill, and is made again.
      wine_refused = !running && LogFrom(log_start).find("execute setup fail, code: 1359") != std::string::npos;
      if (wine_refused) continue;
      if (kill.step != Step::kInstant) break;
      // The run may also end between that look and the kill.
      if (running) {
        std::cout << kill.name << ": killed " << instant.count() << " ms in\n";
        running = CutOff("first", kill.cut);
      }
    }
    ASSERT_TRUE(running) << "the run ended with " << second_->Ended("first").value_or(-1)
                         << " before the kill point; log:\n"
                         << LogFrom(log_start);
    // The window: what stands while the installer is held or cut off.
    if (kill.step == Step::kSetupStarting || kill.step == Step::kSetupDone) {
      const json held = Snapshot("held");
      const std::string product_version =
          "HKLM\\" + base::WideToUtf8(base::PathManager::GetInstance().GetRegistryKey(base::ComponentKind::kProduct)) +
          "\\Version";
      const std::string client_version =
          "HKCU\\" + base::WideToUtf8(base::PathManager::GetInstance().GetRegistryKey(base::ComponentKind::kClient)) +
          "\\Version";
      EXPECT_FALSE(held["values"].contains(product_version)) << "the product's version was written";
      EXPECT_EQ(held["values"].contains(client_version), kill.step == Step::kSetupDone)
          << "the client's setup " << (kill.step == Step::kSetupDone ? "had not run" : "had run");
      for (const json& key_name : held["keys"]) {
        EXPECT_EQ(key_name.get<std::string>().find("CurrentVersion\\Uninstall"), std::string::npos)
            << "the product was registered";
      }
    }
    if (kill.step != Step::kInstant) {
      EXPECT_TRUE(CutOff("first", kill.cut)) << "the run ended before the kill";
    }
    if (kill.step == Step::kDownloadStarted) {
      EXPECT_LT(SentBytes(key + "c"),
                static_cast<int64_t>(fs::file_size(fs::path(base::Utf8ToWide(EnvUtf8("QL_HTTP_RIG_WWW"))) /
                                                   "kill-client.7z")))
          << "the download had ended";
    }
    // A crash leaves the held setup running: it ends as a setup would.
    ReleaseHold();

    const std::uintmax_t rerun_start = LogSize();
    const std::vector<int> codes = RunUntilSuccess(kill.cut);
    std::ostringstream printed;
    for (int code : codes) printed << code << " ";
    EXPECT_TRUE(!codes.empty() && codes.back() == kInstallerSucceeded)
        << "reruns ended with " << printed.str() << "; log:\n"
        << LogFrom(rerun_start);
    const std::string differences = InstallStateDifferences(clean, Snapshot("after"));
    EXPECT_EQ(differences, "") << "after the kill and " << codes.size() << " rerun(s) ending with "
                               << printed.str();
    EXPECT_TRUE(second_->EndEverything());
    std::cout << kill.name << ": "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - case_start)
                     .count()
              << " ms, reruns " << printed.str() << (differences.empty() ? "" : "(differs from a clean install)")
              << "\n";
  }
};

TEST_P(InstallerKillGroupTest, EveryKillEndsInTheCleanInstallAfterReruns) {
  ASSERT_EQ(GroupingFaults(kKillCases, kKillGroups), "");
  std::vector<const KillCase*> kills;
  for (const std::string& name : GetParam().cases) {
    for (const KillCase& kill : kKillCases) {
      if (name == kill.name) kills.push_back(&kill);
    }
  }
  std::chrono::milliseconds clean_took{};
  const json clean = CleanInstall(&clean_took);
  ASSERT_FALSE(HasFailure());
  const char* given_seed = std::getenv("QL_KILL_MATRIX_SEED");
  const uint32_t seed = given_seed ? static_cast<uint32_t>(std::strtoul(given_seed, nullptr, 10))
                                   : static_cast<uint32_t>(std::random_device{}());
  std::cout << "clean install: " << clean_took.count() << " ms; random instants from seed " << seed
            << " (QL_KILL_MATRIX_SEED=" << seed << " repeats them)\n";
  std::mt19937 random(seed);
  for (const KillCase* kill : kills) {
    RunKillCase(*kill, clean, clean_took, random);
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Groups, InstallerKillGroupTest, ::testing::ValuesIn(kKillGroups),
                         [](const ::testing::TestParamInfo<KillGroup>& info) { return std::string(info.param.name); });

// The one that finds the other's single-instance mark stores result 101 and
// reports it ("dt_error"); it ends start-up there, and a start-up that ends
// early exits with 0 whatever it stored. So the exit codes alike say
// nothing: which run installed shows in the log, and the other's 101 in the
// telemetry collector.
TEST_F(InstallerKillMatrixTest, OfTwoInstallersStartedTogetherOneInstallsAndTheOtherSaysAnotherRuns) {
  std::chrono::milliseconds clean_took{};
  const json clean = CleanInstall(&clean_took);
  ASSERT_FALSE(HasFailure());
  telemetry_rig::CollectorRig collector;
  ASSERT_TRUE(collector.Start("ok")) << collector.Log();
  ClearProduct();
  AnswerComponents("two" + std::to_string(channel_), "");
  const std::uintmax_t log_start = LogSize();
  ASSERT_TRUE(StartInstaller("one"));
  ASSERT_TRUE(StartInstaller("other"));
  const std::optional<int> one = WaitForInstaller("one");
  const std::optional<int> other = WaitForInstaller("other");
  const std::string log = LogFrom(log_start);
  EXPECT_EQ(one, kInstallerSucceeded) << log;
  EXPECT_EQ(other, kInstallerSucceeded) << log;

  // Each run's log lines carry its process id, after the thread's
  // ("[<thread>.<process>][<function>]"): one run started the install.
  std::set<std::string> started, installing;
  const std::regex line(R"(\]\s*\[\d+\.(\d+)\]\[(\w+)\])");
  for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) {
    if ((*it)[2] == "Initialize") started.insert((*it)[1]);
    if ((*it)[2] == "NotifyStart") installing.insert((*it)[1]);
  }
  EXPECT_EQ(started.size(), 2u) << log;
  EXPECT_EQ(installing.size(), 1u) << "runs that installed:\n" << log;
  // The install ran on a thread of its own, in one of the two runs.
  for (const std::string& run : installing) EXPECT_EQ(started.count(run), 1u) << run << "\n" << log;

  const auto another_runs = [&] {
    for (const json& event : collector.Events()) {
      const json& params = event["params"];
      if (event.value("event_code", "") == "dt_error" && params.value("error_code", "") == "101" &&
          params.value("channel_id", "") == std::to_string(channel_)) {
        return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(PollUntil(another_runs, std::chrono::seconds(30)))
      << "no \"dt_error\" with result 101 of this channel; the collector said:\n"
      << collector.Log();
  EXPECT_EQ(InstallStateDifferences(clean, Snapshot("two")), "");
}

}  // namespace
