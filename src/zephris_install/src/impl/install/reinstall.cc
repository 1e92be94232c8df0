#include "src/zephris_install/src/impl/install/reinstall.h"

#include <windows.h>

#include <future>
#include <optional>
#include <vector>

#include "base/file_entry.h"
#include "base/library_version_floor.h"
#include "base/held_file.h"
#include "base/folder.h"
#include "base/link_refusal.h"
#include "base/path_manager.h"
#include "base/path_text.h"
#include "base/process_util.h"
#include "base/product_log.h"
#include "base/registry.h"
#include "base/retry_until.h"
#include "base/signature_check.h"
#include "base/system_probe.h"
#include "base/text_conversion.h"
#include "ipc/ipc_manager.h"
#include "ipc/ipc_packet.h"
#include "ipc/ipc_query.h"
#include "src/zephris_install/src/global_config/global_config.h"
#include "src/zephris_install/src/global_config/install_in_progress_mark.h"
#include "src/zephris_install/src/tool/apk_association.h"
#include "src/zephris_install/src/tool/shortcut.h"

namespace {


constexpr int kRestoreAttempts = 10;
constexpr int kRestoreIntervalMs = 1000;
// The name the library is copied to and checked under before it takes its
// own, in the client's folder.
constexpr wchar_t kStagedName[] = L"store_ui_dll.dll.restore";
constexpr uint64_t kClientQueryTimeoutMs = 2000;

constexpr wchar_t kContextMenuProgram[] = L"win11_context_menu\\PCvztContextMenuApp.exe";
constexpr wchar_t kContextMenuExtension[] = L"context_menu_ext.dll";
constexpr wchar_t kAssistantContextMenu[] = L"ZephrisAiAssistantContextMenu.dll";

// The client's folder is not this installer's: what lies there is run, or
// loaded into regsvr32, elevated only when the installer's signer signed it.
// The file is held from the check to the end of the run, and the client's
// folders, with every folder below them on the way to the file, from before
// the file's look to the end of the run: the folder the file is checked in
// is the one it runs from. Without the client's folder nothing is run or
// loaded.
void RunClientProgram(const wchar_t* name, const std::wstring& parameters) {
  const base::Folder client =
      base::PathManager::GetInstance().HoldExistingComponentDir(base::ComponentKind::kClient);
  const base::HeldFileFolder program = base::HoldFolderOfFile(client, name, "client program");
  if (!program) return;
  const base::ScopedKernelHandle held = base::HoldIfSignedByOurSigner(program.file, "client program");
  if (!held) return;
  if (const uint32_t code = base::RunAndWait(program.file, parameters, true, L"", SW_HIDE); code != 0) {
    PRODUCT_LOG("client program {} {} ended with start error or exit code {:#x}", base::WideToUtf8(name),
                base::WideToUtf8(parameters), code);
  }
}

void RegisterClientLibrary(const wchar_t* name, bool unregister) {
  const base::Folder client =
      base::PathManager::GetInstance().HoldExistingComponentDir(base::ComponentKind::kClient);
  const base::HeldFileFolder library = base::HoldFolderOfFile(client, name, "client COM library");
  if (!library) return;
  const base::ScopedKernelHandle held = base::HoldIfSignedByOurSigner(library.file, "client COM library");
  if (!held) return;
  // Said as what happened, not as a failure: a registration first undoes
  // one that may never have been made, which a library may answer with an
  // error.
  if (const uint32_t code = base::RegisterComDll(library.file, unregister); code != 0) {
    PRODUCT_LOG("client COM library {} {} ended with regsvr32 code {:#x}", base::WideToUtf8(name),
                unregister ? "unregister" : "register", code);
  }
}

// An existence check that fails for another reason than absence (access
// denied, say) counts as absent: the library is then left alone. Looked for
// where it is registered from: the folder the machine's version names, not
// the one the user's own version may name.
bool AssistantContextMenuPresent() {
  const base::Folder client =
      base::PathManager::GetInstance().HoldExistingComponentDir(base::ComponentKind::kClient);
  return base::EntryExists(base::PathIn(client.path(), kAssistantContextMenu));
}

}  // namespace

void to_json(nlohmann::json& json, const ClientShowRequest& request) {
  json = nlohmann::json::object();
  if (request.show_tray) json["show_tray"] = *request.show_tray;
  if (request.show_main_window) json["show_main_window"] = *request.show_main_window;
}

ReinstallOptions ReinstallOptionsFromConfig() {
  const GlobalConfig& config = GlobalConfig::Instance();
  const int32_t pullup_type = config.pullup_type.value_or(0);
  ReinstallOptions options;
  options.desktop_link = config.create_desktop_link.value_or(0) == 1;
  options.start_menu_link = config.create_start_menu_link.value_or(0) == 1;
  options.show_main_window = pullup_type == 1;
  options.show_tray = pullup_type != 3;
  return options;
}

namespace {

// The version the uninstall entry shows. The machine's own record of the
// installed product (HKLM "Version", which the install wrote from its
// component list) comes first: no list is asked for here, and the stamped
// record's text is the installer file's, "1.0.0.0" unless the build stamped
// one, and any user may change it in a copy of the file. Without a record
// of the machine, the stamped text only when it is a version.
std::wstring EntryVersion() {
  constexpr wchar_t kNone[] = L"1.0.0.0";
  const std::wstring installed = base::ReadRegString(
      HKEY_LOCAL_MACHINE, base::PathManager::GetInstance().GetRegistryKey(base::ComponentKind::kProduct), L"Version",
      kNone);
  if (installed != kNone && base::ParseFileVersion(std::wstring_view(installed))) return installed;
  const std::string stamped = GlobalConfig::Instance().zephris_main_version.value_or("");
  if (base::ParseFileVersion(std::string_view(stamped))) return base::Utf8ToWide(stamped);
  PRODUCT_LOG("stamped version refused for the uninstall entry: {}", stamped.substr(0, 64));
  return {};
}

}  // namespace

Reinstall::Reinstall(const std::shared_ptr<IInstallNotify>& notify) : InstallImpl(notify) {}

int32_t Reinstall::Run() {
  NotifyStart();
  NotifyInstallStart();
  const ReinstallOptions options = ReinstallOptionsFromConfig();
  const std::wstring main_version = EntryVersion();
  // A switch cut off half way (library back, entry or links not yet) would
  // otherwise pass for an intact client next time: marked, it is installed
  // again. The front end clears the mark after its links.
  MarkInstallInProgress();
  if (const StepResult switched = SwitchToNormalMode(main_version, options); !switched) {
    // Only the library's restore fails the switch, and a restore that failed
    // changed nothing: the installation is as it was before this run.
    ClearInstallInProgress();
    // The restore is this engine's setup step: the run ends with its failure,
    // never with the success code. A code set before it failed stays: the
    // front end's, whose stop gave up waiting for this run.
    const zephris_report::InstallOutcome before = GlobalConfig::Instance().outcome;
    return BadExit("switch to normal mode fail", before.result_code != kResultSuccess ? before : switched.failure());
  }
  NotifyInstallEnd();
  NotifyComplete();
  return 0;
}

StepResult SwitchToNormalMode(const std::wstring& main_version, const ReinstallOptions& options) {
  if (StepResult restored = RestoreStoreUiDll(); !restored) return restored;
  if (options.desktop_link) CreateDesktopShortcut();
  if (options.start_menu_link) CreateShortcut(PlaceShortcutInStartMenu, kStartMenuLaunchCode);
  RegisterApkAssociation();
  RegisterContextMenus();
  WriteUninstallAndProtocol(main_version);

  const ClientShowRequest request{options.show_tray, options.show_main_window};
  try {
    auto packet = std::make_shared<ipc::IpcPacket>(ipc::IpcManager::Instance().own_type(), ipc::kClientAppstore,
                                                   ipc::kMsgShowTrayAndWindow, nlohmann::json(request), true);
    if (!ipc::Send(packet, true)) PRODUCT_LOG("client show request not sent");
  } catch (const std::exception& e) {
    PRODUCT_LOG("client show request fail, message: {}", e.what());
  }
  // Nobody is known to answer this query; it is asked and its end awaited,
  // the answer unused.
  ipc::IpcQuerier::Query<nlohmann::json>(ipc::kClientNoChannel10015, ipc::kQueryClient10015, nullptr,
                                         kClientQueryTimeoutMs)
      .wait();
  return {};
}

namespace {

// Copies what the held file `source` holds, from its start, into the new
// file `name` made in the held `folder`, never by a composed path: nothing
// may stand there. False (the reason in GetLastError), and no file left
// there, when the copy did not complete, and with ERROR_FILE_TOO_LARGE when
// the source holds more than `max_bytes`, before its size is read or while
// its writer goes on.
bool CopyHeldFile(HANDLE source, const base::Folder& folder, const base::PlainName& name, uint64_t max_bytes) {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(source, &size)) return false;
  if (static_cast<uint64_t>(size.QuadPart) > max_bytes) {
    ::SetLastError(ERROR_FILE_TOO_LARGE);
    return false;
  }
  base::ScopedKernelHandle target = base::CreateNewFileIn(folder, name, GENERIC_WRITE | DELETE);
  if (!target) return false;
  const auto failed = [&] {
    const DWORD error = ::GetLastError() != 0 ? ::GetLastError() : ERROR_WRITE_FAULT;
    (void)base::DeleteHeldFileOnClose(target.Get());
    target.Close();
    ::SetLastError(error);
    return false;
  };
  LARGE_INTEGER start{};
  if (!::SetFilePointerEx(source, start, nullptr, FILE_BEGIN)) return failed();
  std::vector<char> buffer(64 * 1024);
  for (uint64_t copied = 0;;) {
    DWORD read = 0;
    if (!::ReadFile(source, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr)) return failed();
    if (read == 0) return true;
    copied += read;
    if (copied > max_bytes) {
      ::SetLastError(ERROR_FILE_TOO_LARGE);
      return failed();
    }
    DWORD written = 0;
    for (DWORD at = 0; at < read; at += written) {
      if (!::WriteFile(target.Get(), buffer.data() + at, read - at, &written, nullptr) || written == 0) {
        return failed();
      }
    }
  }
}

// The detail a failure at the staged name reports: the system's error, and
// for a link refused there (base/link_refusal.h) the one that step has always
// reported, `link_detail`.
DWORD DetailOfStagedNameRefusal(DWORD error, DWORD link_detail) {
  return error == base::kLinkRefusedError ? link_detail : error;
}

// The oldest build of the library this build restores
// (cmake/QlLibraryFloors.cmake).
constexpr base::FileVersion kStoreUiVersionFloor = {QL_STORE_UI_VERSION_FLOOR};

}  // namespace

// The backup lies in the user's application data, which any process of the
// user can write, and which any of them can fill with links: it is reached
// as a plain file of one name, its folders held from the application data
// folder on, and read through that one handle. A link there, at the backup
// or at any folder on the way, or a second name of another file, is refused:
// a check by name would look at what the link leads to when it is read, and
// a second name lets the file change under another name the installer does
// not hold. It becomes a library of the client's folder only when the
// installer's signer signed it and it is no older than the oldest build this
// installer restores: the backup is the user's to replace, and every build
// the maker ever signed passes the signer's check, an old one with flaws
// mended since too. Nothing ties the library's version to the client's, so
// that is all its version is held to. The copy is checked where the user
// cannot reach it, under a name of its own, before it takes the library's
// name.
// The library is code the client loads: it goes into the folder the client
// runs from, the one the machine's version names (the user's own version may
// name another folder, or one not yet made that this process would make and
// fill; it names the folder only where the machine holds no version), and
// that folder and every one above it stay held from before the first look
// until the library has its name.
StepResult RestoreStoreUiDll() {
  const base::Folder app_data = base::PathManager::GetInstance().HoldAppDataDir(base::AppDataDirKind::kSelf);
  const std::wstring backup = base::PathIn(app_data.path(), L"zephris.bak");
  const base::Folder client = base::PathManager::GetInstance().HoldComponentDir(base::ComponentKind::kClient);
  const std::wstring library = base::PathIn(client.path(), L"store_ui_dll.dll");
  const std::wstring staged = base::PathIn(client.path(), kStagedName);
  DWORD error = 0;
  bool restored = false;
  if (backup.empty() || !client || library.empty()) {
    error = ERROR_PATH_NOT_FOUND;
  } else {
    // The client's folder may have been made and filled by a user before it
    // was taken over, and a copy over an entry left at the staged name would
    // write into whatever that entry is: a second name of another file, or a
    // link's target. The entry goes as itself first, and the copy makes a new
    // file or none.
    bool refused = false;
    const bool copied = base::RetryUntil(
        [&] {
          base::FolderCreation existing;
          existing.create = false;
          const base::Folder folder =
              base::HoldFolder(base::UserFileRoot(backup), base::ParentPath(backup), existing);
          const base::HeldFile held =
              folder ? base::HoldFileIn(folder, L"zephris.bak", false, base::FileHold::kReadHold) : base::HeldFile();
          const base::Refusal why = folder ? held.refusal() : folder.refusal();
          if (!held) {
            error = why == base::Refusal::kMissing ? ERROR_FILE_NOT_FOUND : kBackupReachedThroughALinkError;
            // A link stays a link: only a missing backup may yet come.
            refused = why != base::Refusal::kMissing;
            return refused;
          }
          // Freed in the client folder's handle: by its composed path, a
          // junction left at the name would lead the removal into its target.
          // A link stays a link: no attempt frees the name.
          if (!base::FreeNameIn(client, kStagedName)) {
            error = DetailOfStagedNameRefusal(GetLastError(), ERROR_ACCESS_DENIED);
            refused = true;
            return true;
          }
          if (CopyHeldFile(held.Get(), client, kStagedName, kMaxStoreUiBackupBytes)) return true;
          error = GetLastError();
          // No later attempt finds a smaller file of the user's worth waiting for.
          if (error == ERROR_FILE_TOO_LARGE) {
            error = kBackupTooLargeError;
            refused = true;
            return true;
          }
          return false;
        },
        kRestoreAttempts, kRestoreIntervalMs);
    // From the copy on, the staged file is reached by its path: the client's
    // folder is admin-only since it was taken over and stays held until the
    // library has its name, so nobody else can put anything at that name.
    if (copied && !refused) {
      // Held as itself, without write sharing, from the checks to the
      // rename, and its signature read through that hold: the library that
      // takes its name is the copy that was checked.
      base::ScopedKernelHandle checked =
          base::OpenPlainFile(staged, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE);
      const base::SignerCheck signer = checked ? base::CheckOurSignerOfOpenFile(checked.Get(), staged)
                                               : base::SignerCheck{};
      if (!checked) {
        error = DetailOfStagedNameRefusal(GetLastError(), ERROR_CANT_RESOLVE_FILENAME);
      } else if (signer.match != base::SignerMatch::kSameSigner) {
        PRODUCT_LOG("store-UI library copy refused: {}: {} (trust status {:#x})", base::WideToUtf8(staged),
                    base::SignerMatchName(signer.match), static_cast<unsigned long>(signer.trust_status));
        error = kBackupNotSignedError;
      } else if (const std::string too_old = base::LibraryVersionRefusal(checked.Get(), kStoreUiVersionFloor);
                 !too_old.empty()) {
        PRODUCT_LOG("store-UI library copy refused: {}: {}", base::WideToUtf8(staged), too_old);
        error = kBackupTooOldError;
      } else {
        restored = MoveFileExW(staged.c_str(), library.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
        if (!restored) error = GetLastError();
      }
    }
    // Only the copy this call made; anything else at the name stays.
    if (copied && !refused && !restored) DeleteFileW(staged.c_str());
  }
  if (restored) return {};
  PRODUCT_LOG("restore store ui dll fail, error: {}", error);
  return zephris_report::InstallOutcome{.result_code = kResultSetupFailed,
                                        .detail_code_0 = static_cast<int32_t>(error)};
}

bool UnregisterContextMenus() {
  if (base::IsWindows11OrLater()) RunClientProgram(kContextMenuProgram, L"/u");
  if (base::IsWindows10OrLater()) RegisterClientLibrary(kContextMenuExtension, true);
  if (AssistantContextMenuPresent()) RegisterClientLibrary(kAssistantContextMenu, true);
  return true;
}

bool RegisterContextMenus() {
  UnregisterContextMenus();
  if (base::IsWindows11OrLater()) {
    RunClientProgram(kContextMenuProgram, L"/i");
  } else if (base::IsWindows10OrLater()) {
    RegisterClientLibrary(kContextMenuExtension, false);
  }
  if (AssistantContextMenuPresent()) RegisterClientLibrary(kAssistantContextMenu, false);
  return true;
}
