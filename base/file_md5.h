// MD5 of a whole file, for checking downloaded component archives.
#pragma once

#include <windows.h>

#include <string>

namespace base {

// 32 upper-case hex digits of the file's MD5, or "null" when the file cannot
// be opened or a read fails part way. The path is used as UTF-16, so every
// name Windows can hold works. Other processes may read and write the file
// meanwhile.
std::string FileMd5Hex(const std::wstring& path);

// The same over a file already open for reading, from its first byte: the
// bytes of the file that handle holds, whatever its name leads to by now.
std::string FileMd5Hex(HANDLE file);

}  // namespace base
