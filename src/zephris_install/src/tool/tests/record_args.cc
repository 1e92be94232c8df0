// A stand-in for a program the installer starts (a newer installer, the
// client): it writes its own command line, as UTF-8, to the file that the
// environment variable QL_RECORD_ARGS names, and exits 0.
// When QL_RECORD_TOKEN names a file, it first writes there what its token
// gives it, one fact a line: "admin=1" or "admin=0" (whether it counts as a
// member of the Administrators group) and "pid=" its process id. When
// QL_RECORD_HOLD names an event, it stays until that event is set (two
// minutes at most, so that a rig that failed does not leave it behind).
#include <windows.h>

#include <string>

namespace {

std::wstring Variable(const wchar_t* name) {
  wchar_t value[MAX_PATH * 2];
  const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH * 2);
  if (length == 0 || length >= MAX_PATH * 2) return {};
  return value;
}

std::string Utf8(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                       nullptr);
  std::string utf8(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(), size, nullptr, nullptr);
  return utf8;
}

// Written under another name and moved into place, so a reader never sees
// half of it.
bool WriteWhole(const std::wstring& target, const std::string& bytes) {
  const std::wstring partial = target + L".part";
  HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return ok && MoveFileExW(partial.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
}

bool IsAdminMember() {
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof(sid);
  BOOL member = FALSE;
  if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &size)) return false;
  return CheckTokenMembership(nullptr, sid, &member) && member;
}

}  // namespace

int main() {
  const std::wstring target = Variable(L"QL_RECORD_ARGS");
  if (target.empty()) return 2;
  const std::wstring token_record = Variable(L"QL_RECORD_TOKEN");
  if (!token_record.empty() &&
      !WriteWhole(token_record, std::string("admin=") + (IsAdminMember() ? "1" : "0") +
                                    "\npid=" + std::to_string(GetCurrentProcessId()) + "\n")) {
    return 3;
  }
  if (!WriteWhole(target, Utf8(GetCommandLineW()))) return 4;
  const std::wstring hold = Variable(L"QL_RECORD_HOLD");
  if (!hold.empty()) {
    HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, hold.c_str());
    if (release != nullptr) {
      WaitForSingleObject(release, 120000);
      CloseHandle(release);
    }
  }
  return 0;
}
