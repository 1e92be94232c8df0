#include "vireon_sdk/src/utils/log/sdk_log.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "base/held_file.h"
#include "base/process_util.h"
#include "vireon_sdk/src/utils/guarded.h"
#include "vireon_sdk/src/utils/string_conv.h"

namespace vireon {
namespace {

constexpr size_t kMaxNameLength = 259;
constexpr int64_t kUnixEpochIn100ns = 116444736000000000LL;

std::atomic<bool> g_log_off{false};
std::atomic<bool> g_closing{false};

// The log lies beside the executable, in a folder its user chose (their
// Downloads folder, say), and the elevated installer logs too. A junction at
// any folder on the way, or a link or a second name of another file at the
// log's name or its backup's, would take the lines, the rotation's rename
// and its removal of the older backup to a file of the user's choosing.
// Every folder from the profile folder (or the drive's root) down is held,
// a real folder, while the log is open; the log is a plain file of one name
// found or made in the held folder, and written, renamed and removed through
// its handle only, never by its name again.
struct LogFile {
  base::Folder folder;
  base::HeldFile file;
  std::optional<base::PlainName> name;  // the log's name in the folder
};

LogFile OpenLog(const std::wstring& path) {
  LogFile log;
  const size_t slash = path.rfind(L'\\');
  if (slash == std::wstring::npos) return log;
  const std::wstring folder_path = path.substr(0, slash);
  base::FolderCreation existing;
  existing.create = false;
  log.folder = base::HoldFolder(base::UserFileRoot(folder_path), folder_path, existing);
  if (log.folder) log.name = base::PlainNameIn(log.folder, path.substr(slash + 1));
  if (log.name) log.file = base::HoldFileIn(log.folder, *log.name, true, base::FileHold::kAppendHold);
  return log;
}

int64_t SizeOf(const LogFile& log) {
  LARGE_INTEGER size{};
  if (!log.file || !::GetFileSizeEx(log.file.Get(), &size)) return -1;
  return size.QuadPart;
}

// The file goes when its last handle closes.
bool MarkForDeletion(HANDLE file) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof(disposition)) != FALSE;
}

// Moves the log to "<name>.bak" beside it and closes it. An older backup is
// removed first, through a handle of its own, and only when it is a plain
// file of one name: one that is a link or a second name of another file is
// left as it is, and the log itself is removed instead, so that it stays
// bounded all the same. The rename never replaces what stands at the name.
void Rotate(LogFile& log) {
  if (!log.file) return;
  const std::optional<base::PlainName> backup = base::PlainNameIn(log.folder, log.name->str() + L".bak");
  bool backup_free = false;
  if (backup) {
    const base::HeldFile older = base::HoldFileIn(log.folder, *backup, false, base::FileHold::kAppendHold);
    backup_free = older ? MarkForDeletion(older.Get()) : older.refusal() == base::Refusal::kMissing;
  }
  if (!backup_free || !base::RenameHeldFileIn(log.file.Get(), log.folder, *backup, false)) {
    MarkForDeletion(log.file.Get());
  }
  log.file = base::HeldFile();
}

// Written as the C runtime's text mode would: each "\n" as a carriage
// return and a line feed.
void WriteText(const LogFile& log, std::string_view text) {
  if (!log.file || text.empty()) return;
  std::string lines;
  lines.reserve(text.size() + text.size() / 32);
  for (const char c : text) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  // The handle only appends: every write lands at the file's end, whoever
  // else appends to it.
  size_t at = 0;
  while (at < lines.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(lines.size() - at, 1u << 20));
    DWORD written = 0;
    if (!::WriteFile(log.file.Get(), lines.data() + at, chunk, &written, nullptr) || written == 0) return;
    at += written;
  }
}

std::string Cut(std::string_view text) { return std::string(text.substr(0, kMaxNameLength)); }

// The executable's folder and "vireon_report.log".
std::wstring DefaultLogPath() {
  std::wstring path = base::ModuleFileName(nullptr);
  const size_t slash = path.rfind(L'\\');
  path.resize(slash == std::wstring::npos ? 0 : slash);
  return path + L"\\vireon_report.log";
}

}  // namespace

const char* LogLevelName(int32_t level) {
  switch (level) {
    case kLogStart:
    case kLogInfo: return "Info";
    case kLogWarn: return "Warn";
    case kLogError: return "Error";
    default: return "";
  }
}

LocalDateTime GetLocalDateTime() {
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  const int64_t since_1601 = (static_cast<int64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  const int64_t since_1970 = since_1601 - kUnixEpochIn100ns;
  const int64_t seconds = since_1970 / 10000000;
  LocalDateTime out;
  const __time64_t whole = seconds;
  std::tm local{};
  if (::_localtime64_s(&local, &whole) == 0) {
    out.year = local.tm_year + 1900;
    out.month = local.tm_mon + 1;
    out.day_of_week = local.tm_wday + 1;
    out.day = local.tm_mday;
    out.day_of_year = local.tm_yday;
    out.hour = local.tm_hour;
    out.minute = local.tm_min;
    out.second = local.tm_sec;
  }
  out.millisecond = static_cast<int32_t>(since_1970 / 10000 - seconds * 1000);
  out.epoch_ms = since_1970 / 10000;
  return out;
}

std::string FormatDateTime(const LocalDateTime& time) {
  char buffer[32] = {};
  std::snprintf(buffer, sizeof(buffer), "%04d-%02d-%02d %02d:%02d:%02d:%03d", time.year, time.month, time.day,
                time.hour, time.minute, time.second, time.millisecond);
  return buffer;
}

void SetLogOff() { g_log_off.store(true); }

bool LoggingOn() { return !g_log_off.load(std::memory_order_relaxed) && !g_closing.load(std::memory_order_relaxed); }

std::string FormatLogLine(const LogRecord& record) {
  // The build's source paths use "/", a Windows one "\": the name is what
  // follows the last of either.
  const size_t separator = record.file.find_last_of("\\/");
  const std::string file_name = separator == std::string::npos ? record.file : record.file.substr(separator + 1);
  char head[64] = {};
  std::snprintf(head, sizeof(head), " [tid=%u][%s][", static_cast<unsigned>(record.thread_id),
                LogLevelName(record.level));
  std::string line = FormatDateTime(record.time);
  line += head;
  line += file_name;
  line += ':';
  line += record.function;
  line += "@:";
  line += std::to_string(record.line);
  line += "] ";
  line += utils::WideToUtf8(record.message);
  return line;
}

Logger& Logger::Instance() {
  // Never destroyed, so threads that log while the process exits never meet
  // a torn-down logger; the exit only ends its writer.
  static Logger* const instance = [] {
    auto* logger = new Logger(DefaultLogPath());
    std::atexit([] {
      g_closing.exchange(true);
      Logger::Instance().Close();
    });
    return logger;
  }();
  return *instance;
}

Logger::Logger(std::wstring path) : path_(std::move(path)) {
  writer_ = std::thread([this] { WriterLoop(); });
  Write(kLogStart, __FILE__, "Vireon::Logger::Start", __LINE__, ::GetCurrentThreadId(), L"Start...");
}

Logger::~Logger() { Close(); }

void Logger::Close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_.exchange(true);
  }
  wake_.notify_all();
  if (writer_.joinable() && writer_.get_id() != std::this_thread::get_id()) writer_.join();
}

void Logger::Write(int32_t level, std::string_view file, std::string_view function, int32_t line, uint32_t thread_id,
                   std::wstring message) {
  auto record = std::make_unique<LogRecord>();
  record->level = level;
  record->file = Cut(file);
  record->function = Cut(function);
  record->line = line;
  record->thread_id = thread_id;
  record->message = std::move(message);
  record->time = GetLocalDateTime();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(record));
  }
  wake_.notify_one();
}

void Logger::WriterLoop() {
  LogFile log = OpenLog(path_);
  for (;;) {
    std::deque<std::unique_ptr<LogRecord>> batch;
    // Read under the lock that took the batch: every line written before the
    // close is then in this batch or an earlier one, never left in the queue.
    bool last_batch = false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      while (queue_.empty() && !closing_.load()) wake_.wait_for(lock, std::chrono::seconds(1));
      batch.swap(queue_);
      last_batch = closing_.load();
    }
    std::string text;
    for (const auto& record : batch) {
      // A line that cannot be formatted (no memory) is lost, not the writer.
      utils::Guarded(false, [&] {
        text += FormatLogLine(*record) + "\n";
        return true;
      });
    }
    WriteText(log, text);
    if (last_batch) break;
    if (SizeOf(log) > kRotateBytes) {
      Rotate(log);
      if (log.folder && log.name) log.file = base::HoldFileIn(log.folder, *log.name, true, base::FileHold::kAppendHold);
    }
  }
  WriteText(log, FormatDateTime(GetLocalDateTime()) + " End...\n");
  if (SizeOf(log) > kRotateBytes) Rotate(log);
}

LogStatement::LogStatement(int32_t level, const char* file, const char* function, int32_t line)
    : on_(LoggingOn()), level_(level), file_(file), function_(function), line_(line) {
  if (on_) message_.reserve(512);
}

LogStatement::~LogStatement() {
  if (!on_ || !LoggingOn()) return;
  // Logging must never end the caller: a statement that cannot be queued is lost.
  utils::Guarded(false, [&] {
    Logger::Instance().Write(level_, file_ != nullptr ? file_ : "", function_ != nullptr ? function_ : "", line_,
                             ::GetCurrentThreadId(), std::move(message_));
    return true;
  });
}

LogStatement& LogStatement::Append(const char* utf8, size_t length) {
  if (!on_ || utf8 == nullptr || length == 0) return *this;
  utils::Guarded(false, [&] {
    message_ += utils::Utf8ToWide(utf8, static_cast<int>(length));
    return true;
  });
  return *this;
}

LogStatement& LogStatement::operator<<(const char* utf8) {
  return utf8 == nullptr ? *this : Append(utf8, std::char_traits<char>::length(utf8));
}

LogStatement& LogStatement::operator<<(int64_t number) {
  const std::string text = std::to_string(number);  // short enough for the small-string buffer
  return Append(text.data(), text.size());
}

LogStatement& LogStatement::operator<<(uint64_t number) {
  const std::string text = std::to_string(number);
  return Append(text.data(), text.size());
}

}  // namespace vireon
