#include "base/product_log.h"

#include <windows.h>

#include <ctime>
#include <optional>
#include <system_error>
#include <vector>

#include "base/held_folder.h"
#include "base/path_text.h"
#include "base/reparse_tag.h"
#include "base/text_conversion.h"
#include "base/user_profile_root.h"

namespace base {
namespace {

constexpr std::string_view kRule =
    "=================================================================";

std::uint32_t CachedProcessId() {
  static const std::uint32_t pid = ::GetCurrentProcessId();
  return pid;
}

// Marks the threads that are inside the logger, where they may hold its
// lock. A Win32 slot rather than thread_local: asking it allocates nothing,
// so an exception handler can ask while the heap is in any state.
DWORD InsideSlot() {
  static const DWORD slot = ::TlsAlloc();
  return slot;
}

class InsideMark {
 public:
  // Logging leaves the caller's GetLastError as it was.
  InsideMark() noexcept : last_error_(::GetLastError()), previous_(::TlsGetValue(InsideSlot())) {
    ::TlsSetValue(InsideSlot(), this);
    ::SetLastError(last_error_);
  }
  ~InsideMark() {
    ::TlsSetValue(InsideSlot(), previous_);
    ::SetLastError(last_error_);
  }
  InsideMark(const InsideMark&) = delete;
  InsideMark& operator=(const InsideMark&) = delete;

 private:
  DWORD last_error_;
  void* previous_;
};

// <temp>\Orvalis\Quillorane, made a plain folder and held while the log
// file is opened in it, every folder from the profile folder on (or, for a
// temporary folder kept on another drive or a share, from that root on, each
// judged: base/user_profile_root.h). A file in its place is removed. A link
// at any of them (a user may plant one at or in their temporary folder) is
// refused, not removed: Wine removes a link's target instead, and any change
// made through it would reach the target.
HeldFolder HoldLogFolderIn(const std::wstring& temp) {
  const std::wstring maker = temp + L"\\Orvalis";
  HeldFolder held_maker = HoldUserFolder(maker);
  if (!held_maker) return held_maker;
  const std::wstring folder = maker + L"\\Quillorane";
  const std::optional<EntryKind> found = KindAt(folder);
  if (found && found->IsPlainFile()) ::DeleteFileW(folder.c_str());
  return HoldUserFolder(folder);
}

// The log's folder, and what the log says first about how it was found:
// nothing is logged while the log is being opened.
struct LogFolder {
  HeldFolder folder;
  std::vector<std::string> notes;
};

// The log's folder in the user's temporary folder (UserTempRoot), else in
// the profile's own default one: a temporary folder another drive or a
// share keeps where others could reach into, one with a link in the log's
// way, or none named at all leaves the log no file only where the profile's
// own folder cannot be had either.
LogFolder PrepareLogFolder() {
  LogFolder log;
  const TakenUserFolder temp = TakeUserTempFolder();
  if (!temp.refused.empty()) {
    log.notes.push_back(fmt::format("temporary folder not taken, {}: {}; {} instead", RefusalText(temp.why),
                                    WideToUtf8(temp.refused), WideToUtf8(temp.folder)));
  }
  if (temp.folder.empty()) {
    log.notes.emplace_back("no temporary folder named");
  } else {
    log.folder = HoldLogFolderIn(temp.folder);
    if (log.folder) return log;
    log.notes.push_back(fmt::format("log folder refused below {}: {}", WideToUtf8(temp.folder),
                                    RefusalText(log.folder.refusal())));
  }
  const std::wstring profile = TokenProfileFolder();
  if (profile.empty()) return log;
  const std::wstring profiles_own = profile + L"\\AppData\\Local\\Temp";
  if (IsAtOrBelow(profiles_own, temp.folder) && IsAtOrBelow(temp.folder, profiles_own)) return log;
  log.folder = HoldLogFolderIn(profiles_own);
  if (log.folder) {
    log.notes.push_back(fmt::format("log kept below {} instead", WideToUtf8(profiles_own)));
  }
  return log;
}

// The file mode an fstream opens with for `mode` and out (binary always), or
// null for a combination it refuses; `ate` is a seek after the open.
const wchar_t* FileModeOf(std::ios_base::openmode mode) {
  using std::ios_base;
  static constexpr struct {
    ios_base::openmode mode;
    const wchar_t* file_mode;
  } kModes[] = {
      {ios_base::openmode(), L"wb"},
      {ios_base::trunc, L"wb"},
      {ios_base::app, L"ab"},
      {ios_base::in, L"r+b"},
      {ios_base::in | ios_base::trunc, L"w+b"},
      {ios_base::in | ios_base::app, L"a+b"},
  };
  mode &= ios_base::in | ios_base::trunc | ios_base::app;
  for (const auto& entry : kModes) {
    if (entry.mode == mode) return entry.file_mode;
  }
  return nullptr;
}

}  // namespace

std::string FormatLogTimestamp() {
  return FormatLogTimestamp(std::chrono::system_clock::now());
}

std::string FormatLogTimestamp(std::chrono::system_clock::time_point when) {
  const auto since_epoch = when.time_since_epoch();
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch - seconds).count();
  const std::time_t whole = static_cast<std::time_t>(seconds.count());
  std::tm local = {};
  localtime_s(&local, &whole);
  char clock[32] = {};
  std::strftime(clock, sizeof(clock), "%m-%d %H:%M:%S", &local);
  return fmt::format("[{}.{:03}] ", clock, millis);
}

std::uint32_t CurrentThreadId() { return ::GetCurrentThreadId(); }

ProductLogger& ProductLogger::GetInstance() {
  static ProductLogger* const instance = new ProductLogger();
  return *instance;
}

bool ProductLogger::InsideOnThisThread() noexcept {
  const DWORD last_error = ::GetLastError();
  const DWORD slot = InsideSlot();
  const bool inside = slot != TLS_OUT_OF_INDEXES && ::TlsGetValue(slot) != nullptr;
  ::SetLastError(last_error);
  return inside;
}

LogStartResult ProductLogger::Start(std::string_view name, std::ios_base::openmode mode) {
  return Start(name, mode, [](std::function<void()> writer) { return std::thread(std::move(writer)); });
}

LogStartResult ProductLogger::Start(std::string_view name, std::ios_base::openmode mode,
                                    const WriterStarter& start_writer) {
  const InsideMark inside;
  std::lock_guard lifecycle(lifecycle_);
  if (writer_.joinable()) return LogStartResult::kAlreadyStarted;

  const LogFolder prepared = PrepareLogFolder();
  const HeldFolder& folder = prepared.folder;
  {
    std::lock_guard lock(mutex_);
    path_.clear();
    if (folder) {
      path_ = JoinPath(folder.path(), Utf8ToWide(name) + L".log");
      // The folder is the user's temporary folder: a second name of another
      // file, or a link, left under the log's name would take the log's lines
      // (and a truncating mode's emptying) into that file. Only a plain file of
      // one name is opened, and held so that its name stays while it is open.
      file_hold_ = HoldFileIn(folder, Utf8ToWide(name) + L".log", true);
      // _wfopen: other processes may read and write the file meanwhile.
      const wchar_t* file_mode = FileModeOf(mode);
      if (file_hold_ && file_mode != nullptr) {
        file_.reset(::_wfopen(path_.c_str(), file_mode));
        if (file_ && (mode & std::ios_base::ate)) std::fseek(file_.get(), 0, SEEK_END);
      }
    }
    // Queued with the switch, so no record of another thread comes first.
    queue_.push_back(fmt::format("\n\n{}\n{} log start", kRule, FormatLogTimestamp()));
    enabled_.store(true, std::memory_order_release);
  }
  try {
    writer_ = start_writer([this] { WriterLoop(); });
    for (const std::string& note : prepared.notes) PRODUCT_LOG("{}", note);
    return LogStartResult::kStarted;
  } catch (const std::system_error&) {
    // Without a writer nothing would ever leave the queue: stay off instead.
    std::lock_guard lock(mutex_);
    enabled_.store(false, std::memory_order_release);
    queue_.clear();
    file_.reset();
    file_hold_ = HeldFile();
    return LogStartResult::kNoWriterThread;
  }
}

void ProductLogger::Stop() {
  const InsideMark inside;
  std::lock_guard lifecycle(lifecycle_);
  {
    // The end banner and the switch go together, so no record follows the
    // banner. Cleared under the lock: the writer tests the flag under it
    // before it sleeps, so it cannot miss this change and leave join()
    // waiting forever.
    std::lock_guard lock(mutex_);
    if (file_ && enabled_.load(std::memory_order_relaxed)) {
      queue_.push_back(fmt::format("{} log end\n{}", FormatLogTimestamp(), kRule));
    }
    enabled_.store(false, std::memory_order_release);
  }
  wake_.notify_all();
  if (writer_.joinable()) writer_.join();
  std::lock_guard lock(mutex_);
  queue_.clear();
  file_.reset();
  file_hold_ = HeldFile();
}

bool ProductLogger::Flush(std::chrono::milliseconds limit) noexcept {
  const InsideMark inside;
  std::unique_lock lock(mutex_);
  return drained_.wait_for(lock, limit, [this] { return queue_.empty(); });
}

void ProductLogger::Push(std::string_view line) noexcept {
  const InsideMark inside;
  if (!enabled_.load(std::memory_order_acquire)) return;
  std::lock_guard lock(mutex_);
  if (!enabled_.load(std::memory_order_relaxed)) return;
  queue_.emplace_back(line);
  wake_.notify_one();
}

std::wstring ProductLogger::path() const {
  const InsideMark inside;
  std::lock_guard lock(mutex_);
  return path_;
}

void ProductLogger::Enqueue(const std::source_location& where, std::uint32_t thread_id,
                            std::string message) noexcept {
  const InsideMark inside;
  const std::uint32_t pid = CachedProcessId();
  const std::string_view function = BareFunctionName(where.function_name());
  std::lock_guard lock(mutex_);
  // A record that raced with Stop is dropped rather than left in the queue.
  if (!enabled_.load(std::memory_order_relaxed)) return;
  // The time stamp is taken under the lock, so the file is in time order.
  queue_.push_back(
      fmt::format("{}[{}.{}][{}]: {}", FormatLogTimestamp(), thread_id, pid, function, message));
  wake_.notify_one();
}

void ProductLogger::WriterLoop() {
  const InsideMark inside;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] {
      return !queue_.empty() || !enabled_.load(std::memory_order_relaxed);
    });
    while (!queue_.empty()) {
      const std::string& line = queue_.front();
      if (file_) {
        std::fwrite(line.data(), 1, line.size(), file_.get());
        std::fputc('\n', file_.get());
        std::fflush(file_.get());
      }
      queue_.pop_front();
    }
    drained_.notify_all();
    if (!enabled_.load(std::memory_order_relaxed)) return;
  }
}

}  // namespace base
