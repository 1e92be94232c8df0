// Questions to the disk about one entry, and the plain changes made to one:
// what the program needs of a file system library, over Win32. Paths go to
// Windows as given (no long-path prefix is added).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace base {

// Something (a file, a folder, a link) answers at `path`.
bool EntryExists(const std::wstring& path);

// A file (no folder) answers at `path`.
bool IsFileAt(const std::wstring& path);

// Removes the file, or the empty folder, at `path`. False when there was
// nothing to remove or it could not be removed.
bool RemoveEntry(const std::wstring& path);

// Removes the empty folder `path` (never a link's target) and drops this
// process's record of it as its own (base/own_folders.h): a file system may
// give a removed folder's id to the next folder made, by anybody, which
// would then pass for the recorded one. Every removal of a folder by name
// goes through here. False when it was not removed.
bool RemoveEmptyFolder(const std::wstring& path);

// Makes the folder `path` and every missing folder above it. True when it is
// a folder afterwards or was one already; false when an entry on the way is a
// file, or a folder could not be made. "." and ".." names are walked over as
// Windows reads them.
bool CreateFolderChain(const std::wstring& path);

// The size of the file at `path`; nothing for a folder or when it cannot be asked.
std::optional<std::uint64_t> FileSizeAt(const std::wstring& path);

}  // namespace base
