// A program planted under the name of a system program (dxdiag.exe,
// wmic.exe) where a search by bare name would find it before the system
// folder: the program's folder, the current folder, a folder on PATH. Started,
// it appends its own path to the file QL_PLANTED_MARK names, and does nothing
// else.
#include <windows.h>

#include <fstream>
#include <string>

int wmain() {
  wchar_t mark[4096] = {};
  const DWORD n = ::GetEnvironmentVariableW(L"QL_PLANTED_MARK", mark, 4096);
  wchar_t self[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (n == 0 || n >= 4096) return 0;
  std::wofstream(mark, std::ios::app) << self << L"\n";
  return 0;
}
