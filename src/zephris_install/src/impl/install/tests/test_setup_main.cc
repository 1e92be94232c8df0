// The setup program of the test components: records the command line it was
// given in "setup_args.txt" and the folder it started in in "setup_cwd.txt"
// beside itself, adds its folder's path as a line to
// "setup_ran.txt" in the temporary folder (which outlives a component folder
// the installer removes) and exits with the number written in "exit_code.txt"
// beside itself (0 when there is none).
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/text_conversion.h"

int main() {
  wchar_t self[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::filesystem::path folder = std::filesystem::path(std::wstring(self, length)).parent_path();
  std::ofstream(folder / "setup_args.txt", std::ios::binary) << base::WideToUtf8(::GetCommandLineW());
  std::ofstream(folder / "setup_cwd.txt", std::ios::binary)
      << base::WideToUtf8(std::filesystem::current_path().wstring());
  wchar_t temp[MAX_PATH + 1];
  const DWORD temp_length = ::GetTempPathW(MAX_PATH + 1, temp);
  if (temp_length > 0 && temp_length <= MAX_PATH) {
    std::ofstream(std::filesystem::path(std::wstring(temp, temp_length)) / "setup_ran.txt",
                  std::ios::binary | std::ios::app)
        << base::WideToUtf8(folder.wstring()) << "\n";
  }
  int code = 0;
  std::ifstream(folder / "exit_code.txt") >> code;
  return code;
}
