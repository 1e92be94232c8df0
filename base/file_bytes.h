// A file's bytes read or written in one go, opened as the C runtime opens a
// file: shared for reading and writing with other processes.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/folder.h"

namespace base {

// The whole file as it stands; nothing when it cannot be opened or read.
std::optional<std::string> ReadFileBytes(const std::wstring& path);
// The same, but nothing when the file holds more than `max_bytes`: no more
// than that is ever read into memory, whatever a writer does meanwhile.
std::optional<std::string> ReadFileBytes(const std::wstring& path, size_t max_bytes);
// The whole file open in `file` (with read access), from its first byte
// wherever the handle's position stood (the read moves it); nothing when it
// holds more than `max_bytes` or cannot be read. The handle stays the
// caller's: a file held since it was written is read as it was held, never
// by its name again.
std::optional<std::string> ReadHandleBytes(HANDLE file, size_t max_bytes);

// Makes `path` hold exactly `bytes` (created, or emptied first). A link or a
// second name of another file at `path` is removed as itself first, and the
// bytes go to a new file. False when it cannot be opened or not every byte was
// written.
bool WriteFileBytes(const std::wstring& path, std::string_view bytes);

// Writes `bytes` into a new file `name` that this call makes in the held
// `folder`, shared for reading only while it is written. The name is removed
// and made in the folder's handle, never by its path (base/held_file.h):
// whatever the path leads to by now gets nothing. What stands at the name
// goes first only when it is a plain file of that one name; anything else
// stays and fails the call, and so does a name taken again meanwhile. False
// when the file could not be made or not every byte was written.
bool WriteNewFileBytes(const Folder& folder, const std::wstring& name, std::string_view bytes);

}  // namespace base
