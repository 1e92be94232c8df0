#include "src/zephris_install/src/impl/install/component_version_floor.h"

#include <windows.h>

#include <fmt/format.h>

#include "base/path_manager.h"
#include "base/registry.h"

namespace {

// What a version read stands for when nothing is installed.
constexpr wchar_t kNoVersion[] = L"1.0.0.0";

std::optional<base::FileVersion> MachineVersion(const std::wstring& key) {
  const std::wstring text = base::ReadRegString(HKEY_LOCAL_MACHINE, key, L"Version", kNoVersion);
  if (text == kNoVersion) return std::nullopt;
  return base::ParseFileVersion(std::wstring_view(text));
}

}  // namespace

std::optional<base::ComponentKind> ComponentKindOfType(data::ComponentType type) {
  const int number = static_cast<int>(type);
  if (!((number >= 1 && number <= 7) || number == 12)) return std::nullopt;
  return static_cast<base::ComponentKind>(number);
}

std::optional<base::FileVersion> InstalledComponentVersion(data::ComponentType type) {
  const std::optional<base::ComponentKind> kind = ComponentKindOfType(type);
  if (!kind) return std::nullopt;
  return MachineVersion(base::PathManager::GetInstance().GetRegistryKey(*kind));
}

std::optional<base::FileVersion> InstalledProductVersion() {
  return MachineVersion(base::PathManager::GetInstance().GetRegistryKey(base::ComponentKind::kProduct));
}

std::string VersionText(const base::FileVersion& version) {
  return fmt::format("{}.{}.{}.{}", version[0], version[1], version[2], version[3]);
}

std::string CachedComponentFloorRefusal(const data::Component& component) {
  const std::optional<base::FileVersion> installed = InstalledComponentVersion(component.type);
  if (!installed) return {};
  const std::optional<base::FileVersion> listed = base::ParseFileVersion(std::string_view(component.version));
  if (!listed) return fmt::format("listed version is no version, the installed is {}", VersionText(*installed));
  if (*listed < *installed) {
    return fmt::format("listed version {} below the installed {}", VersionText(*listed), VersionText(*installed));
  }
  return {};
}
