// Which file a handle reaches, whatever name it was opened by: for a caller
// that keeps a file's identity and later lets through only that very file.
#pragma once

#include <windows.h>

#include <cstdint>

namespace base {

// The file a handle reaches: the volume and the file's number on it.
struct FileIdentity {
  DWORD volume = 0;
  uint64_t index = 0;
  bool IsKnown() const { return volume != 0 || index != 0; }
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the open file `file`; unknown (all zero) when it cannot
// be read.
FileIdentity IdentityOfFile(HANDLE file);

}  // namespace base
