// Where a managed machine keeps a user's folders outside their profile: another
// drive, or a share. Under Wine a drive letter is a link in the prefix's
// dosdevices folder, and a share "\\server\share" one in its unc folder: each
// planted while the test runs, to a host folder of its own, and taken away with
// what it holds when the test ends. The user's shell folders and TEMP are
// pointed at them the way the user (or a policy) points them.
#pragma once

#include <windows.h>

#include <atomic>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/tests/reparse_points.h"

namespace base::testing {

class ScopedPlantedDrive {
 public:
  enum class Kind { kDrive, kShare };

  // A drive letter among A: and B:, which the install-drive choice (C: to
  // Z:) never looks at: the install goes where it would without it. Or a
  // share of a server name of this process's own.
  explicit ScopedPlantedDrive(Kind kind) {
    const std::wstring prefix = Variable(L"WINEPREFIX");
    if (prefix.empty() || prefix[0] != L'/') return;
    static std::atomic<int> planted{0};
    const std::wstring name =
        L"ql-planted-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(++planted);
    host_folder_ = prefix + L"/" + name;
    if (!::CreateDirectoryW(WindowsName(host_folder_).c_str(), nullptr)) return;
    if (kind == Kind::kDrive) {
      for (const wchar_t letter : {L'B', L'A'}) {
        const std::wstring root{letter, L':', L'\\'};
        if (::GetFileAttributesW(root.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
        link_ = prefix + L"/dosdevices/" + static_cast<wchar_t>(letter + (L'a' - L'A')) + L":";
        root_ = root;
        break;
      }
    } else {
      const std::wstring server = L"qlshare" + std::to_wstring(::GetCurrentProcessId());
      server_folder_ = prefix + L"/dosdevices/unc/" + server;
      ::CreateDirectoryW(WindowsName(prefix + L"/dosdevices/unc").c_str(), nullptr);
      ::CreateDirectoryW(WindowsName(server_folder_).c_str(), nullptr);
      link_ = server_folder_ + L"/share";
      root_ = L"\\\\" + server + L"\\share";
    }
    if (root_.empty()) return;
    const std::wstring command = L"Z:\\bin\\ln -s \"" + host_folder_ + L"\" \"" + link_ + L"\"";
    made_ = RunHostProgram(command, [&] { return Exists(root_ + L"\\"); });
  }
  ~ScopedPlantedDrive() {
    if (!link_.empty()) {
      RunHostProgram(L"Z:\\bin\\rm -f \"" + link_ + L"\"", [&] { return !Exists(root_ + L"\\"); });
    }
    if (!server_folder_.empty()) ::RemoveDirectoryW(WindowsName(server_folder_).c_str());
    // The host removes the tree: Wine cannot remove a link planted in it.
    if (!host_folder_.empty()) {
      RunHostProgram(L"Z:\\bin\\rm -rf \"" + host_folder_ + L"\"", [&] { return !Exists(WindowsName(host_folder_)); });
    }
  }
  ScopedPlantedDrive(const ScopedPlantedDrive&) = delete;
  ScopedPlantedDrive& operator=(const ScopedPlantedDrive&) = delete;

  bool made() const { return made_; }
  // "B:\" for a drive, "\\server\share" for a share.
  const std::wstring& root() const { return root_; }
  // `relative` ("Users\\me\\Temp") on it.
  std::wstring Path(std::wstring_view relative) const {
    std::wstring path = root_;
    if (path.back() != L'\\') path += L'\\';
    return path.append(relative);
  }

 private:
  static std::wstring Variable(const wchar_t* name) {
    wchar_t value[4096] = {};
    const DWORD length = ::GetEnvironmentVariableW(name, value, 4096);
    return length == 0 || length >= 4096 ? std::wstring() : std::wstring(value, length);
  }
  // The Windows name of a host path: Z: is the host's root.
  static std::wstring WindowsName(std::wstring host) {
    for (wchar_t& c : host) {
      if (c == L'/') c = L'\\';
    }
    return L"Z:" + host;
  }

  std::wstring host_folder_;
  std::wstring server_folder_;
  std::wstring link_;
  std::wstring root_;
  bool made_ = false;
};

// Points a value of the user's shell folders (HKCU's "User Shell Folders",
// which the user writes: "Desktop", "AppData", "Programs", ...) at `folder`
// while it lives, and puts back what was there.
class ScopedShellFolder {
 public:
  static constexpr wchar_t kKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

  ScopedShellFolder(const wchar_t* name, const std::wstring& folder) : name_(name) {
    DWORD size = sizeof(saved_);
    had_ = ::RegGetValueW(HKEY_CURRENT_USER, kKey, name, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, &type_,
                          saved_, &size) == ERROR_SUCCESS;
    saved_size_ = size;
    set_ = ::RegSetKeyValueW(HKEY_CURRENT_USER, kKey, name, REG_SZ, folder.c_str(),
                             static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  }
  ~ScopedShellFolder() {
    if (had_) {
      ::RegSetKeyValueW(HKEY_CURRENT_USER, kKey, name_, type_, saved_, saved_size_);
    } else {
      ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, name_);
    }
  }
  ScopedShellFolder(const ScopedShellFolder&) = delete;
  ScopedShellFolder& operator=(const ScopedShellFolder&) = delete;
  bool set() const { return set_; }

 private:
  const wchar_t* name_;
  bool had_ = false;
  bool set_ = false;
  DWORD type_ = REG_SZ;
  wchar_t saved_[MAX_PATH * 2] = {};
  DWORD saved_size_ = 0;
};

// Sets the environment variables while it lives (TEMP and TMP, say), and
// puts back what was there.
class ScopedVariables {
 public:
  ScopedVariables(std::initializer_list<const wchar_t*> names, const std::wstring& value) {
    for (const wchar_t* name : names) {
      wchar_t saved[4096] = {};
      const DWORD length = ::GetEnvironmentVariableW(name, saved, 4096);
      saved_.emplace_back(name, length == 0 || length >= 4096 ? std::nullopt
                                                              : std::optional<std::wstring>(std::wstring(saved, length)));
      ::SetEnvironmentVariableW(name, value.c_str());
    }
  }
  ~ScopedVariables() {
    for (const auto& [name, value] : saved_) ::SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
  }
  ScopedVariables(const ScopedVariables&) = delete;
  ScopedVariables& operator=(const ScopedVariables&) = delete;

 private:
  std::vector<std::pair<const wchar_t*, std::optional<std::wstring>>> saved_;
};

}  // namespace base::testing
