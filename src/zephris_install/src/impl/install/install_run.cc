#include "src/zephris_install/src/impl/install/install_run.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/file_entry.h"
#include "base/file_md5.h"
#include "base/held_file.h"
#include "base/folder.h"
#include "base/oem_table.h"
#include "base/path_text.h"
#include "base/product_log.h"
#include "base/text_conversion.h"
#include "device_id/vireon_device_id.h"
#include "src/zephris_install/src/global_config/global_config.h"
#include "src/zephris_install/src/impl/install/component_archive.h"
#include "src/zephris_install/src/impl/install/component_list_text.h"
#include "src/zephris_install/src/impl/install/component_version_floor.h"
#include "src/zephris_install/src/impl/install/list_provenance.h"
#include "src/zephris_install/src/impl/install_impl/install_impl.h"
#include "src/zephris_install/src/tool/client_update.h"

InstallRun::InstallRun(StageHost& host, const DownloadRules& rules) : host_(host), rules_(rules) {
  // The event is made set; a run starts unstopped.
  stop_event_.reset();
}

InstallRun::~InstallRun() = default;

oem::OemTable& InstallRun::oem_table() {
  std::call_once(oem_table_once_,
                 [this] { oem_table_ = std::make_unique<oem::OemTable>(device_id::ProcessVireonDeviceId()); });
  return *oem_table_;
}

namespace {

// A text of the list for a line of the log: escaped, so that none reads as a
// line of its own.
std::string Quoted(const std::string& text) {
  return nlohmann::json(text.substr(0, 256)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// What FilterComponents leaves out: the kinds this machine does not need.
bool LeftOut(const GlobalConfig& config, const InstallOptions& options, const data::Component& component) {
  switch (component.type) {
    case data::ComponentType::kClient:
      return false;
    case data::ComponentType::kVirtualization:
    case data::ComponentType::kAndroidSubsystem:
      return options.engine_type != 1;
    case data::ComponentType::kParlioApplet:
      return !(config.client_type.value_or(-1) == 4 || options.engine_type == 2);
    default:
      return true;
  }
}

}  // namespace

StepResult InstallRun::RequestCompInfo() {
  if (!host_.components().empty()) return {};
  GlobalConfig& config = GlobalConfig::Instance();
  const InstallOptions& options = host_.options();
  ClientUpdateAnswer answer;
  if (host_.stage() == kStageDownloadStarted) {
    answer = LoadClientUpdateInfo();
  } else if (host_.stage() == kStatusInstallStarted && !options.sdk_product.empty()) {
    answer.info = oem_table().GetClientUpdateInfo(config.channel_id.value_or(0));
    if (answer.info) from_cache_ = list_from_user_files_ = true;
  }
  std::optional<data::ClientUpdateInfo>& info = answer.info;
  if (!info) {
    // An install-only run without a cached list has nothing to install: that
    // is a failure of its own, never a success.
    if (answer.failure.result_code != 0) return answer.failure;
    return zephris_report::InstallOutcome{.result_code = kResultUpdateRequestFailed};
  }
  const zephris_report::InstallOutcome invalid{.result_code = kResultUpdateResponseInvalid};
  // The list's version becomes the product's version in HKLM and in the
  // uninstall entry, where the product's other programs read it as one.
  if (!IsPlainVersion(info->version)) {
    PRODUCT_LOG("component list version refused: {}", Quoted(info->version));
    return invalid;
  }
  if (!options.full_install) {
    std::erase_if(info->components,
                  [&](const data::Component& component) { return LeftOut(config, options, component); });
  }
  // A name becomes a file and a folder name of this elevated process; only
  // the rows this machine installs do, and a row it needs cannot be skipped.
  for (const data::Component& component : info->components) {
    const std::string_view problem = ComponentNameProblem(component.name);
    if (problem.empty()) continue;
    PRODUCT_LOG("component name refused: {}: {}", Quoted(component.name), problem);
    return invalid;
  }
  if (list_from_user_files_) {
    answer = TakeFromTheMaker(*info);
    if (!info) return answer.failure;
    // Even the maker's list may be older than what the machine has
    // installed since; its version becomes the product's in HKLM.
    const std::optional<base::FileVersion> listed = base::ParseFileVersion(std::string_view(info->version));
    const std::optional<base::FileVersion> installed = InstalledProductVersion();
    if (!listed || (installed && *listed < *installed)) {
      PRODUCT_LOG("component list version refused: {}: {}", info->version,
                  listed ? "below the installed " + VersionText(*installed) : std::string("no version"));
      return invalid;
    }
  }
  // The experiment id goes to HKLM and with every telemetry event: one that
  // cannot is taken as none, and the install goes on.
  if (info->exp_id) {
    const std::string_view problem = ExperimentIdProblem(*info->exp_id);
    if (!problem.empty()) {
      PRODUCT_LOG("experiment id not written: {}: {}", problem, Quoted(*info->exp_id));
      info->exp_id.reset();
    }
  }
  config.zephris_main_version = info->version;
  exp_id_ = info->exp_id;
  host_.SetComponents(std::move(info->components));
  total_size_ = 0;
  for (const data::Component& component : host_.components()) total_size_ += component.size;
  return {};
}

ClientUpdateAnswer InstallRun::RequestMakersList() {
  return RequestClientUpdateInfo(
      [this](std::chrono::milliseconds pause) { return host_.SleepUnlessStopped(pause); }, rules_.attempt_pause);
}

ClientUpdateAnswer InstallRun::LoadClientUpdateInfo() {
  const GlobalConfig& config = GlobalConfig::Instance();
  const uint64_t channel = config.channel_id.value_or(0);
  ClientUpdateAnswer answer;
  const bool sdk = !host_.options().sdk_product.empty();
  if (sdk) answer.info = oem_table().GetClientUpdateInfo(channel);
  list_from_user_files_ = answer.info.has_value();
  if (!answer.info) {
    answer = RequestMakersList();
    if (answer.info && sdk) {
      // The cache lies in the user's files: what the maker sent is kept
      // beside it where only an administrator writes (list_provenance.h).
      KeepMakersList(channel, *answer.info);
      oem_table().SetClientUpdateInfo(channel, *answer.info);
    }
  }
  return answer;
}

ClientUpdateAnswer InstallRun::TakeFromTheMaker(const data::ClientUpdateInfo& cached) {
  const uint64_t channel = GlobalConfig::Instance().channel_id.value_or(0);
  const std::optional<data::ClientUpdateInfo> kept = KeptMakersList(channel);
  if (kept) {
    MakersRows taken = TakeMakersRows(cached, *kept);
    if (taken.list) return {std::move(taken.list), {}};
  }
  // No run of this machine kept the list (or a failed fresh install took it
  // away with the product's keys), or the cache no longer is what was kept:
  // the maker's answer decides.
  PRODUCT_LOG("cached component list of channel {} {}: the web API is asked", channel,
              kept ? "differs from the maker's kept list" : "has no maker's list kept");
  const ClientUpdateAnswer answer = RequestMakersList();
  if (!answer.info) return answer;
  MakersRows taken = TakeMakersRows(cached, *answer.info);
  if (!taken.list) {
    PRODUCT_LOG("{}", taken.refusal);
    return {std::nullopt, {.result_code = kResultUpdateResponseInvalid}};
  }
  return {std::move(taken.list), {}};
}

namespace {

// A full path from a drive's root whose every name is a plain one.
bool IsPlainFolderPath(const std::wstring& path) {
  const std::wstring root = base::VolumeRootOf(path);
  if (root.empty()) return false;
  size_t at = root.size();
  while (at < path.size()) {
    const size_t end = path.find_first_of(L"\\/", at);
    const std::wstring_view name(path.data() + at, (end == std::wstring::npos ? path.size() : end) - at);
    if (!name.empty() && !base::IsPlainName(name)) return false;
    if (end == std::wstring::npos) break;
    at = end + 1;
  }
  return true;
}

// The archives `listed` names, and whether a file is one of them: hashed
// through the handle given, its MD5 the one listed for its name.
base::FilesToHandOver ListedArchives(const std::vector<data::Component>& listed) {
  base::FilesToHandOver archives;
  for (const data::Component& component : listed) archives.names.push_back(base::Utf8ToWide(component.name + ".7z"));
  archives.verified = [&listed](const std::wstring& name, HANDLE file) {
    const std::string hashed = base::FileMd5Hex(file);
    return std::any_of(listed.begin(), listed.end(), [&](const data::Component& component) {
      return base::Utf8ToWide(component.name + ".7z") == name && Md5TextMatches(hashed, component.md5);
    });
  };
  return archives;
}

// `folder`, which is `top` or lies below it, as names below `top` joined by
// backslashes; empty for `top` itself.
std::wstring RelativeBelow(const std::wstring& top, const std::wstring& folder) {
  std::wstring relative;
  size_t at = top.size();
  while (at < folder.size()) {
    const size_t end = std::min(folder.find_first_of(L"\\/", at), folder.size());
    if (end > at) {
      if (!relative.empty()) relative += L'\\';
      relative.append(folder, at, end - at);
    }
    at = end + 1;
  }
  return relative;
}

}  // namespace

// The data folder's "Component", taken over whoever made it, with what an
// earlier run left in it that this run can use: an installer that made it
// plainly gave it the list the data folder hands down, which lets users
// change it and what it holds (archives and unpacked components). Found so,
// a new admin-only "Component" takes its place, and of the archives in the
// old one's archive folder (`folder`, "Component" itself or a folder below
// it that an earlier installer was given) only those this run's list names,
// with the MD5 it names, move over, into the same folder of the new one; the
// rest (unpacked folders, which are unpacked anew anyway, a half download's
// files, archives of other lists) goes with the old one. The data folder
// above it is made, when missing, with the list its parent hands down, as
// the product's other programs expect: they make and write their own folders
// there without elevation. Renaming it away while no run holds it gains a
// user nothing: nothing is registered to run from it, and every run holds it
// from the drive on while it works and takes "Component" over anew. The
// archive folder is then held from the drive on, admin-only.
base::Folder InstallRun::HoldInComponents(const std::wstring& components, const std::wstring& folder) {
  const std::wstring root = base::VolumeRootOf(components);
  const base::Folder data = base::HoldFolder(root, base::ParentPath(components));
  if (!data) return base::Folder::Refused(data.refusal());
  // What the takeover of an earlier run renamed away and could not remove
  // (a file in it was held open then) would stay for good: it goes first.
  (void)base::RemoveRenamedAsideIn(data, L"Component");
  base::FilesToHandOver archives = ListedArchives(host_.components());
  archives.folder = RelativeBelow(components, folder);
  if (!base::HoldFolderHandingOver(root, components, archives)) {
    return base::Folder::Refused(base::Refusal::kFailed);
  }
  // Found again as this process's own, with every element above it.
  base::FolderCreation how;
  how.leaf = base::FolderLeaf::kAdminOnly;
  return base::HoldFolder(root, folder, how);
}

// A folder given that exists is somebody's and is left as it is, but what it
// holds may be this run's archives: an earlier installer's download-only run
// put them there (the folder the option names was that installer's archive
// folder), or a client keeps its own there. Each archive the list names that
// the held archive folder lacks (or holds with another MD5) is copied over
// when it is the plain file of its one name there, held so that nobody can
// change it while it is hashed and copied, with the MD5 the list names. What
// does not verify stays where it is, untouched, and the run goes on as
// without it.
void InstallRun::CopyArchivesFrom(const std::wstring& given) {
  base::FolderCreation existing;
  existing.create = false;
  const base::Folder from = base::HoldFolder(base::VolumeRootOf(given), given, existing);
  if (!from) return;
  base::FilesToHandOver archives = ListedArchives(host_.components());
  archives.names.clear();
  for (const data::Component& component : host_.components()) {
    // One that verifies in the archive folder is held from here on:
    // nothing to copy.
    if (CheckAndHoldArchive(component, nullptr)) continue;
    archives.names.push_back(ArchiveName(component));
  }
  (void)base::CopyVerifiedFilesInto(from, archive_folder_, archives);
}

// The archive folder may come from the command line, which the user's own
// process writes. "Component" and what lies below it are the installer's
// (HoldInComponents); any other folder the installer makes itself,
// admin-only from its creation, in a folder that exists, or leaves alone: an
// existing one is somebody's (a folder of the user's, the system's own, one
// of the product's other programs in the data folder), and neither its
// owner, its list, its name nor its content is changed; nor does the
// installer make folders on the way to it, where the user could not. Nor is
// one made on a volume that keeps no access lists (a USB stick's FAT32 or
// exFAT): admin-only in name only, it would leave the archives the setups
// are unpacked and run from to every user. The archives then go to the data
// folder's, as if no folder had been given, and those of the list that a
// folder given holds are copied from it when they verify (CopyArchivesFrom).
bool InstallRun::HoldArchiveFolder() {
  if (archive_folder_) return true;
  GlobalConfig& config = GlobalConfig::Instance();
  const std::wstring given = config.component_dir;
  std::wstring folder = given;
  const std::wstring components = base::JoinPath(config.data_dir, L"Component");
  // Where a folder lies is judged by its names: one that only names its
  // place through "." or ".." (or is no full path) would be judged by its
  // text where it is not, and is no folder to take.
  const bool plain = IsPlainFolderPath(folder);
  bool given_elsewhere = false;
  base::Refusal refusal = base::Refusal::kFailed;
  if (plain) {
    if (base::IsAtOrBelow(components, folder)) {
      archive_folder_ = HoldInComponents(components, folder);
    } else {
      given_elsewhere = true;
      base::FolderCreation how;
      how.create = false;
      how.leaf = base::FolderLeaf::kNewAdminOnly;
      archive_folder_ = base::HoldFolder(base::VolumeRootOf(folder), folder, how);
    }
    refusal = archive_folder_.refusal();
  }
  if (!plain || (given_elsewhere &&
                 (refusal == base::Refusal::kFound || refusal == base::Refusal::kMissing ||
                  refusal == base::Refusal::kNoAccessLists))) {
    folder = components;
    PRODUCT_LOG("archive folder given {}, left as it is; archives go to {}",
                !plain                                           ? "is no plain full path"
                : refusal == base::Refusal::kFound         ? "exists and is not the installer's"
                : refusal == base::Refusal::kNoAccessLists ? "lies on a volume that keeps no access lists"
                                                                 : "lies in a folder that does not exist",
                base::WideToUtf8(folder));
    config.component_dir = folder;
    archive_folder_ = HoldInComponents(components, folder);
    // A folder on the way that does not exist holds nothing.
    if (archive_folder_ && plain && refusal != base::Refusal::kMissing) CopyArchivesFrom(given);
  }
  if (!archive_folder_) {
    PRODUCT_LOG("archive folder not made safe: {}", base::WideToUtf8(folder));
    return false;
  }
  return true;
}

// The archive folder may have been made and filled by a user before it was
// taken over: taking it over changes its list, not what it holds. A link, or
// a second name of a file the user could not write, left under a name the
// download writes would carry the download's bytes into that file. A second
// name goes as itself (its file stays as it was under its other names) and
// the download starts anew; a link stays, and the stage stops.
bool InstallRun::ClearArchiveNames(const data::Component& component) {
  if (!archive_folder_) return false;
  const std::wstring archive = base::Utf8ToWide(component.name + ".7z");
  for (const std::wstring& name : {archive, archive + L".courier", archive + L".dlindex"}) {
    const std::optional<base::PlainName> plain = base::PlainNameIn(archive_folder_, name);
    if (!plain || base::HoldFileIn(archive_folder_, *plain, false).refusal() != base::Refusal::kLink) continue;
    // In the held folder's handle: by its composed path, the removal of a
    // junction would reach into the junction's target.
    const std::wstring path = base::JoinPath(archive_folder_.path(), name);
    if (!base::FreeNameIn(archive_folder_, *plain)) {
      PRODUCT_LOG("archive folder entry not removed, error {}: {}", ::GetLastError(), base::WideToUtf8(path));
      return false;
    }
  }
  return true;
}

std::wstring InstallRun::ArchiveName(const data::Component& component) {
  return base::Utf8ToWide(component.name + ".7z");
}

std::wstring InstallRun::ArchivePath(const data::Component& component) const {
  return base::JoinPath(GlobalConfig::Instance().component_dir, ArchiveName(component));
}

bool InstallRun::RemoveArchive(const data::Component& component) {
  const std::optional<base::PlainName> name = base::PlainName::Of(base::Utf8ToWide(component.name + ".7z"));
  return archive_folder_ && name && base::FreeNameIn(archive_folder_, *name);
}

bool InstallRun::CheckAndHoldArchive(const data::Component& component, std::string* local) {
  if (local) *local = "null";
  // The archive is a name in the held folder; but a run whose folder could
  // not be held (or a stage that asks before it was) has none.
  if (!archive_folder_) {
    PRODUCT_LOG("archive not in the held archive folder: {}", base::WideToUtf8(ArchivePath(component)));
    return false;
  }
  const std::wstring name = ArchiveName(component);
  const std::wstring path = base::JoinPath(archive_folder_.path(), name);
  // A file that could change after its check would be unpacked as it is
  // then, not as it was checked: one that cannot be held unchanged (a
  // handle that may write it is open somewhere) is not taken.
  const std::optional<base::PlainName> plain = base::PlainNameIn(archive_folder_, name);
  base::HeldFile held =
      plain ? base::HoldFileIn(archive_folder_, *plain, false, base::FileHold::kUnchangedHold) : base::HeldFile();
  if (!held) {
    if (held.refusal() != base::Refusal::kMissing) {
      PRODUCT_LOG("archive not held unchanged, error {}: {}", ::GetLastError(), base::WideToUtf8(path));
    }
    return false;
  }
  // The downloader hashed the file it just delivered while writing it; held
  // now and unchanged since, the file needs no second pass.
  std::string delivered = courier_ ? courier_->deliveredMd5(base::WideToUtf8(path)) : std::string();
  // Reported in the form the file hash gives (upper-case hex).
  for (char& c : delivered) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string hashed = delivered.empty() ? base::FileMd5Hex(held.Get()) : delivered;
  if (local) *local = hashed;
  if (!Md5TextMatches(hashed, component.md5)) return false;
  held_archives_[name] = std::move(held);
  return true;
}

courier::Courier& InstallRun::MakeCourier() {
  std::lock_guard lock(courier_mutex_);
  if (!courier_) courier_ = std::make_unique<courier::Courier>();
  return *courier_;
}

void InstallRun::StopDownload() {
  stop_event_.set();
  std::shared_future<courier::Result> run;
  {
    std::lock_guard lock(courier_mutex_);
    if (!courier_) return;
    if (courier_->downloadState() != 0) courier_->stop();
    run = courier_->currentRun();
  }
  if (run.valid()) run.wait();
}

void InstallRun::PauseDownload() {
  std::lock_guard lock(courier_mutex_);
  if (courier_ && courier_->downloadState() == 1) {
    courier_->pause();
    pause_notice_ = true;
  }
}

void InstallRun::ResumeDownload() {
  std::lock_guard lock(courier_mutex_);
  if (courier_ && courier_->downloadState() == 2) courier_->resume();
}

void InstallRun::EndDownloader() {
  std::unique_ptr<courier::Courier> courier;
  {
    std::lock_guard lock(courier_mutex_);
    courier = std::move(courier_);
  }
  if (courier) courier->stop();
  courier.reset();
}
