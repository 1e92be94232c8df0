// Libraries the elevated installer loads from a file that is not the
// system's: a vendor's library beside the installer, a skin's control module,
// the archive engine. The loader opens a library by its path, so every folder
// on the way is looked up again when the library is mapped: whoever owns one
// of them (the user's download folder, say) could rename it away after the
// file was checked and put a junction, or a folder of their own with another
// file in it, in its place. Here the whole way is held from the drive's root,
// and the file itself, from before the check until the library is loaded.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "base/file_identity.h"
#include "base/refusal.h"

namespace base {

// A short name of why a library was not loaded (LoadHeldLibrary), for the
// log: kFailed is "not held".
const char* LibraryRefusalName(Refusal why);

struct HeldLibraryLoad {
  HMODULE module = nullptr;  // the caller's to keep or free
  Refusal refusal = Refusal::kFailed;  // kNone, kMissing, kLink, kFailed, kRefused or kNotLoaded
  DWORD error = 0;  // the system's error of the step that failed, 0 when loaded
};

// Judges the library's file through `file`, the handle that holds it open
// for reading without write or delete sharing: true lets it load.
using HeldFileCheck = std::function<bool(HANDLE file)>;

// A check that lets through only the very file `expected` names (a file the
// caller wrote itself and noted): a file put in its place under the same
// name, even with the same bytes, is another one.
HeldFileCheck IsTheFile(FileIdentity expected);

// Loads the library at the full path `path` (on a drive letter): every
// folder from the drive's root down to the library's is held, each one a
// real folder (no junction or link), opened in the one before it and kept
// open without delete sharing, so that nobody can rename it away or put
// another in its place; the file is opened in its held folder, no link
// either, and held without write or delete sharing. `check` judges the held
// file; only then is the library loaded by that same path while everything
// is still held, the libraries it imports taken from the system folder only.
// Nothing is logged: the reason comes back, for the caller to log once.
HeldLibraryLoad LoadHeldLibrary(const std::wstring& path, const HeldFileCheck& check);

}  // namespace base
