// The folder and the environment of every child this elevated code starts,
// against a user's current folder and a user's environment planted in this
// process: each road starts the reporting helper (testing/process/
// child_report.h), whose report must show its own program's folder (the
// system folder for regsvr32) and the machine's values alone.
#include "base/child_start.h"

#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/xchar.h>
#include <gtest/gtest.h>

#include "base/process_util.h"
#include "base/registry.h"
#include "base/scoped_handle.h"
#include "base/text_conversion.h"
#include "testing/process/child_process.h"
#include "testing/process/scoped_environment.h"

// A namespace of its own: the program's sources are compiled together.
namespace base::child_start_test {
namespace {

using testing_process::HelperCopy;
using testing_process::HelperPath;
using testing_process::ReadFileText;
using testing_process::TempFolder;

constexpr wchar_t kMachineEnvironmentKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

std::wstring Quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

std::wstring FolderOf(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\')); }

std::wstring SystemFolder() {
  wchar_t folder[MAX_PATH + 1] = {};
  const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH + 1);
  return std::wstring(folder, length);
}

// Waits for a file a child writes whole (by renaming it into place).
std::string WaitForReport(const std::wstring& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    std::string text = ReadFileText(path);
    if (!text.empty() || std::chrono::steady_clock::now() > deadline) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// What the report says: the start folder and the variables by name.
struct Report {
  std::string cwd;
  std::vector<std::pair<std::string, std::string>> variables;  // as listed; a name may start with '='

  static Report Parse(const std::string& text) {
    Report report;
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(at, end - at);
      at = end + 1;
      if (line.starts_with("cwd=")) report.cwd = line.substr(4);
      if (!line.starts_with("env=")) continue;
      const std::string entry = line.substr(4);
      const std::size_t equals = entry.find('=', 1);
      report.variables.emplace_back(entry.substr(0, equals),
                                    equals == std::string::npos ? std::string() : entry.substr(equals + 1));
    }
    return report;
  }

  std::optional<std::string> Get(const std::string& name) const {
    for (const auto& [key, value] : variables) {
      if (::lstrcmpiA(key.c_str(), name.c_str()) == 0) return value;
    }
    return std::nullopt;
  }
};

// The machine's own value of a variable, as the system would build it for a
// new logon: the key's text expanded by the system's expansion, which this
// test (unlike the code tested) may trust.
std::string MachineValue(const wchar_t* name) {
  const ScopedRegKey key = OpenRegKey(HKEY_LOCAL_MACHINE, kMachineEnvironmentKey, KEY_QUERY_VALUE);
  wchar_t text[8192] = {};
  DWORD size = sizeof(text) - sizeof(wchar_t);
  DWORD type = 0;
  if (!key || ::RegQueryValueExW(key.Get(), name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) !=
                  ERROR_SUCCESS) {
    return "<none>";
  }
  if (type != REG_EXPAND_SZ) return WideToUtf8(text);
  wchar_t expanded[8192] = {};
  const DWORD length = ::ExpandEnvironmentStringsW(text, expanded, 8192);
  return WideToUtf8(std::wstring(expanded, length > 0 ? length - 1 : 0));
}

// This process's current folder for the life of the object.
class CurrentFolder {
 public:
  explicit CurrentFolder(const std::wstring& folder) {
    wchar_t previous[MAX_PATH + 1] = {};
    previous_.assign(previous, ::GetCurrentDirectoryW(MAX_PATH + 1, previous));
    set_ = ::SetCurrentDirectoryW(folder.c_str()) != FALSE;
  }
  ~CurrentFolder() { ::SetCurrentDirectoryW(previous_.c_str()); }
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;
  bool set() const { return set_; }

 private:
  std::wstring previous_;
  bool set_ = false;
};

// Names that a user's environment may carry to load code into every program
// started; each is planted, and none may reach a child.
constexpr const wchar_t* kCodeLoading[] = {
    L"COR_ENABLE_PROFILING",  L"COR_PROFILER",         L"COR_PROFILER_PATH", L"CORECLR_PROFILER_PATH",
    L"COMPlus_EnableDiagnostics", L"DOTNET_STARTUP_HOOKS", L"JAVA_TOOL_OPTIONS", L"_JAVA_OPTIONS",
    L"JDK_JAVA_OPTIONS",      L"PYTHONPATH",           L"PYTHONSTARTUP",     L"NODE_OPTIONS",
    L"ELECTRON_RUN_AS_NODE",  L"QT_PLUGIN_PATH",       L"QT_QPA_PLATFORM_PLUGIN_PATH", L"__COMPAT_LAYER",
    L"QT_OPENGL_DLL",         L"QTWEBENGINE_CHROMIUM_FLAGS", L"QML2_IMPORT_PATH", L"OPENSSL_CONF",
    L"OPENSSL_MODULES",       L"PERL5OPT",             L"RUBYOPT",           L"LUA_CPATH",
    L"TCL_LIBRARY",           L"NODE_PATH",            L"CLASSPATH",         L"GST_PLUGIN_PATH",
    L"GIO_EXTRA_MODULES",     L"GTK_PATH",             L"LIBGL_DRIVERS_PATH", L"MESA_LOADER_DRIVER_OVERRIDE",
    L"MAGICK_CODER_MODULE_PATH", L"VK_LAYER_PATH",     L"SSLKEYLOGFILE",     L"PSExecutionPolicyPreference"};

// The system's folders, from which a child takes the system's programs and
// libraries: each is planted as the user's folder and must reach a child as
// the machine's.
constexpr const wchar_t* kSystemFolders[] = {
    L"windir",       L"SystemRoot",         L"ProgramFiles",            L"ProgramW6432",  L"ProgramFiles(x86)",
    L"CommonProgramFiles", L"CommonProgramW6432", L"CommonProgramFiles(x86)", L"ProgramData", L"ALLUSERSPROFILE",
    L"PUBLIC"};

// A road by which this code starts a child, and the helper it starts.
struct ChildRoad {
  const char* name;
  bool system_tool;  // the child is a system program (regsvr32): it starts in the system folder
  std::function<void()> start;  // starts the reporting child
};

void PrintTo(const ChildRoad& road, std::ostream* os) { *os << road.name; }

const std::wstring& ReportingChild() {
  static const std::wstring path = HelperPath(L"ql_child_env.exe");
  return path;
}

const ChildRoad kRoads[] = {
    {"RunAndWaitWaiting", false,
     [] { EXPECT_EQ(RunAndWait(ReportingChild(), L"", true, L"", SW_HIDE), 0u); }},
    {"RunAndWaitNotWaiting", false,
     [] { EXPECT_EQ(RunAndWait(ReportingChild(), L"", false, L"", SW_HIDE), 0u); }},
    {"RunUntil", false,
     [] {
       ScopedKernelHandle never(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
       EXPECT_EQ(RunUntil(ReportingChild(), L"", never.Get()), 0u);
     }},
    {"RunRestricted", false,
     [] {
       uint32_t code = 1;
       EXPECT_EQ(RunRestricted(ReportingChild(), L"", &code), 0u);
     }},
    {"RunAndCapture", false,
     [] { (void)RunAndCapture("\"" + WideToAnsi(ReportingChild()) + "\""); }},
    {"RegisterComDll", true,
     [] {
       const std::wstring name = fmt::format(L"ql_com_env_{}.dll", ::GetCurrentProcessId());
       HelperCopy dll(L"ql_com_stub.dll", name);
       EXPECT_EQ(RegisterComDll(dll.path(), false), 0u);
       EXPECT_EQ(RegisterComDll(dll.path(), true), 0u);
     }},
};

class ChildStartTest : public ::testing::TestWithParam<ChildRoad> {};

TEST_P(ChildStartTest, EveryChildStartsInItsProgramsFolderWithTheMachinesPath) {
  const ChildRoad& road = GetParam();
  // Before anything is planted: the system's expansion reads this process's
  // variables.
  const std::string machine_path = MachineValue(L"Path");
  const std::string machine_comspec = MachineValue(L"ComSpec");
  const std::string machine_pathext = MachineValue(L"PATHEXT");
  const std::string machine_modules = MachineValue(L"PSModulePath");
  ASSERT_NE(machine_comspec, "<none>") << "the prefix has no machine ComSpec";

  TempFolder users;  // the user's current folder, Path and shell
  TempFolder scratch;
  const std::wstring report_path = scratch.path() + L"\\report.txt";
  testing_process::ScopedEnvironment planted;
  ASSERT_TRUE(planted.Set(L"QL_CHILD_REPORT", report_path));
  ASSERT_TRUE(planted.Set(L"QL_CHILD_KEPT", L"kept"));
  wchar_t own_path[8192] = {};
  ::GetEnvironmentVariableW(L"Path", own_path, 8192);
  ASSERT_TRUE(planted.Set(L"Path", users.path() + L";" + own_path));
  ASSERT_TRUE(planted.Set(L"ComSpec", users.path() + L"\\cmd.exe"));
  ASSERT_TRUE(planted.Set(L"PATHEXT", L".QLX;.EXE"));
  ASSERT_TRUE(planted.Set(L"PSModulePath", users.path()));
  for (const wchar_t* name : kCodeLoading) ASSERT_TRUE(planted.Set(name, users.path() + L"\\planted"));
  for (const wchar_t* name : kSystemFolders) ASSERT_TRUE(planted.Set(name, users.path()));
  // The shell's record of the user's current folder on another drive.
  ASSERT_TRUE(planted.Set(L"=Q:", L"Q:\\planted"));
  const CurrentFolder in_users(users.path());
  ASSERT_TRUE(in_users.set());

  road.start();
  const std::string text = WaitForReport(report_path);
  ASSERT_FALSE(text.empty()) << "the child wrote no report";
  const Report report = Report::Parse(text);

  const std::wstring expected_folder = road.system_tool ? SystemFolder() : FolderOf(ReportingChild());
  EXPECT_EQ(::lstrcmpiA(report.cwd.c_str(), WideToUtf8(expected_folder).c_str()), 0)
      << report.cwd << " is not " << WideToUtf8(expected_folder);
  EXPECT_EQ(report.Get("Path").value_or("<none>"), machine_path);
  EXPECT_EQ(report.Get("ComSpec").value_or("<none>"), machine_comspec);
  EXPECT_EQ(report.Get("PATHEXT").value_or("<none>"), machine_pathext);
  EXPECT_EQ(report.Get("PSModulePath").value_or("<none>"), machine_modules);
  for (const wchar_t* name : kCodeLoading) {
    EXPECT_FALSE(report.Get(WideToUtf8(name))) << WideToUtf8(name) << " reached the child";
  }
  for (const wchar_t* name : kSystemFolders) {
    const std::optional<std::string> value = report.Get(WideToUtf8(name));
    if (value) {
      EXPECT_EQ(*value, WideToUtf8(MachineVariable(name))) << WideToUtf8(name);
    }
  }
  EXPECT_EQ(report.Get("windir").value_or("<none>"), WideToUtf8(MachineVariable(L"windir")));
  EXPECT_FALSE(report.Get("=Q:")) << "the user's current folder of Q: reached the child";
  EXPECT_EQ(report.Get("QL_CHILD_KEPT").value_or("<none>"), "kept") << "the rest of the environment goes along";
  EXPECT_EQ(text.find(WideToUtf8(users.path())), std::string::npos) << "the user's folder reached the child:\n"
                                                                     << text;
}

INSTANTIATE_TEST_SUITE_P(Roads, ChildStartTest, ::testing::ValuesIn(kRoads),
                         [](const ::testing::TestParamInfo<ChildRoad>& info) { return std::string(info.param.name); });

// The C runtime's system() runs "%ComSpec% /c ...": a child that runs a
// command must get the machine's shell, not one the user's ComSpec names.
TEST(ChildCommandShell, UserNamedShellIsNotRunByAChild) {
  HelperCopy shell(L"ql_planted_program.exe", L"cmd.exe");
  TempFolder scratch;
  const std::wstring mark = scratch.path() + L"\\planted_ran.txt";
  const std::wstring echoed = scratch.path() + L"\\echoed.txt";
  testing_process::ScopedEnvironment planted;
  ASSERT_TRUE(planted.Set(L"QL_PLANTED_MARK", mark));
  ASSERT_TRUE(planted.Set(L"ComSpec", shell.path()));

  RunAndWait(HelperPath(L"ql_child_system.exe"), Quoted(echoed), true, L"", SW_HIDE);

  EXPECT_EQ(ReadFileText(mark), "") << "the shell the user's ComSpec names ran";
  EXPECT_NE(ReadFileText(echoed).find("shell"), std::string::npos) << "the machine's shell did not run the command";
}

}  // namespace
}  // namespace base::child_start_test
