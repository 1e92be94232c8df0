// Removal of a folder tree that may hold links planted by a less trusted user.
// The installer runs elevated and cleans folders under the user's %TEMP% and
// other user-writable places; std::filesystem::remove_all of this toolchain
// follows junctions there and so empties whatever folder they point at. This
// walk never enters a reparse point: a junction or symbolic link (to a file or
// a folder) is removed as itself, and so is a root that is one.
#pragma once

#include <cstddef>
#include <string>

namespace base {

struct DeleteTreeResult {
  std::size_t failures = 0;  // entries that could not be removed (or listed)
  bool Succeeded() const noexcept { return failures == 0; }
};

// Removes `path` with all its content; read-only entries are made writable
// first. Nothing at `path` counts as success. Every entry that stays is
// counted, the walk goes on with the rest, and one line of the product log
// names the first failure.
DeleteTreeResult DeleteTree(const std::wstring& path) noexcept;

// Removes what the folder `path` holds, the same way, and keeps the folder
// itself: a folder the caller holds open is emptied in place, so that nobody
// can put another in its place between a removal and a new creation. A link
// or file at `path` is left alone and counts as a failure.
DeleteTreeResult EmptyFolder(const std::wstring& path) noexcept;

}  // namespace base
