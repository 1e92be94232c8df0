// Where the program's libraries come from. A library loaded by bare name is
// looked for in the program's own folder first, and the installer runs with
// administrator rights from a download folder that any program of the user
// can write: a library of a system name left there would run elevated. So the
// program's search is kept to the system folder, and each load says where its
// library is.
#pragma once

#include <windows.h>
#include <delayimp.h>

#include <string>

namespace base {

// How far the process-wide search could be narrowed.
enum class LibrarySearch {
  kSystemFolderOnly,       // bare names are looked for in the system folder alone
  kWithoutCurrentFolder,   // the older systems' order, less the current folder
  kUnchanged,
};

// Keeps every later load by bare name, in this process, to the system folder:
// the delay-loaded imports, the system's own libraries and those of any
// library loaded afterwards. A Windows 7 without KB2533623 cannot do that; it
// at least stops searching the current folder. Called first thing at the
// program's entry, before anything loads a library; it cannot be undone.
LibrarySearch LoadLibrariesFromSystemFolderOnly();

// The system library `file_name` (say L"msimg32.dll") from the system folder
// and nowhere else, whatever search order the process has; its own imports
// come from there as well. Null as LoadLibraryW gives it, with the error in
// GetLastError.
HMODULE LoadSystemLibrary(const wchar_t* file_name);

// The library at the full path `path`, and the libraries it imports from its
// own folder or the system folder (a vendor's library may bring its helpers
// beside it). Null for a relative path, which would depend on the current
// folder.
HMODULE LoadLibraryWithItsFolder(const std::wstring& path);

// The library at the full path `path`, with the libraries it imports from the
// system folder only: for a library that lies in a folder the user can write,
// where a planted copy of one of its imports would otherwise run with it. A
// Windows 7 without KB2533623 cannot keep the search there: its imports that
// the system folder holds are loaded from there by full path first, so the
// loader finds them loaded and searches for none of them. Null for a relative
// path.
HMODULE LoadLibraryImportingFromSystemFolder(const std::wstring& path);

// The delay-load helper's notification hook (delayimp.h's PfnDliHook): before
// the helper would load a delay-loaded import by its bare name, it is loaded
// with LoadSystemLibrary, from the system folder alone, whatever search order
// the process could set. A program takes it with
// QL_LOAD_DELAYED_IMPORTS_FROM_THE_SYSTEM_FOLDER.
FARPROC WINAPI DelayLoadFromSystemFolder(unsigned notification, PDelayLoadInfo info);

}  // namespace base

// Placed once in a program's own sources, at file scope: the delay-load
// helper calls the hook for each delay-loaded library. Without the search
// flags (a Windows 7 without KB2533623) the helper's own load would look in
// the program's folder first.
#define QL_LOAD_DELAYED_IMPORTS_FROM_THE_SYSTEM_FOLDER()                \
  extern "C" {                                                          \
  PfnDliHook __pfnDliNotifyHook2 = base::DelayLoadFromSystemFolder;     \
  }                                                                     \
  static_assert(true, "the hook is defined once, in the program's own sources")
