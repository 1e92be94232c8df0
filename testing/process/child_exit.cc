// ql_child_exit <code> [<report file> [<event name>]]
// ql_child_exit crash-on-thread
// Exits with <code>, or ends through an access violation on a second thread. With a report file, first writes there (UTF-8, one fact
// per line) its working folder, its whole command line, whether its token
// counts as a member of the Administrators group ("admin=1" / "admin=0"),
// the relative identifier of its integrity level ("integrity=8192" for
// medium), whether it can open again, with all access, a named event it made
// with the default security ("own_object=1" / "own_object=0"), and its
// process id ("pid="). With an event name, it then waits until that event
// is set (two minutes at most, so that a rig that failed does not leave it
// behind for ever) before it exits.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/scoped_handle.h"
#include "testing/process/admin_member.h"

namespace {

std::string Utf8(const wchar_t* text) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  if (size > 1) ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

DWORD IntegrityRid() {
  base::ScopedKernelHandle token;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.Receive())) return 0;
  alignas(TOKEN_MANDATORY_LABEL) BYTE bytes[sizeof(TOKEN_MANDATORY_LABEL) + SECURITY_MAX_SID_SIZE] = {};
  DWORD size = 0;
  if (!::GetTokenInformation(token.Get(), TokenIntegrityLevel, bytes, sizeof(bytes), &size)) return 0;
  PSID sid = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(bytes)->Label.Sid;
  const UCHAR count = *::GetSidSubAuthorityCount(sid);
  return count == 0 ? 0 : *::GetSidSubAuthority(sid, count - 1u);
}

// What a program makes without a security descriptor of its own gets its
// token's default one: the program must be able to use it.
bool OpensItsOwnObject() {
  const std::wstring name = L"Local\\ql_child_exit_own_" + std::to_wstring(::GetCurrentProcessId());
  base::ScopedKernelHandle made(::CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
  if (!made) return false;
  base::ScopedKernelHandle opened(::OpenEventW(EVENT_ALL_ACCESS, FALSE, name.c_str()));
  return opened.IsValid();
}

DWORD WINAPI WriteThroughNull(void*) {
  *static_cast<volatile int*>(nullptr) = 1;
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc > 1 && std::wstring(argv[1]) == L"crash-on-thread") {
    base::ScopedKernelHandle thread(::CreateThread(nullptr, 0, &WriteThroughNull, nullptr, 0, nullptr));
    if (thread) ::WaitForSingleObject(thread.Get(), INFINITE);
    return 0;
  }
  const int code = argc > 1 ? static_cast<int>(std::wcstol(argv[1], nullptr, 10)) : 0;
  if (argc > 2) {
    wchar_t folder[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, folder);
    const std::string report = "cwd=" + Utf8(folder) + "\ncmd=" + Utf8(::GetCommandLineW()) +
                               "\nadmin=" + (testing_process::IsAdminMember() ? "1" : "0") +
                               "\nintegrity=" + std::to_string(IntegrityRid()) +
                               "\nown_object=" + (OpensItsOwnObject() ? "1" : "0") +
                               "\npid=" + std::to_string(::GetCurrentProcessId()) + "\n";
    // Whole under another name first: a rig that does not wait for this
    // program's end never reads half of it.
    const std::wstring part = std::wstring(argv[2]) + L".part";
    bool whole = false;
    {
      base::ScopedKernelHandle file(
          ::CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
      DWORD written = 0;
      whole = file && ::WriteFile(file.Get(), report.data(), static_cast<DWORD>(report.size()), &written, nullptr);
    }
    if (whole) ::MoveFileExW(part.c_str(), argv[2], MOVEFILE_REPLACE_EXISTING);
  }
  if (argc > 3) {
    base::ScopedKernelHandle release(::OpenEventW(SYNCHRONIZE, FALSE, argv[3]));
    if (release) ::WaitForSingleObject(release.Get(), 120000);
  }
  return code;
}
