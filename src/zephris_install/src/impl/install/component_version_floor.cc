#include "src/zephris_install/src/impl/install/component_version_floor.h"

#include <windows.h>

#include <fmt/format.h>

#include "base/path_manager.h"
#include "base/registry.h"
#include "base/text_conversion.h"

namespace {

// What a version read stands for when nothing is installed.
constexpr wchar_t kNoVersion[] = L"1.0.0.0";

std::optional<base::FileVersion> MachineVersion(const std::wstring& key) {
  const std::wstring text = base::ReadRegString(HKEY_LOCAL_MACHINE, key, L"Version", kNoVersion);
  if (text == kNoVersion) return std::nullopt;
  return base::ParseFileVersion(std::wstring_view(text));
}

constexpr int kNoKind = -1;

int KindNumber(std::optional<base::ComponentKind> kind) { return kind ? static_cast<int>(*kind) : kNoKind; }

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

std::string SetupVersionRefusal(const data::Component& component, HANDLE setup, bool from_user_files) {
  const std::optional<base::FileVersion> listed = base::ParseFileVersion(std::string_view(component.version));
  if (!listed) return "listed version is no version";
  const std::optional<base::VersionResource> resource = base::VersionResource::OfOpenFile(setup);
  const std::optional<std::wstring> name = resource ? resource->StringValue(L"ProductName") : std::nullopt;
  const int stated = KindNumber(name ? base::ComponentKindOfRegistryName(*name) : std::nullopt);
  const int row = KindNumber(ComponentKindOfType(component.type));
  const int type = static_cast<int>(component.type);
  if (from_user_files) {
    if (row == kNoKind) return fmt::format("list type {} has no component key", type);
    if (stated == kNoKind) return "states no component kind";
  }
  if (stated != kNoKind && stated != row) {
    return fmt::format("states component kind {} ({}), listed as type {}", stated, base::WideToUtf8(*name), type);
  }
  if (from_user_files) {
    const std::optional<base::FileVersion> installed = InstalledComponentVersion(component.type);
    if (installed && *listed < *installed) {
      return fmt::format("listed version {} below the installed {}", VersionText(*listed), VersionText(*installed));
    }
  }
  const std::optional<base::FileVersion> own = resource ? resource->file_version() : std::nullopt;
  if (!own) return "no file version";
  if (*own < *listed) return fmt::format("file version {} below the listed {}", VersionText(*own), VersionText(*listed));
  return {};
}

std::string ImageVersionRefusal(const base::FileVersion& listed, HANDLE image) {
  const std::optional<base::VersionResource> resource = base::VersionResource::OfOpenFile(image);
  const std::optional<base::FileVersion> own = resource ? resource->file_version() : std::nullopt;
  if (!own) return "no file version";
  if (*own < listed) return fmt::format("file version {} below the listed {}", VersionText(*own), VersionText(listed));
  return {};
}
