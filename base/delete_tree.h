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

#include <windows.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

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
// names the first failure. A tree that holds more than 65536 entries, or
// folders more than 128 levels below `path`, is no tree the product made:
// the removal gives up at that point with one line in the log, and fails.
DeleteTreeResult DeleteTree(const std::wstring& path) noexcept;

// The same for a folder the installer itself renamed aside to put one of its
// own in its place (base/admin_only_folder.h), found open to others: in the
// data folder, a "Component" an earlier installer left, with a folder
// unpacked for each component beside its archive. Such a tree may hold more
// than 65536 entries, and its removal gives up only beyond
// kMaxRenamedAsideEntries (below); the bound on levels is the same.
DeleteTreeResult DeleteRenamedAsideTree(const std::wstring& path) noexcept;

// The same, removing only the entries `removable` lets go, asked of each
// through its own handle (which may read its owner and list) before it is
// removed; any other stays, with the folders that hold it, and counts.
DeleteTreeResult DeleteRenamedAsideTree(const std::wstring& path,
                                        const std::function<bool(HANDLE entry)>& removable) noexcept;

// A real "Component" holds a folder unpacked for each component of the lists
// installed from it, each with its archive and the download's temporary file
// and resume index beside it. Real components unpack to some thousands of
// entries, and the unpacking holds each to the 65536 a removal takes. Four
// at that bound (the kinds a list keeps unless the whole list is asked for:
// the client, the engine, the Android subsystem and the applet) make a tree
// no real one passes: room for dozens of real component folders, of earlier
// lists' names too. Users may still add entries to such a folder while it is
// removed, so the removal stays bounded.
inline constexpr std::size_t kMaxRenamedAsideEntries = 4 * (65536 + 4);

// Removes what the folder `path` holds, the same way, and keeps the folder
// itself: a folder the caller holds open is emptied in place, so that nobody
// can put another in its place between a removal and a new creation. A link
// or file at `path` is left alone and counts as a failure; so does a tree
// beyond the bounds above.
DeleteTreeResult EmptyFolder(const std::wstring& path) noexcept;

// Removes the empty folders `below` of the folder held by `folder` (paths
// relative to it, each listed after the folder that holds it), deepest
// first, and then `folder` itself when it too is empty; `folder` must have
// been opened with DELETE and the right to traverse it. Each is opened
// relative to the handle of the folder that holds it, never through a link,
// and deleted through its own handle: whatever the folder's path, or a path
// below it, leads to by now is never reached. A link, a file or a folder
// that still holds anything is left as it is, and so is all below it.
// `path` is the folder's full path as it was, asked by name as well (Wine
// opens a link's target in spite of being told not to, but shows the link
// by name) and named in the log. Returns the number of folders left.
std::size_t RemoveEmptyFoldersIn(HANDLE folder, const std::wstring& path, const std::vector<std::wstring>& below) noexcept;

}  // namespace base
