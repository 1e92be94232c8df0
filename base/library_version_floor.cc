#include "base/library_version_floor.h"

#include <optional>

#include <fmt/format.h>

namespace base {

std::string FileVersionText(const FileVersion& version) {
  return fmt::format("{}.{}.{}.{}", version[0], version[1], version[2], version[3]);
}

std::string LibraryVersionRefusal(HANDLE file, const FileVersion& floor) {
  const std::optional<VersionResource> resource = VersionResource::OfOpenFile(file);
  const std::optional<FileVersion> own = resource ? resource->file_version() : std::nullopt;
  if (!own) return "no file version";
  if (*own < floor) {
    return fmt::format("file version {} below the floor {}", FileVersionText(*own), FileVersionText(floor));
  }
  return {};
}

}  // namespace base
