// Stands for the browser: when the shell opens it, it leaves
// "<its own path>.opened" beside itself, holding its command line (UTF-8),
// and "<its own path>.parent", holding the id of the process that started it.
#include <windows.h>
#include <tlhelp32.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

DWORD ParentProcessId() {
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  DWORD parent = 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == ::GetCurrentProcessId()) {
      parent = entry.th32ParentProcessID;
      break;
    }
  }
  ::CloseHandle(snapshot);
  return parent;
}

}  // namespace

int wmain() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0 || length == MAX_PATH) return 1;
  const std::wstring line = ::GetCommandLineW();
  std::string text(static_cast<size_t>(::WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()),
                                                             nullptr, 0, nullptr, nullptr)),
                   '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), text.data(),
                        static_cast<int>(text.size()), nullptr, nullptr);
  // The parent first: a test that has seen the command line may read it.
  std::ofstream(std::filesystem::path(std::wstring(path) + L".parent"), std::ios::binary) << ParentProcessId();
  std::ofstream(std::filesystem::path(std::wstring(path) + L".opened"), std::ios::binary) << text;
  return 0;
}
