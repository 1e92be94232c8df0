#include "base/child_start.h"

#include <windows.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "base/failure_boundary.h"
#include "base/registry.h"
#include "base/scoped_handle.h"

namespace base {
namespace {

constexpr wchar_t kMachineEnvironmentKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
constexpr wchar_t kWindowsKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
// Deep enough for any value that names another; a value that names itself
// (Path=%Path%;...) stops here.
constexpr int kMaxExpansionDepth = 8;

constexpr wchar_t kProfileListKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";

// The variables a child gets from the machine alone: the programs and shells
// it runs, and the system's folders, which a child takes its system programs
// and libraries from (a user's "windir" would name their own).
constexpr const wchar_t* kMachineOnly[] = {
    L"Path",        L"ComSpec",           L"PATHEXT",          L"PSModulePath",           L"windir",
    L"SystemRoot",  L"SystemDrive",       L"ProgramFiles",     L"ProgramFiles(x86)",      L"ProgramW6432",
    L"CommonProgramFiles", L"CommonProgramFiles(x86)", L"CommonProgramW6432", L"ProgramData", L"ALLUSERSPROFILE",
    L"PUBLIC"};

bool SameName(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

bool StartsWithName(std::wstring_view name, std::wstring_view prefix) {
  return name.size() >= prefix.size() && SameName(name.substr(0, prefix.size()), prefix);
}

// A string value (REG_SZ or REG_EXPAND_SZ) of HKLM, unexpanded; nothing for
// another type or none.
std::optional<std::wstring> MachineString(const wchar_t* key_path, std::wstring_view name) {
  const ScopedRegKey key = OpenRegKey(HKEY_LOCAL_MACHINE, key_path, KEY_QUERY_VALUE | KEY_WOW64_64KEY);
  if (!key) return std::nullopt;
  const std::wstring value_name(name);
  for (DWORD size = 512;;) {
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1);
    DWORD type = 0;
    DWORD got = size;
    const LSTATUS status = ::RegQueryValueExW(key.Get(), value_name.c_str(), nullptr, &type,
                                              reinterpret_cast<BYTE*>(buffer.data()), &got);
    if (status == ERROR_MORE_DATA && got > size) {
      size = got;
      continue;
    }
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::nullopt;
    std::wstring text(buffer.data(), got / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return text;
  }
}

std::wstring SystemWindowsFolder() {
  wchar_t folder[MAX_PATH + 1] = {};
  const UINT length = ::GetSystemWindowsDirectoryW(folder, MAX_PATH + 1);
  return length == 0 || length > MAX_PATH ? std::wstring() : std::wstring(folder, length);
}

std::wstring VariableAt(std::wstring_view name, int depth);

// %NAME% references replaced by the machine's values; one the machine does
// not know stays as written, as the system leaves it.
std::wstring Expand(std::wstring_view text, int depth) {
  std::wstring out;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t open = text.find(L'%', at);
    const std::size_t close = open == std::wstring_view::npos ? open : text.find(L'%', open + 1);
    if (close == std::wstring_view::npos) {
      out.append(text.substr(at));
      break;
    }
    out.append(text.substr(at, open - at));
    const std::wstring_view name = text.substr(open + 1, close - open - 1);
    const std::wstring value = name.empty() || depth >= kMaxExpansionDepth ? std::wstring() : VariableAt(name, depth);
    if (value.empty()) {
      out.append(text.substr(open, close - open + 1));
    } else {
      out.append(value);
    }
    at = close + 1;
  }
  return out;
}

std::wstring VariableAt(std::wstring_view name, int depth) {
  if (SameName(name, L"SystemRoot") || SameName(name, L"windir")) return SystemWindowsFolder();
  if (SameName(name, L"SystemDrive")) {
    const std::wstring windows = SystemWindowsFolder();
    return windows.size() >= 2 && windows[1] == L':' ? windows.substr(0, 2) : std::wstring();
  }
  const struct {
    const wchar_t* variable;
    const wchar_t* key;
    const wchar_t* value;
  } folders[] = {{L"ProgramFiles", kWindowsKey, L"ProgramFilesDir"},
                 {L"ProgramW6432", kWindowsKey, L"ProgramFilesDir"},
                 {L"ProgramFiles(x86)", kWindowsKey, L"ProgramFilesDir (x86)"},
                 {L"CommonProgramFiles", kWindowsKey, L"CommonFilesDir"},
                 {L"CommonProgramW6432", kWindowsKey, L"CommonFilesDir"},
                 {L"CommonProgramFiles(x86)", kWindowsKey, L"CommonFilesDir (x86)"},
                 {L"ProgramData", kProfileListKey, L"ProgramData"},
                 {L"ALLUSERSPROFILE", kProfileListKey, L"ProgramData"},
                 {L"PUBLIC", kProfileListKey, L"Public"}};
  for (const auto& folder : folders) {
    if (SameName(name, folder.variable)) {
      const std::optional<std::wstring> text = MachineString(folder.key, folder.value);
      return text ? Expand(*text, depth + 1) : std::wstring();
    }
  }
  const std::optional<std::wstring> text = MachineString(kMachineEnvironmentKey, name);
  return text ? Expand(*text, depth + 1) : std::wstring();
}

// "NAME=value" of each entry of this process's environment.
std::vector<std::wstring> OwnEnvironment() {
  std::vector<std::wstring> entries;
  struct Strings {
    using Handle = wchar_t*;
    static Handle Null() noexcept { return nullptr; }
    static bool IsValid(Handle h) noexcept { return h != nullptr; }
    static void Close(Handle h) noexcept { ::FreeEnvironmentStringsW(h); }
  };
  const ScopedHandle<Strings> block(::GetEnvironmentStringsW());
  if (!block) return entries;
  for (const wchar_t* entry = block.Get(); *entry != L'\0';) {
    const std::wstring_view text(entry);
    entries.emplace_back(text);
    entry += text.size() + 1;
  }
  return entries;
}

bool NameLess(const std::wstring& a, const std::wstring& b) {
  const std::wstring_view x = std::wstring_view(a).substr(0, a.find(L'=', 1));
  const std::wstring_view y = std::wstring_view(b).substr(0, b.find(L'=', 1));
  return ::CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(), static_cast<int>(y.size()), TRUE) ==
         CSTR_LESS_THAN;
}

}  // namespace

std::wstring StartFolder(std::wstring_view program) {
  return NoThrowOr(std::wstring(), [&] {
    const std::size_t cut = program.find_last_of(L"\\/");
    if (cut != std::wstring_view::npos && cut > 0) {
      // "C:\x.exe": the drive's root, with its separator.
      const bool drive_root = cut == 2 && program[1] == L':';
      return std::wstring(program.substr(0, drive_root ? cut + 1 : cut));
    }
    wchar_t system[MAX_PATH + 1] = {};
    const UINT length = ::GetSystemDirectoryW(system, MAX_PATH + 1);
    return length == 0 || length > MAX_PATH ? std::wstring() : std::wstring(system, length);
  });
}

std::wstring ProgramOfCommandLine(std::wstring_view command_line) {
  if (command_line.starts_with(L'"')) {
    const std::size_t close = command_line.find(L'"', 1);
    return std::wstring(command_line.substr(1, close == std::wstring_view::npos ? close : close - 1));
  }
  return std::wstring(command_line.substr(0, command_line.find_first_of(L" \t")));
}

bool IsCodeLoadingVariable(std::wstring_view name) {
  // The families of runtimes and libraries a program may carry whose
  // variables name libraries, modules, plugins, drivers or start-up code to
  // load, or files to write (a TLS key log).
  for (const wchar_t* prefix :
       {L"COR_", L"CORECLR_", L"COMPlus_", L"DOTNET_", L"PYTHON", L"QT_", L"QTWEBENGINE", L"QML_", L"QML2_",
        L"OPENSSL_", L"PERL", L"RUBY", L"LUA_", L"TCL", L"TK_", L"NODE_", L"GST_", L"GIO_", L"GTK_", L"LIBGL_",
        L"MESA_", L"GALLIUM_", L"MAGICK_", L"VK_"}) {
    if (StartsWithName(name, prefix)) return true;
  }
  for (const wchar_t* whole : {L"JAVA_TOOL_OPTIONS", L"_JAVA_OPTIONS", L"JDK_JAVA_OPTIONS", L"JAVA_HOME", L"CLASSPATH",
                               L"ELECTRON_RUN_AS_NODE", L"__COMPAT_LAYER", L"SSLKEYLOGFILE",
                               L"PSExecutionPolicyPreference"}) {
    if (SameName(name, whole)) return true;
  }
  return false;
}

std::wstring MachineVariable(std::wstring_view name) {
  return NoThrowOr(std::wstring(), [&] { return VariableAt(name, 0); });
}

std::wstring ChildEnvironment() {
  return NoThrowOr(std::wstring(2, L'\0'), [] {
    std::vector<std::wstring> entries;
    for (std::wstring& entry : OwnEnvironment()) {
      // "=C:=C:\Users\...", "=ExitCode=...": the shell's own bookkeeping,
      // the first of them the user's current folder on each drive.
      if (entry.empty() || entry.front() == L'=') continue;
      const std::wstring_view name = std::wstring_view(entry).substr(0, entry.find(L'='));
      if (IsCodeLoadingVariable(name)) continue;
      if (std::any_of(std::begin(kMachineOnly), std::end(kMachineOnly),
                      [&](const wchar_t* machine) { return SameName(name, machine); })) {
        continue;
      }
      entries.push_back(std::move(entry));
    }
    for (const wchar_t* name : kMachineOnly) {
      const std::wstring value = VariableAt(name, 0);
      if (!value.empty()) entries.push_back(std::wstring(name) + L"=" + value);
    }
    std::sort(entries.begin(), entries.end(), NameLess);
    std::wstring block;
    for (const std::wstring& entry : entries) {
      block += entry;
      block.push_back(L'\0');
    }
    // An empty block still ends in two NULs.
    if (block.empty()) block.push_back(L'\0');
    block.push_back(L'\0');
    return block;
  });
}

}  // namespace base
