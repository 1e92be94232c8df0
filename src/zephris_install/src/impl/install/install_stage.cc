#include "src/zephris_install/src/impl/install/install_stage.h"

#include <windows.h>

#include <map>

#include <fmt/format.h>

#include "archive/archive_exception.h"
#include "archive/archive_extractor.h"
#include "archive/archive_format.h"
#include "archive/seven_zip_library.h"
#include "archive/unpack_bound.h"
#include "base/command_line.h"
#include "base/delete_tree.h"
#include "base/held_library.h"
#include "base/oem_counter.h"
#include "base/path_text.h"
#include "base/oem_table.h"
#include "base/path_manager.h"
#include "base/process_util.h"
#include "base/product_log.h"
#include "base/registry.h"
#include "base/signature_check.h"
#include "base/text_conversion.h"
#include "report/install_report.h"
#include "src/zephris_install/src/global_config/global_config.h"
#include "src/zephris_install/src/impl/install/component_archive.h"
#include "src/zephris_install/src/impl/install/component_version_floor.h"
#include "src/zephris_install/src/impl/install/install_run.h"
#include "src/zephris_install/src/impl/install/unzip_tool.h"
#include "src/zephris_install/src/impl/install_impl/install_impl.h"
#include "src/zephris_install/src/tool/env_info.h"

namespace {

constexpr int kExtractAttempts = 3;

// What a component's archive may unpack (archive/unpack_bound.h). The
// product's archives are 7z of programs and resources, which unpack to 3 to
// 10 times their size (the demo client, five programs of one build, about
// 11); plain text, the most compressible thing they hold in bulk, to about 20.
// A hundred times leaves room beyond all of them, while a few MiB of zeros in
// a kilobyte (thousands of times) are refused. The items must fit the free
// space, and make no more entries than the folder's removal walks
// (base/delete_tree.h: 65536), or the next run could not empty it.
constexpr arc::UnpackLimits kComponentUnpackLimits{
    .max_ratio = 100, .max_entries = 65536, .within_free_space = true};

std::wstring ComponentFolder(const data::Component& component) {
  return base::JoinPath(base::JoinPath(GlobalConfig::Instance().data_dir, L"Component"),
                        base::Utf8ToWide(component.name));
}

}  // namespace

int32_t ComponentInstalls::InstallStage() {
  StageHost& host = run_.host();
  host.NotifyInstallStart();
  if (const StepResult listed = run_.RequestCompInfo(); !listed) {
    return host.BadExit("request compinfo fail", listed.failure());
  }
  // An install-only run unpacks archives an earlier run left: from the same
  // held, admin-only folder the download stage writes to, never by a path
  // the command line gave that could lead anywhere.
  if (!run_.HoldArchiveFolder()) {
    const int32_t error = static_cast<int32_t>(::GetLastError());
    return host.BadExit("archive folder not safe", {.result_code = kResultExtractFailed, .detail_code_0 = error});
  }
  if (const StepResult done = SetPreRegistry(); !done) return host.BadExit("set pre registery fail", done.failure());
  PRODUCT_LOG("set pre registery success");
  if (const StepResult done = ReleaseUnzipTool(); !done) return host.BadExit("release 7za fail", done.failure());
  if (const StepResult done = InstallComps(); !done) return host.BadExit("install comps fail", done.failure());
  PRODUCT_LOG("install comps success");
  if (const StepResult done = SetPostRegistry(); !done) return host.BadExit("set post registery fail", done.failure());
  PRODUCT_LOG("set post registery success");
  RegisterUninstall();
  SetAutoStart();
  if (run_.from_cache()) {
    run_.oem_table().Remove(
        fmt::format("oem.channel.client_update_info.{}", GlobalConfig::Instance().channel_id.value_or(0)));
  }
  oem::OemCounter::GetInstance().Record("vzt");
  host.NotifyInstallEnd();
  return 0;
}

StepResult ComponentInstalls::SetPreRegistry() {
  const GlobalConfig& config = GlobalConfig::Instance();
  const base::PathManager& paths = base::PathManager::GetInstance();
  const std::wstring product_key = paths.GetRegistryKey(base::ComponentKind::kProduct);
  const zephris_report::InstallOutcome failed{.result_code = kResultRegistryFailed};
  // The mark goes first: from the next write on, the product is no longer
  // what it was, and a run cut off anywhere after this must be repaired by
  // the next one, whatever it leaves standing.
  if (!run_.host().MarkInstallInProgress()) return failed;
  // Marked first: taking the folder over may remove an earlier install's
  // files, which this run's setups then write anew.
  TakeOverInstallFolder();
  const bool written =
      base::WriteRegString(HKEY_LOCAL_MACHINE, product_key, L"InstallPath", config.install_dir) &&
      base::WriteRegString(HKEY_LOCAL_MACHINE, product_key, L"QuilloraneData", config.data_dir) &&
      base::WriteRegQword(HKEY_CURRENT_USER, paths.GetRegistryKey(base::ComponentKind::kClient), L"BrandCode", 0);
  if (!written) return failed;
  return {};
}

// Start-up sent the install to the system's drive where a folder above the
// installer's own install folder would not keep it (global_config/
// install_paths.cc); the folder itself, an earlier install's or one a user
// made there, is judged only now, as it is taken over. The installer's own
// folder that cannot be is given up for the one on the system's drive, as
// start-up gives one up. A folder the user picked stays theirs: one that
// cannot be taken over is written by the setups as they find it, as it was
// before. It is let go before the setups run, which may replace it: taken
// over, nobody but administrators may move it away.
void ComponentInstalls::TakeOverInstallFolder() {
  GlobalConfig& config = GlobalConfig::Instance();
  const base::PathManager& paths = base::PathManager::GetInstance();
  if (paths.TakeOverInstallFolder(config.install_dir)) return;
  const DWORD error = ::GetLastError();
  const std::wstring& system_install_dir = paths.system_install_dir();
  if (paths.IsOwnInstallFolder(config.install_dir) &&
      ::CompareStringOrdinal(config.install_dir.c_str(), -1, system_install_dir.c_str(), -1, TRUE) != CSTR_EQUAL) {
    PRODUCT_LOG("install folder {} not taken over (error {}); {} instead", base::WideToUtf8(config.install_dir), error,
                base::WideToUtf8(system_install_dir));
    config.install_dir = system_install_dir;
    config.install_drive = 0;
    if (paths.TakeOverInstallFolder(config.install_dir)) return;
  }
  PRODUCT_LOG("install folder {} not taken over (error {}); the setups write it as they find it",
              base::WideToUtf8(config.install_dir), ::GetLastError());
}

StepResult ComponentInstalls::ReleaseUnzipTool() {
  const std::wstring& unzip_tool_path = run_.host().unzip_tool_path();
  unzip_tool_folder_ = base::PathManager::GetInstance().HoldArchiveEngineDir();
  const DWORD code = WriteUnzipTool(unzip_tool_folder_, kUnzipToolName, &unzip_tool_);
  if (code != 0) {
    const std::string path = base::WideToUtf8(unzip_tool_path);
    PRODUCT_LOG("ReleaseRC false, file path: {}, native code: {}", path, code);
    return zephris_report::InstallOutcome{
        .result_code = kResultUnzipToolNotWritten, .detail_code_0 = static_cast<int32_t>(code), .error_message = path};
  }
  return WaitForFileLanded({base::JoinPath(unzip_tool_folder_.path(), kUnzipToolName)});
}

StepResult ComponentInstalls::InstallComps() {
  StageHost& host = run_.host();
  const std::vector<data::Component>& components = host.components();
  for (size_t i = 0; i < components.size(); ++i) {
    const data::Component& component = components[i];
    host.SetCurrentComponent(component.name);
    if (StepResult installed = InstallComponent(i, component); !installed) {
      return installed.OnComponent(component.name);
    }
  }
  host.SetCurrentComponent({});
  return {};
}

StepResult ComponentInstalls::InstallComponent(size_t index, const data::Component& component) {
  StageHost& host = run_.host();
  const std::wstring folder = ComponentFolder(component);
  host.NotifyInstalling(index, component.type);
  PRODUCT_LOG("start install {}", component.name);
  // An install-only run has not checked its archives in this run, and a
  // file may have changed since the download: never unpack one that is not
  // the archive the list names.
  if (StepResult checked = CheckArchiveBeforeExtract(component); !checked) return checked;
  // Held until its Setup.exe has run.
  HeldComponentFolder held;
  StepResult unpacked = UnzipComponent(component, folder, held);
  run_.ReleaseArchive(component);
  if (!unpacked) {
    if (component.type == data::ComponentType::kVirtualization) ReportEngineInstallFailed("extract error");
    return unpacked;
  }
  PRODUCT_LOG("extract file success");
  if (StepResult landed = CheckComponentFiles(component, folder); !landed) return landed;
  if (StepResult set_up = ExecuteSetup(component, folder, held); !set_up) {
    if (component.type == data::ComponentType::kVirtualization) ReportEngineInstallFailed("execute setup error");
    return set_up;
  }
  PRODUCT_LOG("execute setup success");
  if (component.type == data::ComponentType::kVirtualization) {
    zephris_report::ReportParams params;
    AddCommonReportParams(params);
    zephris_report::Reporter::Instance().Report("engine_installed", params);
  }
  if (host.options().window == WindowKind::kSdk) {
    (void)run_.RemoveArchive(component);
  }
  PRODUCT_LOG("install success {}", component.name);
  return {};
}

StepResult ComponentInstalls::CheckArchiveBeforeExtract(const data::Component& component) {
  const std::wstring path = run_.ArchivePath(component);
  // Held since its check in this run: nobody could have changed it.
  if (run_.IsHeld(component)) return {};
  std::string local;
  if (run_.CheckAndHoldArchive(component, &local)) return {};
  PRODUCT_LOG("archive md5 fail before extract, local md5 {}, expect md5 {}", local, component.md5);
  return ChecksumMismatch(component, path, local);
}

StepResult ComponentInstalls::UnzipComponent(const data::Component& component, const std::wstring& folder,
                                             HeldComponentFolder& held) {
  // The engine's folder is held since the engine was written; the loader
  // opens it by name.
  const std::wstring unzip_tool_path = base::JoinPath(unzip_tool_folder_.path(), kUnzipToolName);
  // Each attempt's failure replaces the one before; the last one's stands.
  StepResult failed;
  for (int attempt = 1; attempt <= kExtractAttempts; ++attempt) {
    // An earlier attempt's hold goes first, or its folder could not be
    // emptied.
    held = {};
    held = PrepareComponentFolder(folder);
    if (!held.IsValid()) {
      // What stood in the way would stand there for every further attempt.
      const int32_t error = static_cast<int32_t>(::GetLastError());
      PRODUCT_LOG("component folder not made safe, error: {}", error);
      return zephris_report::InstallOutcome{.result_code = kResultExtractFailed, .detail_code_0 = error};
    }
    try {
      // The engine is loaded elevated: only the file this run wrote, which
      // nobody could have changed since in its admin-only folder, and no
      // other put in its place.
      const arc::SevenZipLibrary library(unzip_tool_path, base::IsTheFile(unzip_tool_));
      arc::ArchiveExtractor extractor(library, arc::ArchiveFormats::SevenZipFormat);
      extractor.SetUnpackLimits(kComponentUnpackLimits);
      extractor.ExtractArchive(run_.ArchivePath(component), held.folder);
      return {};
    } catch (const arc::ArchiveException& e) {
      if (e.ErrorCode() == arc::kUnpackBoundPassed || e.ErrorCode() == arc::kUnpackPastFreeSpace) {
        // Every attempt would be refused the same way. Nothing of the archive
        // stays: the folder's own hold goes first, or it could not be
        // removed, while "Component" and the folders above stay held. An
        // archive too large for the volume's free space may be the maker's
        // own on a small disk: that is a failed extraction, as when the disk
        // fills under it; one past every archive's bound is refused as a
        // setup that may not run.
        PRODUCT_LOG("extract file refused, error code: {}, error message: {}", e.ErrorCode(), e.what());
        held.folder.Release();
        base::DeleteTree(folder);
        held = {};
        return zephris_report::InstallOutcome{
            .result_code = e.ErrorCode() == arc::kUnpackPastFreeSpace ? kResultExtractFailed : kResultSetupFailed,
            .detail_code_0 = e.ErrorCode()};
      }
      PRODUCT_LOG("extract file fail, error code: {}, error message: {}", e.ErrorCode(), e.what());
      failed = zephris_report::InstallOutcome{.result_code = kResultExtractFailed, .detail_code_0 = e.ErrorCode()};
    }
  }
  return failed;
}

StepResult ComponentInstalls::CheckComponentFiles(const data::Component& component, const std::wstring& folder) {
  if (component.type != data::ComponentType::kClient) return {};
  return WaitForFileLanded({base::JoinPath(folder, L"QuilloraneLauncher.exe"), base::JoinPath(folder, L"Uninstall.exe"),
                            base::JoinPath(folder, L"resources/icon/apk.ico")});
}

StepResult ComponentInstalls::ExecuteSetup(const data::Component& component, const std::wstring& folder,
                                           HeldComponentFolder& held) {
  const std::wstring program = base::JoinPath(folder, L"Setup.exe");
  // The archive's MD5 came from the maker (a list of the user's files counts
  // only as the maker's list holds it), so every file this run unpacked into
  // the held, admin-only folder is the maker's, whoever signed it: the C++
  // runtime, drivers, libraries of no signer at all. The archive layer makes
  // no link, stream or path outside the folder, and nobody else can write
  // there. The setup itself must still be the maker's signed program, held
  // from its check to its end so that the file checked is the one run.
  base::ScopedKernelHandle checked = base::HoldIfSignedByOurSigner(program, "component setup");
  bool refused = !checked;
  // The maker's list of the user's files may be an older one than what the
  // machine has installed since (component_version_floor.h).
  if (checked && run_.list_from_user_files()) {
    const std::string reason = CachedComponentFloorRefusal(component);
    if (!reason.empty()) {
      PRODUCT_LOG("component setup refused: {}: {}", base::WideToUtf8(program), reason);
      refused = true;
    }
  }
  if (refused) {
    checked.Close();
    // Nothing of a refused archive stays to be run by anyone later. The
    // component's own hold goes first, or its folder could not be removed;
    // the hold on "Component" and every folder above stays until the removal
    // has ended, so that no link can take a folder's place on the way there.
    held.folder.Release();
    base::DeleteTree(folder);
    held = {};
    return zephris_report::InstallOutcome{.result_code = kResultSetupFailed,
                                          .error_message = base::WideToUtf8(program)};
  }
  std::map<std::string, std::string> options{
      {"install", "1"}, {"no-create-desktop-link", "1"}, {"no-create-start-menu-link", "1"}};
  if (GlobalConfig::Instance().auto_start_market.value_or(1) == 0) options["no-create-service"] = "";
  const uint32_t code =
      base::RunAndWait(program, base::BuildOptionsCommandLine(options), true, L"", SW_SHOWNORMAL);
  if (code != 0) {
    PRODUCT_LOG("execute setup fail, code: {}", code);
    return zephris_report::InstallOutcome{.result_code = kResultSetupFailed,
                                          .detail_code_0 = static_cast<int32_t>(code)};
  }
  return {};
}

StepResult ComponentInstalls::SetPostRegistry() {
  GlobalConfig& config = GlobalConfig::Instance();
  const int32_t client_type = config.client_type.value_or(-1);
  if (client_type == -1) {
    const auto has = [this](data::ComponentType type) {
      for (const data::Component& component : run_.host().components()) {
        if (component.type == type) return true;
      }
      return false;
    };
    base::SetClientType(has(data::ComponentType::kVirtualization) && has(data::ComponentType::kAndroidSubsystem) ? 0
                                                                                                                 : 1);
  } else if (base::GetClientType() == -1) {
    base::SetClientType(client_type);
  }
  base::PathManager& paths = base::PathManager::GetInstance();
  paths.SetExperimentId(run_.exp_id().value_or(""));
  if (!base::WriteRegString(HKEY_LOCAL_MACHINE, paths.GetRegistryKey(base::ComponentKind::kProduct), L"Version",
                            base::Utf8ToWide(config.zephris_main_version.value_or("")))) {
    return zephris_report::InstallOutcome{.result_code = kResultRegistryFailed};
  }
  return {};
}

void ComponentInstalls::RegisterUninstall() {
  WriteUninstallAndProtocol(base::Utf8ToWide(GlobalConfig::Instance().zephris_main_version.value_or("")));
}

void ComponentInstalls::SetAutoStart() {
  const bool enabled = GlobalConfig::Instance().auto_start_market.value_or(1) != 0;
  base::WriteRegQword(HKEY_LOCAL_MACHINE, base::PathManager::GetInstance().GetSettingsKey(), L"ZephrisAutoStartSwitch",
                      enabled ? 1 : 0);
  SetAppStoreAutoStartSwitch(enabled);
}
