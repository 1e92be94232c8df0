// What a child of the process under test reports of how it was started: the
// folder it started in and its whole environment, written (UTF-8) to the
// file that its variable QL_CHILD_REPORT names, one fact a line:
//   cwd=<folder>
//   env=<NAME=value>   (every entry, in the block's order)
// Nothing is written when the variable is missing.
#pragma once

#include <windows.h>

#include <string>

#include "base/scoped_handle.h"

namespace testing_process {

struct EnvironmentStringsTraits {
  using Handle = wchar_t*;
  static Handle Null() noexcept { return nullptr; }
  static bool IsValid(Handle h) noexcept { return h != nullptr; }
  static void Close(Handle h) noexcept { ::FreeEnvironmentStringsW(h); }
};

inline std::string ReportUtf8(const wchar_t* text, int length) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) ::WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
  return out;
}

inline void WriteChildReport() {
  wchar_t report[4096] = {};
  const DWORD n = ::GetEnvironmentVariableW(L"QL_CHILD_REPORT", report, 4096);
  if (n == 0 || n >= 4096) return;
  wchar_t folder[4096] = {};
  const DWORD folder_length = ::GetCurrentDirectoryW(4096, folder);
  std::string text = "cwd=" + ReportUtf8(folder, static_cast<int>(folder_length)) + "\n";
  const base::ScopedHandle<EnvironmentStringsTraits> block(::GetEnvironmentStringsW());
  if (block) {
    for (const wchar_t* entry = block.Get(); *entry != L'\0'; entry += lstrlenW(entry) + 1) {
      text += "env=" + ReportUtf8(entry, lstrlenW(entry)) + "\n";
    }
  }
  // Written whole under another name first: whoever waits for the report
  // never reads half of it.
  const std::wstring part = std::wstring(report) + L".part";
  bool whole = false;
  {
    const base::ScopedKernelHandle file(
        ::CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return;
    DWORD written = 0;
    whole = ::WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
            written == text.size();
  }
  if (whole) ::MoveFileExW(part.c_str(), report, MOVEFILE_REPLACE_EXISTING);
}

}  // namespace testing_process
