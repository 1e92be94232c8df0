// Stands for the browser: when the shell opens it, it leaves
// "<its own path>.opened" beside itself, holding its command line (UTF-8).
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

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
  std::ofstream(std::filesystem::path(std::wstring(path) + L".opened"), std::ios::binary) << text;
  return 0;
}
