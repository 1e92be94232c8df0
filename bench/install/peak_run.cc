// Runs one program to its end and prints its exit code, its wall time and its
// peak working set, the figures of the install bench. The time is taken
// around the child's whole life, the way the yardstick's commands are timed
// by the script.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/scoped_handle.h"
#include "base/text_conversion.h"

namespace {

std::wstring Quote(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

// The full paths of the modules loaded in `process`; empty when they cannot
// be read (the process is still starting or already ending).
std::vector<std::wstring> LoadedModules(HANDLE process) {
  std::vector<HMODULE> modules(512);
  DWORD needed = 0;
  if (!EnumProcessModulesEx(process, modules.data(), static_cast<DWORD>(modules.size() * sizeof(HMODULE)), &needed,
                            LIST_MODULES_ALL)) {
    return {};
  }
  modules.resize(std::min<size_t>(modules.size(), needed / sizeof(HMODULE)));
  std::vector<std::wstring> paths;
  for (HMODULE module : modules) {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameExW(process, module, path, MAX_PATH);
    if (length > 0 && length < MAX_PATH) paths.emplace_back(path, length);
  }
  return paths;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fwprintf(stderr, L"usage: peak_run <program> [arguments...]\n");
    return 2;
  }
  std::wstring command_line = Quote(argv[1]);
  for (int i = 2; i < argc; ++i) command_line += L" " + Quote(argv[i]);

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  const auto start = std::chrono::steady_clock::now();
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    std::fwprintf(stderr, L"cannot start %ls: error %lu\n", argv[1], GetLastError());
    return 2;
  }
  base::ScopedKernelHandle process(info.hProcess);
  base::ScopedKernelHandle thread(info.hThread);
  // The system keeps no memory figures of a process that has ended (Wine
  // gives zeros then), so the peak is read while it runs; the last reading
  // before the end holds the peak of its whole life.
  // With QL_PEAK_TRACE set, every reading goes to stderr too ("<ms> <working
  // set> <private bytes>"), for a breakdown of the peak by phase.
  const bool trace = _wgetenv(L"QL_PEAK_TRACE") != nullptr;
  // With QL_PEAK_MODULES=<file>, the modules the program had loaded at its
  // highest reading go to that file, a full path (UTF-8) a line.
  const wchar_t* modules_file = _wgetenv(L"QL_PEAK_MODULES");
  std::vector<std::wstring> modules_at_peak;
  SIZE_T peak = 0;
  for (;;) {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    if (GetProcessMemoryInfo(process.Get(), &counters, sizeof(counters))) {
      if (modules_file != nullptr && counters.WorkingSetSize > peak) {
        std::vector<std::wstring> now = LoadedModules(process.Get());
        if (!now.empty()) modules_at_peak = std::move(now);
      }
      peak = std::max({peak, counters.PeakWorkingSetSize, counters.WorkingSetSize});
      if (trace) {
        std::fprintf(stderr, "%lld %llu %llu\n",
                     static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                std::chrono::steady_clock::now() - start)
                                                .count()),
                     static_cast<unsigned long long>(counters.WorkingSetSize),
                     static_cast<unsigned long long>(counters.PagefileUsage));
      }
    }
    if (WaitForSingleObject(process.Get(), 20) != WAIT_TIMEOUT) break;
  }
  const auto wall = std::chrono::steady_clock::now() - start;

  DWORD exit_code = 0;
  GetExitCodeProcess(process.Get(), &exit_code);
  if (modules_file != nullptr) {
    std::unique_ptr<FILE, decltype(&std::fclose)> out(_wfopen(modules_file, L"wb"), &std::fclose);
    if (!out || modules_at_peak.empty()) {
      std::fwprintf(stderr, L"the modules at the peak were not %ls\n", out ? L"read" : L"written");
      return 2;
    }
    for (const std::wstring& path : modules_at_peak) std::fprintf(out.get(), "%s\n", base::WideToUtf8(path).c_str());
  }
  std::printf("exit=%lu wall_ms=%lld peak_working_set=%llu\n", exit_code,
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(wall).count()),
              static_cast<unsigned long long>(peak));
  return 0;
}
