#include "src/zephris_install/src/tool/shortcut.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <map>
#include <string_view>

#include "base/command_line.h"
#include "base/file_entry.h"
#include "base/held_file.h"
#include "base/path_manager.h"
#include "base/path_text.h"
#include "base/product_log.h"
#include "base/registry.h"
#include "base/registry_stamp.h"
#include "base/scoped_handle.h"
#include "base/shell_link_file.h"
#include "base/text_conversion.h"
#include "base/user_profile_root.h"
#include "src/zephris_install/src/tool/uninstall_entry.h"

namespace {

constexpr wchar_t kLinkExtension[] = L".lnk";

// The reinstall engine saves links from its install task thread, which has no
// apartment of its own; a thread that already has one keeps it.
class ShellComScope {
 public:
  ShellComScope() : initialised_(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ShellComScope(const ShellComScope&) = delete;
  ShellComScope& operator=(const ShellComScope&) = delete;
  ~ShellComScope() {
    if (initialised_) ::CoUninitialize();
  }

 private:
  bool initialised_;
};

std::wstring ShellFolder(int csidl) {
  wchar_t folder[MAX_PATH] = {};
  if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, folder))) return {};
  return folder;
}

}  // namespace

namespace {

// Saves the link into the held folder: what stands at its name goes as
// itself, found in the held folder's handle (by the composed path, a
// junction there would lead the removal into its target). A link stays, and
// no shortcut is saved.
bool PlaceShortcutInHeld(const base::Folder& held, ShortcutSpec& shortcut, bool only_if_present) {
  const std::wstring name = shortcut.link_path;
  shortcut.link_path = base::JoinPath(held.path(), name);
  if (::GetFileAttributesW(shortcut.link_path.c_str()) != INVALID_FILE_ATTRIBUTES) {
    const std::optional<base::PlainName> plain = base::PlainName::Of(name);
    if (!plain || !base::FreeNameIn(held, *plain)) return false;
  } else if (only_if_present) {
    return true;
  }
  // Never the shell link's own save by the path: the name it opens could by
  // then be a second name of another file, or lead out of the folder.
  return SaveShellLinkIn(held, name, shortcut);
}

}  // namespace

// The user owns their Desktop and every folder from their profile folder down
// to it, and may put a link at any of them or at the link's own name.
bool PlaceShortcutIn(const std::wstring& root, const std::wstring& folder, ShortcutSpec& shortcut,
                     bool only_if_present) {
  if (folder.empty() || root.empty()) return false;
  const base::Folder held = base::HoldFolder(root, folder);
  if (!held) {
    PRODUCT_LOG("shortcut folder refused: {}", base::WideToUtf8(folder));
    return false;
  }
  return PlaceShortcutInHeld(held, shortcut, only_if_present);
}

bool PlaceShortcutOnDesktop(ShortcutSpec& shortcut, bool only_if_present) {
  // The token's own Desktop, in their profile, or kept elsewhere (another
  // drive, a share) where nobody else could move it away or change it;
  // made, when missing, by the hold (never through a link), not by the
  // shell.
  const std::wstring desktop = base::TokenKnownFolder(FOLDERID_Desktop);
  if (desktop.empty()) {
    PRODUCT_LOG("shortcut not saved: no desktop folder of the user's");
    return false;
  }
  const base::Folder held = base::HoldUserFolder(desktop);
  if (!held) {
    PRODUCT_LOG("shortcut folder refused: {}", base::WideToUtf8(desktop));
    return false;
  }
  return PlaceShortcutInHeld(held, shortcut, only_if_present);
}

bool PlaceShortcutInStartMenu(ShortcutSpec& shortcut, bool only_if_present) {
  // The machine's Start menu: only administrators write there.
  const std::wstring folder = ShellFolder(CSIDL_COMMON_PROGRAMS);
  return PlaceShortcutIn(folder, folder, shortcut, only_if_present);
}

std::wstring GetShortcutName() {
  constexpr int32_t kVztClientType = 4;
  return base::GetClientType() == kVztClientType ? std::wstring(L"Vzt：小游戏盒子") : std::wstring(kProductDisplayText);
}

void SaveLastShortcutName(const std::wstring& name) {
  base::WriteRegString(HKEY_CURRENT_USER, base::PathManager::GetInstance().GetEnvKey() + L"\\Values", L"LastLnk",
                       name);
}

bool CreateShortcut(const ShortcutFolderStrategy& strategy, int32_t launch_code) {
  ShortcutSpec shortcut;
  shortcut.arguments = base::BuildOptionsCommandLine(
      {{"from", std::to_string(launch_code)}, {"launch-proc-name", "Quillorane.exe"}});
  shortcut.link_path = std::wstring(kProductDisplayText) + kLinkExtension;
  const base::Folder client =
      base::PathManager::GetInstance().HoldComponentInstallDir(base::ComponentKind::kClient);
  shortcut.target_path = base::PathIn(client.path(), L"QuilloraneLauncher.exe");
  if (shortcut.target_path.empty()) {
    PRODUCT_LOG("shortcut not created: no client folder");
    return false;
  }
  // A failed install is rolled back before its links are asked for: a link
  // to a launcher that is not there would point nowhere, and a desktop mark
  // set for it would keep a later good install from making the link.
  if (!base::IsFileAt(shortcut.target_path)) {
    PRODUCT_LOG("shortcut not created, launcher missing: {}", base::WideToUtf8(shortcut.target_path));
    return false;
  }
  if (launch_code == kDesktopLaunchCode) {
    const std::wstring name = GetShortcutName();
    shortcut.link_path = name + kLinkExtension;
    SaveLastShortcutName(name);
  }
  return strategy(shortcut, false);
}

bool CreateDesktopShortcut() {
  if (!CreateShortcut(PlaceShortcutOnDesktop, kDesktopLaunchCode)) return false;
  base::MarkStore(kDesktopLinkMark).Set();
  return true;
}

namespace {

// The link's object with the fields given; empty when the shell has none.
base::ScopedComPtr<IShellLinkW> MakeShellLink(const ShortcutSpec& shortcut) {
  base::ScopedComPtr<IShellLinkW> link;
  if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(link.Receive()))) ||
      !link) {
    return {};
  }
  link.Get()->SetPath(shortcut.target_path.c_str());
  link.Get()->SetDescription(shortcut.description.c_str());
  if (!shortcut.arguments.empty()) link.Get()->SetArguments(shortcut.arguments.c_str());
  if (!shortcut.icon_location.empty()) link.Get()->SetIconLocation(shortcut.icon_location.c_str(), 0);
  return link;
}

}  // namespace

bool SaveShellLinkIn(const base::Folder& folder, const std::wstring& name, const ShortcutSpec& shortcut) {
  const ShellComScope com;
  const base::ScopedComPtr<IShellLinkW> link = MakeShellLink(shortcut);
  return link && SUCCEEDED(base::SaveShellLinkIn(link.Get(), folder, name));
}

bool SaveShellLink(const ShortcutSpec& shortcut) {
  const size_t last = shortcut.link_path.find_last_of(L"\\/");
  if (last == std::wstring::npos) return false;
  const std::wstring folder = shortcut.link_path.substr(0, last);
  base::FolderCreation existing;
  existing.create = false;
  const base::Folder held = base::HoldUserFileFolder(folder, existing);
  if (!held) return false;
  return SaveShellLinkIn(held, shortcut.link_path.substr(last + 1), shortcut);
}
