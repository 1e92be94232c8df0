// What the two stages of one fresh install share: the component list and its
// sizes, the downloader with the stop event it obeys, and the archives held
// from their check to their extraction.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/client_update_info.h"
#include "base/held_file.h"
#include "base/folder.h"
#include "base/scoped_handle.h"
#include "downloader/courier.h"
#include "downloader/stop_event.h"
#include "src/zephris_install/src/impl/install/download_rules.h"
#include "src/zephris_install/src/impl/install_impl/stage_host.h"
#include "src/zephris_install/src/impl/install_impl/step_result.h"
#include "src/zephris_install/src/tool/client_update.h"

namespace oem {
class OemTable;
}

class InstallRun {
 public:
  InstallRun(StageHost& host, const DownloadRules& rules);
  ~InstallRun();
  InstallRun(const InstallRun&) = delete;
  InstallRun& operator=(const InstallRun&) = delete;

  StageHost& host() const { return host_; }
  const DownloadRules& rules() const { return rules_; }

  // Takes the component list once per run: the web API's (or the channel's
  // cached entry) for the download stage, the cached entry for an
  // install-only run of an engine-SDK install. A cached entry counts only as
  // far as the maker's list holds it (list_provenance.h). Fails when there
  // is none, a row this machine installs has a name no folder may have, or
  // the cached list is not the maker's.
  StepResult RequestCompInfo();
  uint64_t total_size() const { return total_size_; }
  // What the finished downloads and the reused archives add up to.
  uint64_t done_size() const { return done_size_.load(); }
  void AddDone(uint64_t size) { done_size_ += size; }
  // The list came from the cached entry, which the install stage removes.
  bool from_cache() const { return from_cache_; }
  // The list came from the cache in the user's files, in either stage: taken
  // as the maker's list has it, which may be an older one than the machine's
  // installed versions allow (component_version_floor.h).
  bool list_from_user_files() const { return list_from_user_files_; }
  const std::optional<std::string>& exp_id() const { return exp_id_; }
  // Opened at its first use by a run: its key is the device id, whose first
  // computation would otherwise delay the window that builds the engine.
  oem::OemTable& oem_table();

  // Makes the folder the archives go to admin-only, found or made, with
  // every element from its drive on a real folder, and holds them until the
  // run ends: the downloader writes, and the stage deletes, only there. A
  // user could otherwise put a link at "Component" or above it before the
  // first archive lands. A "Component" others could change is taken over,
  // with the archives in it that the component list names and verifies. A
  // folder given that exists is left as it is: the archives go to
  // "Component", and those it holds that the list names and verifies are
  // copied there.
  // Called once the list is taken. False (logged, the reason in
  // GetLastError) when it cannot be made safe.
  bool HoldArchiveFolder();
  // Clears the names the component's download writes in the held archive
  // folder (the archive, the downloader's temporary file and resume index)
  // of whatever is no plain file of one name there. False (logged) when such
  // an entry stays.
  bool ClearArchiveNames(const data::Component& component);
  // The held archive folder, for the downloader that writes there.
  const base::Folder& archive_folder() const { return archive_folder_; }
  // The component's archive, a plain name (the list's names are checked when
  // the list is taken).
  static std::wstring ArchiveName(const data::Component& component);
  // Its path, for reports, and for the engine that opens it by name.
  std::wstring ArchivePath(const data::Component& component) const;
  // Removes the component's archive from the held archive folder, found in
  // the folder's handle, never by its path. False when nothing was removed.
  bool RemoveArchive(const data::Component& component);
  // Checks the component's archive against the list's MD5 and, when it
  // matches, keeps it held until it is unpacked, so that the install stage
  // need not read it a second time. The archive is the plain file of its one
  // name in the held archive folder, found in the folder's handle and held so
  // that nobody can change it, and hashed through that handle; one that
  // cannot be held so fails the check ("null" in `local` when it was not read
  // at all), and so does every archive while no archive folder is held.
  bool CheckAndHoldArchive(const data::Component& component, std::string* local);
  bool IsHeld(const data::Component& component) const { return held_archives_.contains(ArchiveName(component)); }
  void ReleaseArchive(const data::Component& component) { held_archives_.erase(ArchiveName(component)); }

  // The downloader, created by the first call (install task thread).
  courier::Courier& MakeCourier();
  // The downloader made before, for the stage's own threads: no lock, since
  // a stop or pause holds the lock while the downloader winds down the
  // threads that call here.
  courier::Courier& courier() { return *courier_; }
  courier::StopEvent& stop_event() { return stop_event_; }
  // A pause reached a transfer; the next progress report tells the peers.
  bool TakePauseNotice() { return pause_notice_.exchange(false); }
  // Callable from any thread at any time. `StopDownload` returns once a
  // running download has ended.
  void StopDownload();
  void PauseDownload();
  void ResumeDownload();
  // Stops a download that is still going and lets the downloader go.
  void EndDownloader();

 private:
  ClientUpdateAnswer LoadClientUpdateInfo();
  base::Folder HoldInComponents(const std::wstring& components, const std::wstring& folder);
  // The web API's client-update exchange, its pauses cut short by a stop.
  ClientUpdateAnswer RequestMakersList();
  // `cached` (what this machine keeps of a list from the user's files) as the
  // maker's list has it: the one kept for the channel, else the web API's
  // answer. None, logged, when it is not.
  ClientUpdateAnswer TakeFromTheMaker(const data::ClientUpdateInfo& cached);
  void CopyArchivesFrom(const std::wstring& given);

  StageHost& host_;
  const DownloadRules rules_;
  uint64_t total_size_ = 0;
  std::atomic<uint64_t> done_size_{0};
  bool from_cache_ = false;
  bool list_from_user_files_ = false;
  std::atomic<bool> pause_notice_{false};
  std::optional<std::string> exp_id_;
  std::once_flag oem_table_once_;
  std::unique_ptr<oem::OemTable> oem_table_;
  // The archive folder; declared before the downloader, which writes there.
  base::Folder archive_folder_;
  // Set by a stop and never cleared: the downloader ends any transfer it
  // starts afterwards at once, so a stop that lands while an attempt is being
  // started (before the downloader counts as busy) is not lost. Declared
  // before the downloader, which holds it.
  courier::StopEvent stop_event_;
  // Stop, pause and resume reach the downloader from other threads, so its
  // creation is guarded.
  mutable std::mutex courier_mutex_;
  std::unique_ptr<courier::Courier> courier_;
  // Archives whose MD5 matched in this run, by name, held from the check to
  // their extraction (install task thread only).
  std::map<std::wstring, base::HeldFile> held_archives_;
};
