// The native file calls that the Win32 layer does not offer: opening a name
// relative to a folder handle (so that no element above it is looked up by
// path again), making a folder and holding it in one step, and listing a
// folder through a handle the caller already holds. ntdll.dll is in every
// process from its start; the calls are bound at run time from it, so the
// program imports nothing new.
// Private to base/: the rest of the installer reaches a folder through
// base/folder.h and its files through base/held_file.h.
#pragma once

#include <windows.h>
#include <winternl.h>

#include <string_view>

namespace base::nt {

// NtCreateFile's own arguments. `root` may be null (then `name` is a full NT
// path such as "\??\C:\x") or a folder handle that `name` is relative to.
// `security` is the descriptor a created object gets (or null).
// Returns the NTSTATUS; `*handle` is set only on success.
NTSTATUS CreateFile(HANDLE* handle, ACCESS_MASK access, HANDLE root, std::wstring_view name,
                    PSECURITY_DESCRIPTOR security, ULONG attributes, ULONG share, ULONG disposition,
                    ULONG options, IO_STATUS_BLOCK* io);

// NtQueryDirectoryFile on a folder handle opened for listing, synchronously.
// `restart` starts the listing again from its first entry. A non-empty
// `pattern` (a name, or one with wildcards) limits the listing to what
// matches it; the first query on a handle sets it for every later one.
NTSTATUS QueryDirectoryFile(HANDLE folder, void* buffer, ULONG length, FILE_INFORMATION_CLASS info_class,
                            bool return_single_entry, bool restart, IO_STATUS_BLOCK* io,
                            std::wstring_view pattern = {});

// NtQueryInformationFile / NtSetInformationFile.
NTSTATUS QueryInformationFile(HANDLE file, void* buffer, ULONG length, FILE_INFORMATION_CLASS info_class,
                              IO_STATUS_BLOCK* io);
NTSTATUS SetInformationFile(HANDLE file, void* buffer, ULONG length, FILE_INFORMATION_CLASS info_class,
                            IO_STATUS_BLOCK* io);

// Renames the file or folder `file` (opened with DELETE) to `name`, relative
// to the folder handle `root` (or a full NT path when `root` is null),
// through FileRenameInformation: the rename reaches the very object held,
// never another one found by its old name. An entry standing at `name` is
// replaced only when `replace` says so.
NTSTATUS RenameFile(HANDLE file, HANDLE root, std::wstring_view name, bool replace, IO_STATUS_BLOCK* io);

// Marks `file` (opened with DELETE) to be deleted when its last handle
// closes, through FileDispositionInformation: the very object held goes,
// never another one found by its name. A folder that still holds anything
// refuses.
NTSTATUS MarkForDeletion(HANDLE file);

// RtlNtStatusToDosError: the Win32 error that SetLastError should carry.
DWORD ToWin32Error(NTSTATUS status);

// "\??\" before a Win32 full path ("C:\x" or "\\?\C:\x" or "\\server\share").
std::wstring NtPathOf(std::wstring_view win32_path);

}  // namespace base::nt
