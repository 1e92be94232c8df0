// A program's or library's version as its version resource states it, and
// the dotted text the registry and the update answers carry, to compare.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// Most significant part first.
using FileVersion = std::array<uint32_t, 4>;

// "a.b.c.d" (one to four numbers, each of at most five digits); missing
// parts count as 0.
std::optional<FileVersion> ParseFileVersion(std::string_view text);
std::optional<FileVersion> ParseFileVersion(std::wstring_view text);

// The version resource of one program image, read once.
class VersionResource {
 public:
  // Read by the file's name: a caller that acts on the answer holds the file
  // without write sharing, so that what was read stays what the file holds.
  static std::optional<VersionResource> OfFile(const std::wstring& path);
  // Read through `file` (a HANDLE open for reading), from the image's own
  // resource table: the very file the handle holds, whatever name it has
  // now. The file position is left as it was.
  static std::optional<VersionResource> OfOpenFile(void* file);

  // The fixed file version; none when the resource has none.
  std::optional<FileVersion> file_version() const;
  // A standard string of the string table ("ProductName", ...), of the first
  // translation the resource lists that has it; none when none has it.
  std::optional<std::wstring> StringValue(std::wstring_view name) const;

 private:
  explicit VersionResource(std::vector<unsigned char> block) : block_(std::move(block)) {}

  std::vector<unsigned char> block_;
};

// The file version in the version resource of the file at `path`; none when
// it has no such resource. The resource is read by the file's name: a caller
// that acts on the answer holds the file without write sharing, so that what
// was read stays what the file holds.
std::optional<FileVersion> FileVersionOf(const std::wstring& path);

}  // namespace base
