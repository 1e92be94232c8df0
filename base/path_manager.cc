#include "base/path_manager.h"

#include <windows.h>

#include <shlobj.h>

#include <array>
#include <optional>
#include <string>

#include "base/folder.h"
#include "base/path_text.h"
#include "base/product_log.h"
#include "base/registry.h"
#include "base/registry_number.h"
#include "base/reparse_tag.h"
#include "base/scoped_handle.h"
#include "base/system_folders.h"
#include "base/text_conversion.h"
#include "base/user_profile_root.h"

namespace base {
namespace {


constexpr wchar_t kMakerName[] = L"Orvalis";
constexpr wchar_t kBoxKey[] = L"SOFTWARE\\QuilloraneBox";
constexpr wchar_t kTempProductFolder[] = L"Quillorane";
constexpr wchar_t kDefaultVersion[] = L"1.0.0.0";
constexpr wchar_t kDefaultDataRoot[] = L"C:\\QuilloraneData";
constexpr wchar_t kDefaultProgramFiles[] = L"C:\\Program Files";
constexpr wchar_t kSupplyKey[] = L"SOFTWARE\\Orvalis\\Mobivane";
constexpr uint64_t kDefaultChannelId = 2000;

struct ComponentNames {
  const wchar_t* registry;
  const wchar_t* folder;
};

constexpr std::array<ComponentNames, 13> kComponentNames = {{
    {L"", L"Data"},
    {L"QuilloraneEmulator", L"Application"},
    {L"QuilloraneBox", L"QuilloraneBox"},
    {L"Image", L"Image"},
    {L"MinaroRuntime", L"MinaroRuntime"},
    {L"Ludrix", L"LUdrix"},
    {L"TikoApplet", L"TikoApplet"},
    {L"NimbrelRuntime", L"OskanLaunch"},
    {L"", L""},
    {L"", L""},
    {L"", L""},
    {L"", L""},
    {L"KesmoEngine", L"KesmoEngine"},
}};

constexpr std::array<const wchar_t*, 11> kAppDataNames = {
    L"..", L".", L"apps", L"config", L"db", L"offline-page", L"web-engine-cache", L"minaro", L"resources",
    L"context_menu", L"cef"};

constexpr std::array<const wchar_t*, 7> kTempNames = {
    L"", L"resources\\tips", L"install-resources", L"mode-maps", L"cache", L"boot-animation", L"caton"};

bool IsValidKind(ComponentKind kind) {
  const int index = static_cast<int>(kind);
  return index >= 0 && index < static_cast<int>(kComponentNames.size());
}

std::wstring Join(std::wstring_view left, std::wstring_view right) {
  std::wstring joined(left);
  joined += L'\\';
  joined += right;
  return joined;
}

// A junction or symbolic link stands at `folder` or at an element between
// `root` and it, as each element's own name shows it.
bool LinkOnTheWay(const std::wstring& root, const std::wstring& folder) {
  for (std::wstring at = folder; IsAtOrBelow(root, at) && at.size() > root.size();) {
    const std::optional<EntryKind> kind = KindAt(at);
    if (kind && kind->IsLink()) return true;
    const std::wstring parent = ParentPath(at);
    if (parent.size() >= at.size()) break;
    at = parent;
  }
  return false;
}

// The path of `folder` for a report, looked at and not made: a link on the
// way gives nothing, whatever else stands there is handed out as it is (or as
// it is not).
std::wstring Found(std::wstring folder, const std::wstring& root) {
  if (folder.empty()) return folder;
  const std::wstring from = root.empty() ? VolumeRootOf(folder) : root;
  if (!from.empty() && IsAtOrBelow(from, folder) && LinkOnTheWay(from, folder)) return std::wstring();
  return folder;
}

// `folder`, made as `how` says and held: every element from the drive on (or
// from `root`) stays open without delete sharing, in place, while the caller
// keeps it. Refused wherever an element is a link or no folder, could not be
// made, taken over or held, or others could move it away or change it where
// `how` judges each: the caller writes into it or runs code from it.
Folder HeldCreated(const std::wstring& folder, const std::wstring& root, FolderCreation how = {},
                       bool create = true) {
  how.create = create;
  const std::wstring from = root.empty() ? VolumeRootOf(folder) : root;
  if (folder.empty() || from.empty() || !IsAtOrBelow(from, folder)) {
    PRODUCT_LOG("folder not held, no root of its own: {}", WideToUtf8(folder));
    return Folder::Refused(Refusal::kFailed);
  }
  return HoldFolder(from, folder, how);
}

// On a drive of its own the install folder would take the drive root's list,
// which lets every user change it; the elevated installer runs programs from
// it. Each folder the installer makes on the way gets Program Files' list.
// On a volume that keeps no access lists none is made, and the folders below
// (TakenOverFolderCreation) are refused: nothing is installed or run there.
FolderCreation InstallFolderCreation() {
  FolderCreation how;
  how.created_sddl = kProgramFilesFolderSddl;
  return how;
}

// The folders the install writes into below the install folder
// (`Application`, the component and version folders): any user may have made
// them first, in a product folder of their own making, and would then own
// what the elevated installer writes and runs there. Found or made, each gets
// administrators as owner and Program Files' list; one found that others
// could change must hold nothing but folders (a library left there would load
// into the client's programs the installer starts), else it is refused.
FolderCreation TakenOverFolderCreation() {
  FolderCreation how = InstallFolderCreation();
  how.leaf = FolderLeaf::kOwnList;
  return how;
}

// The last element of a path, without trailing separators; empty for a
// drive root.
std::wstring_view LastElement(std::wstring_view path) {
  while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.remove_suffix(1);
  const size_t separator = path.find_last_of(L"\\/:");
  return separator == std::wstring_view::npos ? path : path.substr(separator + 1);
}

// A version names a folder: anything but one to four numeric parts could
// lead the path out of the component's folder ("..\..\x"), and a part of
// any length would make of the folder's name whatever a user wants it to be.
bool IsVersion(std::wstring_view text) {
  constexpr size_t kMaxParts = 4;
  constexpr size_t kMaxPartDigits = 10;
  size_t parts = 1;
  size_t part_digits = 0;
  for (const wchar_t c : text) {
    if (c == L'.') {
      if (part_digits == 0 || ++parts > kMaxParts) return false;
      part_digits = 0;
    } else if (c >= L'0' && c <= L'9') {
      if (++part_digits > kMaxPartDigits) return false;
    } else {
      return false;
    }
  }
  return part_digits != 0;
}

std::wstring ProgramFilesFolder() { return GetFolderPath(CSIDL_PROGRAM_FILES).value_or(kDefaultProgramFiles); }

}  // namespace

PathManager& PathManager::GetInstance() {
  // Never destroyed: detached threads (the system probes, IPC handlers) may
  // still ask for keys and folders while the process exits.
  static PathManager* const instance = new PathManager();
  return *instance;
}

void PathManager::Init(std::wstring_view product_name) {
  product_name_ = std::wstring(product_name);
  box_key_ = kBoxKey;
  product_key_ = Join(Join(L"SOFTWARE", kMakerName), product_name_);
  program_files_dir_ = Join(Join(ProgramFilesFolder(), kMakerName), product_name_);
  // The user names their application data folder: one outside their
  // profile is taken only where nobody else could move or change it, else
  // its default place in the profile is (base/user_profile_root.h).
  const std::wstring app_data_root = TokenKnownFolder(FOLDERID_RoamingAppData);
  app_data_dir_ = app_data_root.empty() ? std::wstring() : Join(Join(app_data_root, kMakerName), product_name_);
}

std::wstring PathManager::GetRegistryKey(ComponentKind kind) const {
  if (kind == ComponentKind::kProduct) return product_key_;
  if (kind == ComponentKind::kBox) return box_key_;
  if (!IsValidKind(kind)) return std::wstring();
  return Join(product_key_, kComponentNames[static_cast<int>(kind)].registry);
}

std::wstring PathManager::GetEnvKey() const { return Join(product_key_, L"Env"); }

std::wstring PathManager::GetSettingsKey() const { return Join(product_key_, L"Settings\\QuilloraneSettings"); }

std::wstring PathManager::InstallPathValue() const {
  return ReadRegString(HKEY_LOCAL_MACHINE, product_key_, L"InstallPath", program_files_dir_);
}

// The installer's own choice of install folder, "X:\Program Files\Orvalis\
// <product>" on any drive (global_config/install_paths.cc), is judged from
// the drive's root down by start-up, and a folder on the way that was not
// there then is somebody's made since: a user may make "X:\Program Files"
// open to everyone while the install runs, and once it is over move the
// product's folder away from below it and put theirs in its place, for the
// uninstall entry to run elevated. So every walk that makes, takes over or
// holds the install folder or a folder below it judges each element as it
// finds or makes it. A folder the user picked keeps its list and is not
// judged (the window makes its missing part with Program Files' list): the
// user chose where the product goes.
FolderCreation PathManager::InstallTreeCreation(FolderCreation how) const {
  return InstallTreeCreation(how, InstallPathValue());
}

bool PathManager::IsOwnInstallFolder(const std::wstring& folder) const {
  const std::wstring own_tail = Join(Join(L"\\Program Files", kMakerName), product_name_);
  const auto same = [](std::wstring_view left, std::wstring_view right) {
    return ::CompareStringOrdinal(left.data(), static_cast<int>(left.size()), right.data(),
                                  static_cast<int>(right.size()), TRUE) == CSTR_EQUAL;
  };
  return same(folder, program_files_dir_) ||
         (!VolumeRootOf(folder).empty() && same(std::wstring_view(folder).substr(2), own_tail));
}

FolderCreation PathManager::InstallTreeCreation(FolderCreation how, const std::wstring& folder) const {
  if (IsOwnInstallFolder(folder)) how.judged = ChainTrust::kMachine;
  return how;
}

FolderCreation PathManager::InstallPathCreation(const std::wstring& folder) const {
  // The installer appends the product's own folder to the folder the user
  // picked (or to the maker's folder in Program Files): that folder is the
  // installer's, whoever made it first. Anything above it is the user's (a
  // folder of theirs, a drive root) and keeps its list; so does a folder
  // typed in as the install folder itself under a name of its own.
  const std::wstring_view last = LastElement(folder);
  const bool products_own = ::CompareStringOrdinal(last.data(), static_cast<int>(last.size()), product_name_.c_str(),
                                                   static_cast<int>(product_name_.size()), TRUE) == CSTR_EQUAL;
  return InstallTreeCreation(products_own ? TakenOverFolderCreation() : InstallFolderCreation(), folder);
}

Folder PathManager::HoldInstallPath() const { return HoldInstallPath(true); }

Folder PathManager::HoldInstallPath(bool create) const {
  const std::wstring folder = InstallPathValue();
  return HeldCreated(folder, {}, InstallPathCreation(folder), create);
}

Folder PathManager::TakeOverInstallFolder(const std::wstring& folder) const {
  FolderCreation how = InstallPathCreation(folder);
  if (how.leaf == FolderLeaf::kOwnList) how.leaf = FolderLeaf::kTakeOverInherited;
  return HeldCreated(folder, {}, how, true);
}

Folder PathManager::HoldDataRoot() const {
  return HeldCreated(ReadRegString(HKEY_LOCAL_MACHINE, product_key_, L"QuilloraneData", kDefaultDataRoot), {});
}

Folder PathManager::HoldDataAppDir() const {
  // The data root stays held while its "app" is made in it.
  const Folder root = HoldDataRoot();
  if (!root) return Folder::Refused(root.refusal());
  return HeldCreated(Join(root.path(), L"app"), {});
}

Folder PathManager::HoldComponentInstallDir(ComponentKind kind) const {
  return HoldComponentInstallDir(kind, true);
}

// Each step is made and held while the one before it is still held: no
// element of the path can be swapped between the steps either.
Folder PathManager::HoldComponentInstallDir(ComponentKind kind, bool create) const {
  if (!IsValidKind(kind)) return Folder::Refused(Refusal::kFailed);
  if (kind == ComponentKind::kBox) {
    return HeldCreated(Join(ProgramFilesFolder(), L"QuilloraneBox"), ProgramFilesFolder(), {}, create);
  }
  const wchar_t* const name = kComponentNames[static_cast<int>(kind)].folder;
  Folder install = HoldInstallPath(create);
  if (!install || *name == L'\0') return install;
  return HeldCreated(Join(install.path(), name), {}, InstallTreeCreation(TakenOverFolderCreation()), create);
}

Folder PathManager::HoldComponentDir(ComponentKind kind) const { return HoldComponentDir(kind, true, false); }

Folder PathManager::HoldExistingComponentDir(ComponentKind kind) const {
  return HoldComponentDir(kind, false, false);
}

Folder PathManager::HoldExistingMachineComponentDir(ComponentKind kind) const {
  return HoldComponentDir(kind, false, true);
}

Folder PathManager::HoldComponentDir(ComponentKind kind, bool create, bool machine_only) const {
  switch (kind) {
    case ComponentKind::kClient:
    case ComponentKind::kMinaroRuntime:
    case ComponentKind::kTikoApplet: {
      Folder component = HoldComponentInstallDir(kind, create);
      if (!component) return component;
      const std::wstring version = machine_only ? GetMachineComponentVersion(kind) : GetCodeComponentVersion(kind);
      return HeldCreated(Join(component.path(), version), {}, InstallTreeCreation(TakenOverFolderCreation()), create);
    }
    case ComponentKind::kBox:
    case ComponentKind::kImage:
    case ComponentKind::kLudrix:
    case ComponentKind::kKesmoEngine:
      return HoldComponentInstallDir(kind, create);
    default:
      return Folder::Refused(Refusal::kFailed);
  }
}

std::wstring PathManager::FindInstallPath() const { return Found(InstallPathValue(), {}); }

std::wstring PathManager::FindDataRoot() const {
  return Found(ReadRegString(HKEY_LOCAL_MACHINE, product_key_, L"QuilloraneData", kDefaultDataRoot), {});
}

std::wstring PathManager::FindDataAppDir() const {
  return Found(Join(ReadRegString(HKEY_LOCAL_MACHINE, product_key_, L"QuilloraneData", kDefaultDataRoot), L"app"), {});
}

std::wstring PathManager::FindArchiveEngineDir() const {
  return Found(Join(Join(Join(ProgramFilesFolder(), kMakerName), L"ArchiveEngine"), product_name_),
               ProgramFilesFolder());
}

std::wstring PathManager::FindComponentInstallDir(ComponentKind kind) const {
  if (!IsValidKind(kind)) return std::wstring();
  if (kind == ComponentKind::kBox) return Found(Join(ProgramFilesFolder(), L"QuilloraneBox"), ProgramFilesFolder());
  const std::wstring install = FindInstallPath();
  if (install.empty()) return install;
  return Found(Join(install, kComponentNames[static_cast<int>(kind)].folder), {});
}

// Named by GetComponentVersion: the user's own version is what a report of
// the client's folder has always said.
std::wstring PathManager::FindComponentDir(ComponentKind kind) const {
  switch (kind) {
    case ComponentKind::kClient:
    case ComponentKind::kMinaroRuntime:
    case ComponentKind::kTikoApplet: {
      const std::wstring component = FindComponentInstallDir(kind);
      if (component.empty()) return component;
      return Found(Join(component, GetComponentVersion(kind)), {});
    }
    case ComponentKind::kBox:
    case ComponentKind::kImage:
    case ComponentKind::kLudrix:
    case ComponentKind::kKesmoEngine:
      return FindComponentInstallDir(kind);
    default:
      return std::wstring();
  }
}

Folder PathManager::HoldAppDataDir(AppDataDirKind kind) const {
  const int index = static_cast<int>(kind);
  if (index < 0 || index >= static_cast<int>(kAppDataNames.size()) || app_data_dir_.empty()) {
    return Folder::Refused(Refusal::kFailed);
  }
  if (kind == AppDataDirKind::kSelf) return HoldUserFolder(app_data_dir_);
  // ".." names the maker's folder above the product's: held by its own name.
  if (kind == AppDataDirKind::kParent) return HoldUserFolder(ParentPath(app_data_dir_));
  return HoldUserFolder(Join(app_data_dir_, kAppDataNames[index]));
}

Folder PathManager::HoldTempDir(TempDirKind kind) const {
  const int index = static_cast<int>(kind);
  if (index < 0 || index >= static_cast<int>(kTempNames.size())) return Folder::Refused(Refusal::kFailed);
  const std::wstring temp = UserTempRoot();
  if (temp.empty()) return Folder::Refused(Refusal::kFailed);
  std::wstring folder = Join(Join(temp, kMakerName), kTempProductFolder);
  if (*kTempNames[index] != L'\0') folder = Join(folder, kTempNames[index]);
  return HoldUserFolder(folder);
}

Folder PathManager::HoldArchiveEngineDir() const {
  const std::wstring program_files = ProgramFilesFolder();
  return HoldCodeFolder(program_files, Join(Join(Join(program_files, kMakerName), L"ArchiveEngine"), product_name_),
                        "archive engine folder");
}

std::wstring PathManager::GetProductVersion() const {
  return ReadRegString(HKEY_LOCAL_MACHINE, product_key_, L"Version", kDefaultVersion);
}

std::wstring PathManager::GetComponentVersion(ComponentKind kind) const {
  // Any user may write HKCU: a value that is no version counts as none.
  const std::wstring version = ReadRegString(HKEY_CURRENT_USER, GetRegistryKey(kind), L"Version", kDefaultVersion);
  if (IsVersion(version) && version != kDefaultVersion) return version;
  return GetMachineComponentVersion(kind);
}

std::wstring PathManager::GetMachineComponentVersion(ComponentKind kind) const {
  const std::wstring version = ReadRegString(HKEY_LOCAL_MACHINE, GetRegistryKey(kind), L"Version", kDefaultVersion);
  return IsVersion(version) ? version : std::wstring(kDefaultVersion);
}

std::wstring PathManager::GetCodeComponentVersion(ComponentKind kind) const {
  const std::wstring version = GetMachineComponentVersion(kind);
  if (version != kDefaultVersion) return version;
  return GetComponentVersion(kind);
}

int32_t PathManager::GetChannelId() const {
  return static_cast<int32_t>(
      static_cast<uint32_t>(ReadRegQword(HKEY_LOCAL_MACHINE, product_key_, L"ChannelId", kDefaultChannelId)));
}

bool PathManager::IsApiDebugMode() const {
  return ReadRegQword(HKEY_CURRENT_USER, product_key_, L"api_debug_mode", 0) == 1 ||
         ReadRegQword(HKEY_LOCAL_MACHINE, product_key_, L"api_debug_mode", 0) == 1;
}

bool PathManager::SetExperimentId(std::string_view experiment_id_utf8) const {
  return WriteRegString(HKEY_LOCAL_MACHINE, product_key_, L"ExperimentId",
                        Utf8ToWide(experiment_id_utf8.data(), static_cast<int>(experiment_id_utf8.size())));
}

std::wstring PathManager::FindMachineComponentDir(ComponentKind kind) const {
  if (kind != ComponentKind::kClient && kind != ComponentKind::kMinaroRuntime && kind != ComponentKind::kTikoApplet) {
    return std::wstring();
  }
  const std::wstring install = InstallPathValue();
  if (install.empty()) return install;
  return Join(Join(install, kComponentNames[static_cast<int>(kind)].folder), GetCodeComponentVersion(kind));
}

namespace {

// Both of the client's programs stand in the client's folder of `version`
// below `install`, looked at and never made; "1.0.0.0" is no version.
bool ClientFilesIn(const std::wstring& install, const std::wstring& version) {
  if (install.empty() || version == kDefaultVersion) return false;
  const std::wstring folder = Join(Join(install, kComponentNames[static_cast<int>(ComponentKind::kClient)].folder),
                                   version);
  WIN32_FILE_ATTRIBUTE_DATA data;
  for (const wchar_t* file : {L"Quillorane.exe", L"QuilloraneEmulator.exe"}) {
    if (!::GetFileAttributesExW(Join(folder, file).c_str(), GetFileExInfoStandard, &data)) return false;
  }
  return true;
}

}  // namespace

// Whether the client is installed is asked as the client itself reads its
// version: a setup may record it for the user alone. Looking makes no
// folder: the user's version may name one not there, which a getter would
// make in the install folder.
bool PathManager::HasClientFiles() const {
  return ClientFilesIn(InstallPathValue(), GetComponentVersion(ComponentKind::kClient));
}

bool PathManager::HasMachineClientFiles() const {
  return ClientFilesIn(InstallPathValue(), GetCodeComponentVersion(ComponentKind::kClient));
}

std::wstring PathIn(const std::wstring& folder, std::wstring_view name) {
  if (folder.empty()) return folder;
  return Join(folder, name);
}

Folder HoldTempMakerDir() {
  // Without the temporary folder there is no maker folder: a bare "Orvalis"
  // would be made in the current folder (System32 for an elevated process).
  const std::wstring temp = UserTempRoot();
  if (temp.empty()) return Folder::Refused(Refusal::kFailed);
  return HoldUserFolder(Join(temp, kMakerName));
}

// The type is a 32-bit number stored sign-extended (SetClientType): a value
// of other high bits is none, where its low 32 bits alone would pass for a
// type the user chose (0 or 2 associate .apk files in HKLM too).
int32_t GetClientType() {
  const std::wstring key = PathManager::GetInstance().GetRegistryKey(ComponentKind::kProduct);
  int64_t value = ReadRegQwordIn(HKEY_CURRENT_USER, key, L"ClientType", kInt32Range).value_or(-1);
  if (value == -1) value = ReadRegQwordIn(HKEY_LOCAL_MACHINE, key, L"ClientType", kInt32Range).value_or(-1);
  return static_cast<int32_t>(value);
}

bool SetClientType(int32_t client_type) {
  const std::wstring key = PathManager::GetInstance().GetRegistryKey(ComponentKind::kProduct);
  const uint64_t value = static_cast<uint64_t>(static_cast<int64_t>(client_type));
  if (!WriteRegQword(HKEY_LOCAL_MACHINE, key, L"ClientType", value)) return false;
  return WriteRegQword(HKEY_CURRENT_USER, key, L"ClientType", value);
}

uint64_t GetStoreLaunchTime() {
  return static_cast<uint64_t>(ReadRegQwordIn(HKEY_CURRENT_USER,
                                              PathManager::GetInstance().GetRegistryKey(ComponentKind::kClient),
                                              L"AppStoreLaunchTime", kStoreLaunchTimeRange)
                                   .value_or(0));
}

std::optional<uint32_t> GetSupplyId() {
  ScopedRegKey key = OpenRegKey(HKEY_LOCAL_MACHINE, kSupplyKey, KEY_READ | KEY_WOW64_32KEY);
  if (!key) return std::nullopt;
  DWORD value = 0;
  DWORD type = REG_NONE;
  DWORD size = sizeof(value);
  if (::RegQueryValueExW(key.Get(), L"SupplyId", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
          ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof(value)) {
    return std::nullopt;
  }
  return value;
}

std::optional<ComponentKind> ComponentKindOfRegistryName(std::wstring_view name) {
  if (name.empty()) return std::nullopt;
  for (size_t kind = 1; kind < kComponentNames.size(); ++kind) {
    const std::wstring_view registry = kComponentNames[kind].registry;
    if (registry.size() == name.size() &&
        ::CompareStringOrdinal(registry.data(), static_cast<int>(registry.size()), name.data(),
                               static_cast<int>(name.size()), TRUE) == CSTR_EQUAL) {
      return static_cast<ComponentKind>(kind);
    }
  }
  return std::nullopt;
}

}  // namespace base
