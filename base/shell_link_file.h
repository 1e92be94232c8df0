// Shell links the elevated installer saves into, or loads from, folders a
// user owns (their Desktop, their Start menu). The link object's own file
// save and load open the file by its path: between a check of that path and
// the save, the user could rename the checked file away, put a second name of
// a file they could not write at the name, or turn the folder into a mount
// point, and the save would write wherever that leads. Here a link's bytes are
// made and read in memory, and the file is made or read only through a handle
// found in a held folder.
#pragma once

#include <objbase.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/held_file.h"

namespace base {

// Larger than any link the shell writes; a bigger file is no link of ours.
inline constexpr size_t kMaxShellLinkBytes = 1 << 20;

// The bytes the link's file save would write (the shell link format, with
// the link's property store), made through its stream save into memory.
// Nothing when the link has no stream save or it fails.
std::optional<std::string> ShellLinkBytes(IUnknown* link);

// Loads the link from `bytes` through its stream load.
HRESULT LoadShellLinkBytes(IUnknown* link, std::string_view bytes);

// Saves the link as the new file `name` of the held `folder`: what stands at
// the name goes as FreeNameIn takes it (a link or a folder there stays and
// fails the save), and the bytes go through the new file's own handle, never
// by a path. A save that could not write every byte leaves no file behind.
HRESULT SaveShellLinkIn(IUnknown* link, const Folder& folder, const std::wstring& name);

// Loads the link from a file held for reading (FileHold::kReadHold): the
// bytes of the file that was checked, whatever its name leads to by now.
HRESULT LoadShellLinkFrom(IUnknown* link, const HeldFile& file);

}  // namespace base
