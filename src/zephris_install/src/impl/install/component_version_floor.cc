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

std::optional<base::FileVersion> InstalledComponentVersion(data::ComponentType type) {
  // The components a list names and the product's component keys share their
  // numbers: the client application 1, the engine's box 2, the Android image
  // 3, the runtimes and applets 4 to 6, the Kesmo engine 12. "Other" (0) and
  // the numbers without a name have no key, hence no record.
  const int number = static_cast<int>(type);
  if (!((number >= 1 && number <= 6) || number == 12)) return std::nullopt;
  const base::PathManager& paths = base::PathManager::GetInstance();
  return MachineVersion(paths.GetRegistryKey(static_cast<base::ComponentKind>(number)));
}

std::optional<base::FileVersion> InstalledProductVersion() {
  return MachineVersion(base::PathManager::GetInstance().GetRegistryKey(base::ComponentKind::kProduct));
}

std::string VersionText(const base::FileVersion& version) {
  return fmt::format("{}.{}.{}.{}", version[0], version[1], version[2], version[3]);
}

std::string SetupVersionRefusal(const data::Component& component, const std::wstring& program, bool from_user_files) {
  const std::optional<base::FileVersion> listed = base::ParseFileVersion(std::string_view(component.version));
  if (!listed) return "listed version is no version";
  if (from_user_files) {
    const std::optional<base::FileVersion> installed = InstalledComponentVersion(component.type);
    if (installed && *listed < *installed) {
      return fmt::format("listed version {} below the installed {}", VersionText(*listed), VersionText(*installed));
    }
  }
  const std::optional<base::FileVersion> own = base::FileVersionOf(program);
  if (!own) return "no file version";
  if (*own < *listed) return fmt::format("file version {} below the listed {}", VersionText(*own), VersionText(*listed));
  return {};
}
