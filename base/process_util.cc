#include "base/process_util.h"

#include <tlhelp32.h>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include "base/child_start.h"
#include "base/failure_boundary.h"
#include "base/scoped_handle.h"
#include "base/system_folders.h"

namespace base {
namespace {

constexpr DWORD kBriefWaitMs = 5000;

bool SameNameIgnoringCase(std::wstring_view a, const wchar_t* b) {
  const int b_length = static_cast<int>(wcsnlen(b, MAX_PATH));
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b, b_length, TRUE) == CSTR_EQUAL;
}

// Calls `visit` for every process of a fresh snapshot until it returns false.
template <typename Visit>
void ForEachProcess(Visit&& visit) {
  ScopedKernelHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Process32FirstW(snapshot.Get(), &entry); more;
       more = ::Process32NextW(snapshot.Get(), &entry)) {
    if (!visit(entry)) return;
  }
}

std::wstring FileNameOf(const std::wstring& path) {
  const std::size_t cut = path.find_last_of(L"\\/");
  return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

const wchar_t* NullIfEmpty(const std::wstring& text) { return text.empty() ? nullptr : text.c_str(); }

// The command line as the ANSI call would have read it.
std::wstring AnsiToWide(const std::string& text) {
  if (text.empty()) return {};
  const int size = ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

uint32_t ExitCodeOf(HANDLE process) {
  DWORD code = 0;
  ::GetExitCodeProcess(process, &code);
  return code;
}

}  // namespace

std::vector<HANDLE> OpenProcessesByName(std::wstring_view exe_name) {
  std::vector<HANDLE> handles;
  if (exe_name.empty()) return handles;
  try {
    ForEachProcess([&](const PROCESSENTRY32W& entry) {
      if (SameNameIgnoringCase(exe_name, entry.szExeFile)) {
        ScopedKernelHandle process(::OpenProcess(PROCESS_ALL_ACCESS, FALSE, entry.th32ProcessID));
        if (process) {
          handles.push_back(process.Get());
          (void)process.Take();  // owned by the vector now, and so by the caller
        }
      }
      return true;
    });
  } catch (...) {
    // The caller cannot close what it never received.
    for (HANDLE h : handles) ScopedKernelHandle closing(h);
    handles.clear();
  }
  return handles;
}

DWORD IsProcessRunning(std::wstring_view exe_name) {
  DWORD found = 0;
  if (exe_name.empty()) return found;
  ForEachProcess([&](const PROCESSENTRY32W& entry) {
    if (!SameNameIgnoringCase(exe_name, entry.szExeFile)) return true;
    found = entry.th32ProcessID;
    return false;
  });
  return found;
}

std::wstring ModuleFileName(HMODULE module) {
  // A buffer of MAX_PATH would cut a deeper path short, and a cut path names
  // another file: the program may be started from any folder its user makes.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::wstring();
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    // The longest path the system has: 32767 units and the terminator.
    if (path.size() >= 32768) return std::wstring();
    path.resize(path.size() * 2);
  }
}

std::wstring GetCurrentModuleDir() {
  return NoThrowOr(std::wstring(), [] {
    HMODULE module = nullptr;
    // No reference is taken, so nothing needs releasing.
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              reinterpret_cast<LPCWSTR>(&GetCurrentModuleDir), &module)) {
      return std::wstring();
    }
    const std::wstring full = ModuleFileName(module);
    const std::size_t cut = full.find_last_of(L"\\/");
    return cut == std::wstring::npos ? std::wstring() : full.substr(0, cut);
  });
}

std::wstring GetModulePath() {
  return NoThrowOr(std::wstring(), [] { return ModuleFileName(nullptr); });
}

std::wstring GetExeFileName() {
  return NoThrowOr(std::wstring(), [] { return FileNameOf(GetModulePath()); });
}

namespace {

// A copy of this process's token without its administrator rights, for a
// program that must not have them: every privilege but bypassing traverse
// checking removed, the built-in Administrators group (S-1-5-32-544) kept
// only as a deny-only group, the integrity level no higher than medium, and
// what the program makes without a security descriptor of its own open to
// the user and the system only. An elevated token's default access list
// names the Administrators group, not the user: kept, it would shut the
// program out of what it makes itself. 0 with the token in *restricted,
// else the system error of the step that failed.
DWORD MakeRestrictedToken(ScopedKernelHandle* restricted) {
  ScopedKernelHandle token;
  // The restricted copy may carry only the access this handle has: the
  // default changes below need TOKEN_ADJUST_DEFAULT.
  if (!::OpenProcessToken(::GetCurrentProcess(),
                          TOKEN_ASSIGN_PRIMARY | TOKEN_DUPLICATE | TOKEN_QUERY | READ_CONTROL | TOKEN_ADJUST_DEFAULT,
                          token.Receive())) {
    return ::GetLastError();
  }

  alignas(SID) BYTE admins_sid[SECURITY_MAX_SID_SIZE] = {};
  DWORD sid_size = sizeof(admins_sid);
  if (!::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins_sid, &sid_size)) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  SID_AND_ATTRIBUTES disabled{};
  disabled.Sid = admins_sid;

  ScopedKernelHandle made;
  if (!::CreateRestrictedToken(token.Get(), DISABLE_MAX_PRIVILEGE, 1, &disabled, 0, nullptr, 0, nullptr,
                               made.Receive())) {
    return ::GetLastError();
  }

  alignas(TOKEN_USER) BYTE user_bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE] = {};
  DWORD size = 0;
  if (!::GetTokenInformation(made.Get(), TokenUser, user_bytes, sizeof(user_bytes), &size)) return ::GetLastError();
  PSID user = reinterpret_cast<TOKEN_USER*>(user_bytes)->User.Sid;

  alignas(SID) BYTE system_sid[SECURITY_MAX_SID_SIZE] = {};
  sid_size = sizeof(system_sid);
  if (!::CreateWellKnownSid(WinLocalSystemSid, nullptr, system_sid, &sid_size)) return ERROR_NOT_ENOUGH_MEMORY;
  alignas(ACL) BYTE acl_bytes[sizeof(ACL) + 2 * (sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE)] = {};
  auto* acl = reinterpret_cast<ACL*>(acl_bytes);
  if (!::InitializeAcl(acl, sizeof(acl_bytes), ACL_REVISION) ||
      !::AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, user) ||
      !::AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, system_sid)) {
    return ::GetLastError();
  }
  TOKEN_DEFAULT_DACL default_dacl{acl};
  if (!::SetTokenInformation(made.Get(), TokenDefaultDacl, &default_dacl, sizeof(default_dacl))) {
    return ::GetLastError();
  }

  // Lowered only: a token below medium (none this process is started with)
  // stays where it is.
  alignas(TOKEN_MANDATORY_LABEL) BYTE level_bytes[sizeof(TOKEN_MANDATORY_LABEL) + SECURITY_MAX_SID_SIZE] = {};
  if (!::GetTokenInformation(made.Get(), TokenIntegrityLevel, level_bytes, sizeof(level_bytes), &size)) {
    return ::GetLastError();
  }
  PSID current = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(level_bytes)->Label.Sid;
  const DWORD current_rid =
      ::IsValidSid(current) && *::GetSidSubAuthorityCount(current) > 0
          ? *::GetSidSubAuthority(current, static_cast<DWORD>(*::GetSidSubAuthorityCount(current) - 1))
          : SECURITY_MANDATORY_SYSTEM_RID;
  if (current_rid > SECURITY_MANDATORY_MEDIUM_RID) {
    alignas(SID) BYTE medium_sid[SECURITY_MAX_SID_SIZE] = {};
    sid_size = sizeof(medium_sid);
    if (!::CreateWellKnownSid(WinMediumLabelSid, nullptr, medium_sid, &sid_size)) return ERROR_NOT_ENOUGH_MEMORY;
    TOKEN_MANDATORY_LABEL medium{};
    medium.Label.Sid = medium_sid;
    medium.Label.Attributes = SE_GROUP_INTEGRITY;
    if (!::SetTokenInformation(made.Get(), TokenIntegrityLevel, &medium,
                               sizeof(medium) + ::GetLengthSid(medium_sid))) {
      return ::GetLastError();
    }
  }
  *restricted = std::move(made);
  return 0;
}

struct Started {
  DWORD error = 0;  // the launch's system error; 0 when started
  ScopedKernelHandle process;
};

// Starts the program file itself. Not through the shell's "open": the shell
// decides by the file's class what to run, and the classes an elevated
// process sees include the user's own (HKCU\Software\Classes), so a user could
// put a command of theirs in the place of every program this process starts.
// With a token, the program runs under it; without, under this process's.
Started StartProgram(const std::wstring& file, const std::wstring& parameters, const std::wstring& working_dir,
                     int show_command, HANDLE token = nullptr) {
  std::wstring command_line = L"\"" + file + L"\"";
  if (!parameters.empty()) command_line += L" " + parameters;
  const std::wstring folder = working_dir.empty() ? StartFolder(file) : working_dir;
  std::wstring environment = ChildEnvironment();
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = static_cast<WORD>(show_command);
  PROCESS_INFORMATION started{};
  const BOOL created =
      token != nullptr
          ? ::CreateProcessAsUserW(token, file.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                                   CREATE_UNICODE_ENVIRONMENT, environment.data(), NullIfEmpty(folder), &startup,
                                   &started)
          : ::CreateProcessW(file.c_str(), command_line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                             environment.data(), NullIfEmpty(folder), &startup, &started);
  if (created) {
    ScopedKernelHandle thread(started.hThread);
    return {0, ScopedKernelHandle(started.hProcess)};
  }
  // No second try through the shell, not even for a program that asks for
  // more than this process has (ERROR_ELEVATION_REQUIRED): the shell would
  // start it through the file classes the user may set in their own hive.
  return {::GetLastError(), {}};
}

}  // namespace

uint32_t RunAndWait(const std::wstring& file, const std::wstring& parameters, bool wait,
                    const std::wstring& working_dir, int show_command) {
  Started started = StartProgram(file, parameters, working_dir, show_command);
  if (started.error != 0) return started.error;
  if (!wait || !started.process) return 0;
  ::WaitForSingleObject(started.process.Get(), INFINITE);
  return ExitCodeOf(started.process.Get());
}

uint32_t RunUnelevated(const std::wstring& file, const std::wstring& parameters, bool wait,
                       const std::wstring& working_dir, int show_command) {
  return NoThrowOr(static_cast<uint32_t>(ERROR_NOT_ENOUGH_MEMORY), [&]() -> uint32_t {
    ScopedKernelHandle token;
    if (const DWORD error = MakeRestrictedToken(&token); error != 0) return error;
    Started started = StartProgram(file, parameters, working_dir, show_command, token.Get());
    if (started.error != 0) return started.error;
    if (!wait || !started.process) return 0;
    ::WaitForSingleObject(started.process.Get(), INFINITE);
    return ExitCodeOf(started.process.Get());
  });
}

uint32_t RunUntil(const std::wstring& file, const std::wstring& parameters, HANDLE stop_event) {
  Started started = StartProgram(file, parameters, L"", SW_SHOWNORMAL);
  if (started.error != 0) return started.error;
  if (!started.process) return 0;
  const HANDLE handles[] = {started.process.Get(), stop_event};
  if (::WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0) return ERROR_CANCELLED;
  return ExitCodeOf(started.process.Get());
}

DWORD RunRestricted(const std::wstring& exe_path, const std::wstring& arguments, uint32_t* exit_code) {
  return NoThrowOr(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY), [&]() -> DWORD {
    if (::GetFileAttributesW(exe_path.c_str()) == INVALID_FILE_ATTRIBUTES) return ERROR_FILE_NOT_FOUND;
    ScopedKernelHandle token;
    if (const DWORD error = MakeRestrictedToken(&token); error != 0) return error;
    Started started = StartProgram(exe_path, arguments, L"", SW_SHOWDEFAULT, token.Get());
    if (started.error != 0) return started.error;
    ::WaitForSingleObject(started.process.Get(), kBriefWaitMs);
    if (exit_code != nullptr) *exit_code = ExitCodeOf(started.process.Get());
    return 0;
  });
}

uint32_t RegisterComDll(const std::wstring& dll_path, bool unregister) {
  constexpr uint32_t kNotStarted = 0xFFFFFFFF;
  // By its full path: CreateProcess looks for a bare name in this program's
  // and the current folder before the system's.
  const std::wstring regsvr32 = SystemFilePath(L"regsvr32.exe");
  if (regsvr32.empty()) return kNotStarted;
  std::wstring command_line;
  std::wstring environment;
  std::wstring folder;
  try {
    command_line = fmt::format(L"\"{}\" /s {}\"{}\"", regsvr32, unregister ? L"/u " : L"", dll_path);
    environment = ChildEnvironment();
    folder = StartFolder(regsvr32);
  } catch (...) {
    return kNotStarted;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(regsvr32.c_str(), command_line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                        environment.data(), NullIfEmpty(folder), &startup, &started)) {
    return kNotStarted;
  }
  ScopedKernelHandle process(started.hProcess);
  ScopedKernelHandle thread(started.hThread);
  ::WaitForSingleObject(process.Get(), INFINITE);
  return ExitCodeOf(process.Get());
}

std::string RunAndCapture(const std::string& command_line) {
  return NoThrowOr(std::string(), [&] {
    std::string output;
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    ScopedKernelHandle read_end;
    ScopedKernelHandle write_end;
    if (!::CreatePipe(read_end.Receive(), write_end.Receive(), &inheritable, 0)) return output;

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    startup.wShowWindow = SW_HIDE;
    startup.hStdOutput = write_end.Get();
    startup.hStdError = write_end.Get();
    // Only the pipe goes to the child: a command that outlives this process
    // must not hold this process's other handles (its standard output, say,
    // which its own parent may be reading to the end).
    SIZE_T list_size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
    std::vector<char> list_storage(list_size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_storage.data());
    if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &list_size)) return output;
    HANDLE inherited[] = {write_end.Get()};
    const bool listed = ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                                    sizeof(inherited), nullptr, nullptr) != FALSE;
    STARTUPINFOEXW startup_ex{};
    startup_ex.StartupInfo = startup;
    startup_ex.StartupInfo.cb = sizeof(startup_ex);
    startup_ex.lpAttributeList = listed ? attributes : nullptr;
    PROCESS_INFORMATION started{};
    std::wstring wide_line = AnsiToWide(command_line);
    const std::wstring folder = StartFolder(ProgramOfCommandLine(wide_line));
    std::wstring environment = ChildEnvironment();
    const BOOL created = ::CreateProcessW(
        nullptr, wide_line.data(), nullptr, nullptr, TRUE,
        CREATE_NEW_CONSOLE | CREATE_UNICODE_ENVIRONMENT | (listed ? EXTENDED_STARTUPINFO_PRESENT : 0),
        environment.data(), NullIfEmpty(folder), &startup_ex.StartupInfo, &started);
    ::DeleteProcThreadAttributeList(attributes);
    if (!created) return output;
    ScopedKernelHandle process(started.hProcess);
    ScopedKernelHandle thread(started.hThread);

    char buffer[1024];
    for (;;) {
      const DWORD waited = ::WaitForSingleObject(process.Get(), 50);
      DWORD available = 0;
      while (::PeekNamedPipe(read_end.Get(), nullptr, 0, nullptr, &available, nullptr) && available > 0) {
        DWORD read = 0;
        if (!::ReadFile(read_end.Get(), buffer, sizeof(buffer) - 1, &read, nullptr) || read == 0) break;
        output.append(buffer, strnlen(buffer, read));
      }
      if (waited != WAIT_TIMEOUT) break;  // ended (or cannot be waited for): drained once more above
    }
    return output;
  });
}

}  // namespace base
