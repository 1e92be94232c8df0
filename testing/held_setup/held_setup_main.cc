// Setup.exe of a held component: runs the component's own setup
// (Setup.real.exe beside it) with the installer's options and ends with its
// exit code, so that the installer sees what it always sees. With
// QL_SETUP_HOLD naming a folder it also waits there, at QL_SETUP_HOLD_AT:
//   after (default): once the real setup has done its work, it leaves
//     "setup-done" in the folder and ends only when "setup-release" appears;
//   before: it leaves "setup-started" and runs the real setup only when
//     "setup-release" appears.
// A test that kills the installer between the unpacking of a component and
// its setup, or between the setup and the product's registration, then finds
// it standing in that window for as long as it likes, instead of racing a
// gap of a few milliseconds.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

#include "base/scoped_handle.h"
#include "testing/process/start_process.h"

namespace fs = std::filesystem;

namespace {

// Longer than any case that holds it: a forgotten hold must not outlive the
// test run.
constexpr auto kLongestHold = std::chrono::minutes(10);

fs::path OwnPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

// The raw command line after the program's own path, quotes kept.
std::wstring ArgumentsText() {
  const std::wstring line = ::GetCommandLineW();
  size_t end = 0;
  if (!line.empty() && line[0] == L'"') {
    end = line.find(L'"', 1);
    end = end == std::wstring::npos ? line.size() : end + 1;
  } else {
    end = line.find_first_of(L" \t");
    if (end == std::wstring::npos) end = line.size();
  }
  return line.substr(end);
}

DWORD StartRealSetup(const fs::path& real) {
  std::wstring command = L"\"" + real.wstring() + L"\"" + ArgumentsText();
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started{};
  if (!testing_process::CreateChild(real.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                    real.parent_path().c_str(), &startup, &started)) {
    std::fprintf(stderr, "held setup: cannot start %ls: error %lu\n", real.c_str(), ::GetLastError());
    return 1;
  }
  base::ScopedKernelHandle process(started.hProcess);
  base::ScopedKernelHandle thread(started.hThread);
  ::WaitForSingleObject(process.Get(), INFINITE);
  DWORD code = 1;
  ::GetExitCodeProcess(process.Get(), &code);
  return code;
}

// On a loaded machine Wine now and then ends a program before its first
// line: a library it loads gives up at start-up (STATUS_DLL_INIT_FAILED), and
// nothing of the program has run. The real setup is then started once more,
// as the user would; every other end is the real setup's own.
constexpr DWORD kDllInitFailed = 0xC0000142;

DWORD RunRealSetup(const fs::path& real) {
  const DWORD code = StartRealSetup(real);
  if (code != kDllInitFailed) return code;
  std::fprintf(stderr, "held setup: %ls ended before its start (status 0x%08lx); started once more\n", real.c_str(),
               code);
  return StartRealSetup(real);
}

std::wstring Environment(const wchar_t* name) {
  const DWORD n = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return L"";
  std::wstring value(n, L'\0');
  value.resize(::GetEnvironmentVariableW(name, value.data(), n));
  return value;
}

// Leaves `marker` in `folder` and returns when "setup-release" is there.
void Hold(const fs::path& folder, const wchar_t* marker) {
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  // Written aside and renamed, so that a test never sees half a marker.
  const fs::path part = folder / (std::wstring(marker) + L".part");
  std::ofstream(part) << ::GetCurrentProcessId();
  fs::rename(part, folder / marker, ignored);
  const auto deadline = std::chrono::steady_clock::now() + kLongestHold;
  while (!fs::exists(folder / L"setup-release", ignored) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

int main() {
  const fs::path real = OwnPath().parent_path() / L"Setup.real.exe";
  const std::wstring hold = Environment(L"QL_SETUP_HOLD");
  if (hold.empty()) return static_cast<int>(RunRealSetup(real));
  const bool before = Environment(L"QL_SETUP_HOLD_AT") == L"before";
  if (before) Hold(hold, L"setup-started");
  const DWORD code = RunRealSetup(real);
  if (!before) Hold(hold, L"setup-done");
  return static_cast<int>(code);
}
