// The folders this process made with their owner and access list, or took
// over, in this run. A folder found where one is to be made is judged
// (base/admin_only_folder.h) because whoever made it may still hold a handle
// opened before it was given its list. None can be open on a folder this
// process made with its list from the first moment, or one it took over once
// the judgement let it: a later look that finds that very folder again takes
// it as it is. Judged again, it would be renamed away from under the threads
// of this process that hold it or write into it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace base {

// Records the folder held by `folder`, standing at `path` (a full path), as
// this process's own, with the owner and list of `sddl`.
void RememberOwnFolder(const std::wstring& path, HANDLE folder, const wchar_t* sddl);

enum class OwnFolderMatch {
  kNotOwn,         // another folder, or one never recorded at that path
  kOwn,            // the folder recorded there, with the list asked for
  kOwnOtherList,   // the folder recorded there, given another list then
};

// Whether the folder held by `folder`, found at `path`, is the one recorded
// there: the same volume and file id and, where the file system keeps a
// creation time of its own, the same creation time. `parent` holds the
// folder that holds it (a question about its file system may be asked in
// it). A record that names another folder now is dropped.
OwnFolderMatch FindOwnFolder(const std::wstring& path, HANDLE folder, HANDLE parent, const wchar_t* sddl);

// Drops every record of the folder of file id `id`, which is being deleted:
// a file system may give its id to a folder made later, which nothing here
// made.
void ForgetOwnFolder(uint64_t id);

}  // namespace base
