#include "src/zephris_install/src/impl/install/component_download.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "base/held_file.h"
#include "base/path_text.h"
#include "base/product_log.h"
#include "base/text_conversion.h"
#include "net/web_request.h"
#include "src/zephris_install/src/impl/install/component_archive.h"
#include "src/zephris_install/src/impl/install/install_run.h"
#include "src/zephris_install/src/impl/install_impl/install_impl.h"

namespace {

constexpr int kAttempts = 15;
constexpr int kStallReadingsPerBonus = 5;
constexpr int kResumesBeforeRestart = 3;
constexpr int64_t kProgressInterval = 5000000;  // 0.5 s in 100 ns ticks

// The speed watch's counters live as long as the process: a restart resets
// them, nothing else. Only the downloader's speed thread touches them.
int64_t g_last_speed = 0;
int g_stall_count = 0;
int g_resume_count = 0;

// The time of the last progress report; the first report only sets it.
std::atomic<int64_t> g_last_progress_ticks{0};

// A share in percent of a whole; 0 when the whole is not known (0 or less),
// and never outside 0..100.
double Percent(double part, double whole) {
  if (!(whole > 0) || !std::isfinite(part)) return 0;
  return std::clamp(part * 100 / whole, 0.0, 100.0);
}

// The most bytes a server may send for the archive (downloader and fallback
// alike): the size the maker's list gives. A row without a size (0), and any
// row of a list from the user's own files, whose size is the user's word, is
// held to the product's own cap too: never the server's word alone.
uint64_t ArchiveCap(const data::Component& component, bool list_from_user_files, uint64_t product_cap) {
  uint64_t cap = component.size;
  if (cap == 0 || (list_from_user_files && cap > product_cap)) cap = product_cap;
  return std::min<uint64_t>(cap, INT64_MAX);
}

}  // namespace

StepResult ComponentDownloader::DoDownload(const data::Component& component) {
  StageHost& host = run_.host();
  const base::Folder& folder = run_.archive_folder();
  const std::wstring name = InstallRun::ArchiveName(component);
  // Both downloaders open the target by name: its path in the held folder.
  const std::wstring path = base::JoinPath(folder.path(), name);
  // The stage holds the folder before any download; without it the name
  // would stand for a file of the current folder.
  if (!folder) {
    PRODUCT_LOG("archive not downloaded, no archive folder held: {}", component.name);
    return zephris_report::InstallOutcome{.result_code = kResultDownloadFailed};
  }
  const zephris_report::InstallOutcome stopped{.result_code = kResultStoppedDuringDownload};
  if (host.run_state() == kRunPaused) host.WaitWhilePaused();
  if (host.run_state() == kRunStopped) return stopped;
  const courier::Result result = DownloadWithRetry(component);
  if (result == courier::CANCELED) return stopped;
  if (result != courier::SUCCESSED) {
    PRODUCT_LOG("curl download error, code: {}", static_cast<int32_t>(result));
    // The fallback is one more attempt: a stop that came meanwhile ends the
    // download here, before a transfer that no stop can reach.
    if (host.run_state() == kRunStopped) {
      return zephris_report::InstallOutcome{.result_code = kResultStoppedDuringDownload,
                                            .detail_code_0 = static_cast<int32_t>(result)};
    }
    if (const std::optional<base::PlainName> plain = base::PlainName::Of(name)) (void)base::RemoveFileIn(folder, *plain);
    const auto progress = [this, &component](double percent) {
      OnDownloadProgress(percent, component.size, component.type);
    };
    // A content network may send the download on to a plain-HTTP mirror, as
    // the downloader's own road follows it: the archive counts only by the
    // list's MD5, checked before it is unpacked.
    const net::HttpResult fallback = net::WinHttpDownload(
        component.url, path, ArchiveCap(component, run_.list_from_user_files(), run_.rules().unlisted_archive_cap),
        progress, std::nullopt, net::PlainHttpRedirect::kFollowed);
    if (net::RequestFailed(fallback)) {
      PRODUCT_LOG("winhttp download error, httpcode {}, errorcode {}", fallback.http_code, fallback.error_code);
      return zephris_report::InstallOutcome{.result_code = kResultDownloadFailed,
                                            .detail_code_0 = static_cast<int32_t>(result),
                                            .detail_code_1 = fallback.error_code,
                                            .detail_code_2 = fallback.http_code};
    }
  }
  return WaitForFileLanded({path});
}

courier::Result ComponentDownloader::DownloadWithRetry(const data::Component& component) {
  StageHost& host = run_.host();
  courier::Courier& courier = run_.courier();
  std::atomic<bool> restart{false};
  std::atomic<double> stall_bonus{0};
  courier::Result result = courier::UNKNOWN_ERROR;
  const base::Folder& folder = run_.archive_folder();
  const std::string name = base::WideToUtf8(InstallRun::ArchiveName(component));
  const uint64_t cap = ArchiveCap(component, run_.list_from_user_files(), run_.rules().unlisted_archive_cap);
  if (cap != component.size) {
    PRODUCT_LOG("archive {} held to {} bytes (listed: {})", component.name, cap, component.size);
  }
  courier.options().max_file_size = static_cast<int64_t>(cap);
  for (int attempt = 1;; ++attempt) {
    // Each attempt first obeys the run state: a pause that came between
    // attempts holds the next one, and a stop, whenever it came, starts none.
    if (host.run_state() == kRunPaused) host.WaitWhilePaused();
    if (host.run_state() == kRunStopped) {
      PRODUCT_LOG("download stopped before attempt {}", attempt);
      return courier::CANCELED;
    }
    std::atomic<courier::Result> outcome{courier::UNKNOWN_ERROR};
    std::shared_future<courier::Result> run = courier.start(
        component.url, folder, name, [&outcome](courier::Result r) { outcome = r; },
        [this, &component, &stall_bonus](int64_t total, int64_t downloaded) {
          OnSliceProgress(total, downloaded, component, stall_bonus);
        },
        [this, &restart, &stall_bonus](int64_t speed) {
          if (SpeedBasedRetryStrategy(speed, stall_bonus)) restart = true;
        });
    run.wait();
    result = outcome.load();
    PRODUCT_LOG("download {} times, result {}", attempt, static_cast<int32_t>(result));
    if (result == courier::SUCCESSED) return result;
    if (result == courier::CANCELED && !restart) return result;
    restart = false;
    courier.stop();
    // A stop during the pause ends the series like a stop during a transfer.
    if (!host.SleepUnlessStopped(run_.rules().attempt_pause)) return courier::CANCELED;
    if (attempt == kAttempts) return result;
  }
}

bool ComponentDownloader::SpeedBasedRetryStrategy(int64_t speed, std::atomic<double>& stall_bonus) {
  courier::Courier& courier = run_.courier();
  if (speed != 0 || g_last_speed != 0) {
    g_stall_count = 0;
  } else {
    ++g_stall_count;
    if (g_stall_count % kStallReadingsPerBonus == 0) {
      double bonus = stall_bonus.load();
      while (!stall_bonus.compare_exchange_weak(bonus, bonus + 1.0)) {
      }
    }
    if (g_stall_count >= run_.rules().stall_readings_per_shake) {
      ++g_resume_count;
      if (g_resume_count > kResumesBeforeRestart) {
        PRODUCT_LOG("restart courier");
        courier.stop();
        g_resume_count = 0;
        g_stall_count = 0;
        g_last_speed = speed;
        return true;
      }
      PRODUCT_LOG("resume courier {} times", g_resume_count);
      courier.pause();
      // Pause and resume are one shake of the transfer; a stop meanwhile
      // must not be undone by the resume.
      if (run_.host().SleepUnlessStopped(std::chrono::milliseconds(1000))) courier.resume();
      g_stall_count = 0;
    }
  }
  g_last_speed = speed;
  return false;
}

void ComponentDownloader::OnSliceProgress(int64_t total, int64_t downloaded, const data::Component& component,
                              const std::atomic<double>& stall_bonus) {
  const int32_t state = run_.courier().downloadState();
  if (state == 1) {
    const double real = Percent(static_cast<double>(downloaded), static_cast<double>(total));
    double shown = stall_bonus.load() + real;
    if (shown > 98) shown = real;
    OnDownloadProgress(shown, component.size, component.type);
  } else if (state == 2 && run_.TakePauseNotice()) {
    run_.host().SendNotice("paused");
  }
}

void ComponentDownloader::OnDownloadProgress(double component_percent, uint64_t size, data::ComponentType type) {
  StageHost& host = run_.host();
  host.SetStage(kStatusDownloading);
  const int64_t now = NowTicks();
  const int64_t last = g_last_progress_ticks.load();
  if (last == 0 || now - last < kProgressInterval) {
    if (last == 0) g_last_progress_ticks = now;
    return;
  }
  g_last_progress_ticks = now;
  const double done = std::clamp(component_percent, 0.0, 100.0) / 100 * static_cast<double>(size) +
                      static_cast<double>(run_.done_size());
  const double percent = Percent(done, static_cast<double>(run_.total_size()));
  const std::string total = std::to_string(run_.total_size());
  host.SendNotice("active", static_cast<float>(percent / 100), std::to_string(static_cast<uint64_t>(done)), total);
  InstallStatus status;
  status.code = kStatusDownloading;
  status.component_type = static_cast<int32_t>(type);
  status.percent = percent;
  host.DeliverStatus(status);
}
