// Removal of a folder tree that may hold links planted by a less trusted user.
// The installer runs elevated and cleans folders under the user's %TEMP% and
// other user-writable places, where that user may rename any folder of the
// tree away and put a junction to another folder in its place. This walk
// reaches every entry through the handle of the folder that holds it, never
// by a path again: each folder is held, without delete sharing, from its
// listing to its own deletion through that handle, and every entry is opened
// relative to it, never through a link, and checked against the listing. A
// junction or symbolic link (to a file or a folder) is removed as itself,
// and so is a root that is one; a link the system opens only as its target
// is left and counted.
#pragma once

#include <cstddef>
#include <string>

namespace base {

struct DeleteTreeResult {
  std::size_t failures = 0;  // entries that could not be removed (or listed)
  bool Succeeded() const noexcept { return failures == 0; }
};

// Removes `path` with all its content; read-only entries are made writable
// first, except a read-only file that also has a name elsewhere (a hard
// link): its attribute is every name's, so it is left and counted. Nothing
// at `path` counts as success. Every entry that stays is
// counted, the walk goes on with the rest, and one line of the product log
// names the first failure.
DeleteTreeResult DeleteTree(const std::wstring& path) noexcept;

// Removes what the folder `path` holds, the same way, and keeps the folder
// itself: a folder the caller holds open is emptied in place, so that nobody
// can put another in its place between a removal and a new creation. A link
// or file at `path` is left alone and counts as a failure.
DeleteTreeResult EmptyFolder(const std::wstring& path) noexcept;

}  // namespace base
