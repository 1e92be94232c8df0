// Shell links to the product's launcher on the desktop and in the all-users
// Start menu, and the traces they leave (the desktop link's name as
// "LastLnk", the one-time desktop-link mark).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/folder.h"

// One shell link. `link_path` holds the file name until a folder strategy
// makes it the full path.
struct ShortcutSpec {
  std::wstring target_path{};
  std::wstring link_path{};
  std::wstring arguments{};
  std::wstring description{};
  std::wstring icon_location{};
};

// Where a link goes: completes `shortcut.link_path`, replaces what stands there
// and saves the link. With `only_if_present` a missing link is not created.
using ShortcutFolderStrategy = std::function<bool(ShortcutSpec& shortcut, bool only_if_present)>;

inline constexpr wchar_t kDesktopLinkMark[] = L"pcvzt.sdk.desktop_link.mark";
inline constexpr int32_t kDesktopLaunchCode = 2;
inline constexpr int32_t kStartMenuLaunchCode = 4;

// Saves the link into `folder`, which lies at or below `root` (trusted as
// the system gives it): every folder below the root must be a real one, and
// stays held while the link is saved as a plain file of one name; a link of
// that name is removed as itself first. False when refused or not saved.
bool PlaceShortcutIn(const std::wstring& root, const std::wstring& folder, ShortcutSpec& shortcut,
                     bool only_if_present);
// The user's Desktop (base/user_profile_root.h TokenKnownFolder), held as
// HoldUserFolder holds it: from their profile folder on, or, for one kept on
// another drive or a share, from that root on with every folder judged.
bool PlaceShortcutOnDesktop(ShortcutSpec& shortcut, bool only_if_present);
bool PlaceShortcutInStartMenu(ShortcutSpec& shortcut, bool only_if_present);

// A link to the launcher that tells it which link started it (`launch_code`);
// the desktop's code names the link after the client type and records it.
// No link (false) while the launcher is not installed.
bool CreateShortcut(const ShortcutFolderStrategy& strategy, int32_t launch_code);
// The desktop link; a saved one sets the desktop-link mark. False when no
// link was saved.
bool CreateDesktopShortcut();

// The desktop link's name (without ".lnk") for this machine's client type.
std::wstring GetShortcutName();
void SaveLastShortcutName(const std::wstring& name);

// Writes the link as the new file `name` of the held `folder`, its bytes
// made in memory and written through the new file's own handle
// (base/shell_link_file.h); `shortcut.link_path` is not used. Opens a COM
// apartment of its own when the calling thread has none.
bool SaveShellLinkIn(const base::Folder& folder, const std::wstring& name, const ShortcutSpec& shortcut);
// The same at `shortcut.link_path`, whose folder must exist: held as a user
// file's folder is (base::HoldUserFileFolder).
bool SaveShellLink(const ShortcutSpec& shortcut);
