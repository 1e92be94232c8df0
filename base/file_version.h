// A program's or library's version as its version resource states it, and
// the dotted text the registry and the update answers carry, to compare.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// Most significant part first.
using FileVersion = std::array<uint32_t, 4>;

// "a.b.c.d" (one to four numbers, each of at most five digits); missing
// parts count as 0.
std::optional<FileVersion> ParseFileVersion(std::string_view text);
std::optional<FileVersion> ParseFileVersion(std::wstring_view text);

// The file version in the version resource of the file at `path`; none when
// it has no such resource. The resource is read by the file's name: a caller
// that acts on the answer holds the file without write sharing, so that what
// was read stays what the file holds.
std::optional<FileVersion> FileVersionOf(const std::wstring& path);

}  // namespace base
