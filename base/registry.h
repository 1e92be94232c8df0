// Typed access to the product's registry values. Reads never fail outward:
// whatever goes wrong, the caller's default comes back. Writes create the key
// when it is missing and report only success or failure.
//
// Reads go through the 64-bit registry view; writes use the process's own view,
// which for this 64-bit program is the same one.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/scoped_handle.h"

namespace base {

// Opens an existing key; the wrapper is empty when that fails. The path is
// followed as the registry follows it, links included: for reading only.
ScopedRegKey OpenRegKey(HKEY root, std::wstring_view key_path, REGSAM access);

// The longest text a read takes unless its caller names a bound: the longest
// path the system has. A value may hold far more (its size is bounded only by
// the hive), and values under HKCU are written by the user.
inline constexpr std::size_t kMaxRegStringChars = 32767;

// REG_SZ or REG_EXPAND_SZ (never expanded), cut at the first NUL. A value of
// another type, a stored text without its terminating NUL or with an odd byte
// count, one longer than `max_chars` (before its terminator; told from its
// size before anything of it is read), and any read error give
// `default_value`.
std::wstring ReadRegString(HKEY root, std::wstring_view key_path, std::wstring_view value_name,
                           std::wstring_view default_value, std::size_t max_chars = kMaxRegStringChars);

// How a bounded read of a text ended, for a caller that writes the value
// back and must tell a value that holds no text from one it did not read.
enum class RegTextEnd {
  kText,     // read whole
  kNoText,   // no such key or value, a value of another type, none or an odd count of bytes
  kTooLong,  // longer than the bound, left unread
  kFailed,   // not read (an error), or a text without its terminating NUL
};
struct RegText {
  RegTextEnd end = RegTextEnd::kFailed;
  std::wstring text;  // with kText only
};
// What ReadRegString reads, with how the read ended.
RegText ReadRegText(HKEY root, std::wstring_view key_path, std::wstring_view value_name, std::size_t max_chars);

// REG_QWORD only: a REG_DWORD or a text holding a number gives the default.
uint64_t ReadRegQword(HKEY root, std::wstring_view key_path, std::wstring_view value_name,
                      uint64_t default_value);

// Tells a missing value from a stored default: true only when HKLM holds a
// REG_QWORD of that name under that key.
bool HasHklmQword(std::wstring_view key_path, std::wstring_view value_name);

// Writes and removals reach only real keys: the path is opened one element
// at a time and a link key on it is not followed (see key_walk.h). A write
// whose path holds a link fails, with a line in the log. The key path must
// name a key below the root; the root itself is never written or removed.

// Writes REG_SZ (up to the value's first NUL, plus the terminator). An empty
// name writes the key's default value; an empty name with an empty value only
// makes sure the key exists.
bool WriteRegString(HKEY root, std::wstring_view key_path, std::wstring_view value_name,
                    std::wstring_view value);

bool WriteRegQword(HKEY root, std::wstring_view key_path, std::wstring_view value_name,
                   uint64_t value);

// Removes one value; a value or key that does not exist counts as removed.
bool DeleteRegValue(HKEY root, std::wstring_view key_path, std::wstring_view value_name);

// Removes the key with everything below it. A key that does not exist counts
// as removed. Stops at the first subkey that cannot be removed (what went
// before stays removed). An empty key path would name the root itself and is
// refused. A link key met as the key itself or below it is removed as a key,
// never entered: its target keeps all it holds. A path that passes through a
// link above the key removes nothing and fails. A key whose subkeys keep
// coming back as they are removed (a user process can add them under a key
// of its hive as fast as they go) is given up on, with a line in the log;
// so is a tree that would have the removal meet more than a few thousand
// keys in all, or go more than a few hundred levels below the key.
bool DeleteRegTree(HKEY root, std::wstring_view key_path);

}  // namespace base
