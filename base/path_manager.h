// Where the product keeps things: the registry key of each component, install
// and working folders, per-user and temporary folders, and the product's
// settings values. Every other part asks here instead of building a key or a
// folder itself.
//
// A folder the elevated process writes into or runs from is handed out held
// (Hold..., base/folder.h): made (with its parents) when nothing
// stands there yet, but for the HoldExisting... looks, and every element
// below the folder's trusted root (the drive, Program Files, the user's
// profile folder) a real folder held without delete sharing for as long as
// the caller keeps it. A link at any element, a file where a folder is asked
// for, a folder others could move away or change where its walk judges each
// element (the installer's own install folder, a user's folder kept on
// another drive or a share), or an element that cannot be made or held
// refuses it. The looks (Find...) hand out a path string for reports and
// logs: nothing made, and empty where a link stands on the way. Registry
// reads fall back to their defaults.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/folder.h"
#include "base/registry_number.h"

namespace base {

// A product component. 8 to 11 are reserved: they have no names.
enum class ComponentKind : int {
  kProduct = 0,
  kClient = 1,  // the client application
  kBox = 2,
  kImage = 3,
  kMinaroRuntime = 4,
  kLudrix = 5,
  kTikoApplet = 6,
  kNimbrelRuntime = 7,
  kReserved8 = 8,
  kReserved9 = 9,
  kReserved10 = 10,
  kReserved11 = 11,
  kKesmoEngine = 12,
};

// Folders under the product's application-data folder.
enum class AppDataDirKind : int {
  kParent = 0,  // ".."
  kSelf = 1,    // "."
  kApps = 2,
  kConfig = 3,
  kDb = 4,  // the local SQLite files
  kOfflinePage = 5,
  kWebEngineCache = 6,
  kMinaro = 7,
  kResources = 8,
  kContextMenu = 9,
  kCef = 10,
};

// Folders under the product's temporary folder.
enum class TempDirKind : int {
  kRoot = 0,  // the product's temporary folder itself
  kTips = 1,
  kInstallResources = 2,  // pictures and icons of the install windows
  kModeMaps = 3,
  kCache = 4,
  kBootAnimation = 5,
  kCaton = 6,
};

class PathManager {
 public:
  // Never destroyed: threads that outlive main may still use it during exit.
  static PathManager& GetInstance();

  // Sets the keys and folders from the product name. Runs once at start-up,
  // before anything else asks; it reads no registry value and creates nothing.
  void Init(std::wstring_view product_name);

  // Key paths without root.
  std::wstring GetRegistryKey(ComponentKind kind) const;
  std::wstring GetEnvKey() const;
  std::wstring GetSettingsKey() const;

  // Folders read from the registry (HKLM, product key), made and held.
  Folder HoldInstallPath() const;  // "InstallPath"; the product's Program Files folder by default
  Folder HoldDataRoot() const;     // "QuilloraneData"; C:\QuilloraneData by default
  Folder HoldDataAppDir() const;   // the data root + \app

  // The folder a component is installed in, below the install folder (the
  // box's in Program Files), made and taken over; a kind without a folder of
  // its own holds the install folder itself.
  Folder HoldComponentInstallDir(ComponentKind kind) const;
  // The folder a component works in: versioned for some kinds, the install
  // folder for others, refused (and nothing created) for the rest. Made and
  // taken over, with every element from the drive on held without delete
  // sharing, for a caller that writes there or starts or loads code from
  // it. A path alone names whatever folder stands
  // there when it is used: the owner of a folder above the product's (one
  // the user picked, or an `X:\Program Files` they made first) could rename
  // the product's folder away after the path was handed out and put one of
  // their own in its place, with a copy of a signed program and a library of
  // theirs beside it. Each element stays held from the first one's look on,
  // so the folder the caller runs from is the one that was looked at.
  // A versioned folder is named by GetCodeComponentVersion.
  // Refused when any element could not be made, taken over or held.
  Folder HoldComponentDir(ComponentKind kind) const;
  // The same folder, held as HoldComponentDir holds it, for a caller that
  // only looks for something there to run, load or read: no element is made
  // (refused as missing where one is not there). Elements found are taken
  // over as HoldComponentDir takes them over.
  Folder HoldExistingComponentDir(ComponentKind kind) const;
  // As HoldExistingComponentDir, a versioned folder named by the machine's
  // version alone (GetMachineComponentVersion), never by the user's: for
  // code loaded into the kernel, where the user's choice among the version
  // folders that stand is not taken even on a machine that holds none.
  Folder HoldExistingMachineComponentDir(ComponentKind kind) const;
  // The install folder this run chose (`folder`, not yet recorded in the
  // registry), made or taken over for the component setups that write into
  // it. Where it is the installer's own choice, the
  // folders on its way that an earlier install or another elevated program
  // made on a second drive, open to every user only through what the drive's
  // root hands down, are given that list as their own without the right to
  // move them, and an earlier install's product folder there is made anew
  // (FolderLeaf::kTakeOverInherited): nothing any user may have put in
  // it stays beside what the setups write.
  Folder TakeOverInstallFolder(const std::wstring& folder) const;
  // Whether `folder` is the installer's own choice of install folder,
  // "X:\Program Files\Orvalis\<product>" on any drive, rather than one the
  // user picked.
  bool IsOwnInstallFolder(const std::wstring& folder) const;
  // The installer's own install folder on the system's drive.
  const std::wstring& system_install_dir() const { return program_files_dir_; }

  // The folders the holders above and HoldArchiveEngineDir hand out, named
  // the same way but only looked up: nothing is made or taken over. For a
  // caller that reports a path or reads what stands there: a holder would
  // make an empty folder (one the user's own version names, say) in the
  // install folder, and take over one a user made there. Empty where the
  // getter would hand out nothing for a link on the way.
  std::wstring FindInstallPath() const;
  std::wstring FindDataRoot() const;
  std::wstring FindDataAppDir() const;
  std::wstring FindArchiveEngineDir() const;
  std::wstring FindComponentInstallDir(ComponentKind kind) const;
  std::wstring FindComponentDir(ComponentKind kind) const;

  // Below the user's roaming application data folder, or its default place
  // in the profile when the user keeps it where others could move or change
  // it (base/user_profile_root.h TokenKnownFolder), made and held as
  // HoldUserFolder holds it. "." is the product's folder itself, ".." the
  // maker's folder that holds it.
  Folder HoldAppDataDir(AppDataDirKind kind) const;
  // Below the user's temporary folder (base/folder.h UserTempRoot),
  // made and held as HoldUserFolder holds it. Refused (and nothing created)
  // when there is none, or when a link stands at any element below it (the
  // user's to plant).
  Folder HoldTempDir(TempDirKind kind) const;

  // The folder an install writes the archive engine to and the elevated
  // installer loads it from: "ArchiveEngine\<product name>" in the maker's
  // Program Files folder, which only administrators can write to (every
  // folder under the user's temporary folder, its parents included, is the
  // user's to rename or replace). Made and held from Program Files on, the
  // folder itself admin-only (base/admin_only_folder.h) as one whose content
  // is written anew every time: one found there that others could change is
  // replaced whole.
  Folder HoldArchiveEngineDir() const;

  std::wstring GetProductVersion() const;
  // HKCU first; only when that holds no version of its own, HKLM.
  std::wstring GetComponentVersion(ComponentKind kind) const;
  // HKLM only: the version the component's setup stored, elevated.
  std::wstring GetMachineComponentVersion(ComponentKind kind) const;
  // The version whose folder this elevated process runs or loads the
  // component's code from (HoldComponentDir): the machine's own when it
  // holds one. The user's value may name an older version folder that is
  // still there, its programs signed as well: it stays what is reported, but
  // it does not choose against the machine's record. A setup that records
  // its version for the user alone leaves the machine none: the user's
  // version names the folder then, a folder of the admin-only install folder
  // whose code still runs only when the installer's signer signed it.
  // "1.0.0.0" when neither holds one.
  std::wstring GetCodeComponentVersion(ComponentKind kind) const;
  // The working folder of a versioned kind (the client, the runtime, the
  // applet) as GetCodeComponentVersion names it, nothing made; empty for
  // other kinds. For the looks that decide what the elevated installer
  // writes there: the folder it would write into, never one not yet made
  // that a getter would make.
  std::wstring FindMachineComponentDir(ComponentKind kind) const;
  int32_t GetChannelId() const;  // low 32 bits of the stored QWORD
  bool IsApiDebugMode() const;   // the QWORD "api_debug_mode" is exactly 1 in HKCU or HKLM
  bool SetExperimentId(std::string_view experiment_id_utf8) const;

  // The client application is installed in its versioned folder, the one
  // its version names as GetComponentVersion reads it (the user's first,
  // then the machine's), looked at and never made.
  bool HasClientFiles() const;
  // The same files in the folder the machine's record names
  // (FindMachineComponentDir), whatever the user's own version says.
  bool HasMachineClientFiles() const;

  const std::wstring& product_name() const { return product_name_; }

 private:
  PathManager() = default;

  // The install folder from the registry and how it is made (see HoldInstallPath).
  std::wstring InstallPathValue() const;
  FolderCreation InstallPathCreation(const std::wstring& folder) const;
  // `how`, judged from the drive's root down when the install folder is the
  // installer's own choice.
  FolderCreation InstallTreeCreation(FolderCreation how) const;
  FolderCreation InstallTreeCreation(FolderCreation how, const std::wstring& install_folder) const;
  Folder HoldInstallPath(bool create) const;
  Folder HoldComponentInstallDir(ComponentKind kind, bool create) const;
  Folder HoldComponentDir(ComponentKind kind, bool create, bool machine_only) const;

  std::wstring product_key_;
  std::wstring product_name_;
  std::wstring box_key_;
  std::wstring program_files_dir_;
  std::wstring app_data_dir_;
};

// The component kind whose registry name (the last element of its key below
// the product's, "QuilloraneEmulator", "Image", ...) is `name`, compared as
// the registry compares key names, without regard to case; none for any
// other name, and for the product itself, which has no name of its own.
std::optional<ComponentKind> ComponentKindOfRegistryName(std::wstring_view name);

// `name` in `folder`; empty when `folder` is empty (a folder holder refused
// it), where a joined name would stand for itself in the current folder or,
// with a leading separator, for one at the current drive's root.
std::wstring PathIn(const std::wstring& folder, std::wstring_view name);

// The user's temporary folder with "Orvalis" appended, made and held as
// HoldUserFolder holds it. Refused (and nothing created) when the temporary
// folder is unknown or "Orvalis" is a link.
Folder HoldTempMakerDir();

// "ClientType" of the product key: HKCU first, then HKLM; -1 when neither has one.
// A stored value that is no 32-bit number sign-extended counts as none.
int32_t GetClientType();
// Writes HKLM, and HKCU only after HKLM took it; true when both did.
bool SetClientType(int32_t client_type);

// "AppStoreLaunchTime" of the client application's key in HKCU, 0 when absent
// or outside kStoreLaunchTimeRange.
uint64_t GetStoreLaunchTime();
// A time since 1970 in seconds or milliseconds, before the year 10000: the
// store's launch time whichever unit it keeps; what reads as a negative
// number or a later time is none.
inline constexpr NumberRange kStoreLaunchTimeRange = {0, 253'402'300'799'999};

// The DWORD "SupplyId" that the maker's Mobivane product leaves in the 32-bit
// registry view; empty when there is none.
std::optional<uint32_t> GetSupplyId();

}  // namespace base
