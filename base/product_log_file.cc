#include "base/product_log_file.h"

#include <windows.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/held_file.h"
#include "base/folder.h"
#include "base/path_text.h"
#include "base/reparse_tag.h"
#include "base/text_conversion.h"
#include "base/user_profile_root.h"

namespace base {
namespace {

// <temp>\Orvalis\Quillorane, made a plain folder and held while the log
// file is opened in it, every folder from the profile folder on (or, for a
// temporary folder kept on another drive or a share, from that root on, each
// judged: base/user_profile_root.h). A file in its place is removed. A link
// at any of them (a user may plant one at or in their temporary folder) is
// refused, not removed: Wine removes a link's target instead, and any change
// made through it would reach the target.
Folder HoldLogFolderIn(const std::wstring& temp) {
  const std::wstring maker = temp + L"\\Orvalis";
  Folder held_maker = HoldUserFolder(maker);
  if (!held_maker) return held_maker;
  const std::wstring folder = maker + L"\\Quillorane";
  const std::optional<EntryKind> found = KindAt(folder);
  if (found && found->IsPlainFile()) ::DeleteFileW(folder.c_str());
  return HoldUserFolder(folder);
}

// The log's folder, and what the log says first about how it was found:
// nothing is logged while the log is being opened.
struct LogFolder {
  Folder folder;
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

// The log's file, held as a plain file of one name while it is open: its
// folder is the user's.
class LogFileSink : public LogSink {
 public:
  LogFileSink(HeldFile hold, std::FILE* file) : hold_(std::move(hold)), file_(file) {}

  void Write(std::string_view line) noexcept override {
    std::fwrite(line.data(), 1, line.size(), file_.get());
    std::fputc('\n', file_.get());
    std::fflush(file_.get());
  }

 private:
  struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
  };

  // Declared first, so the file is closed before its name is let go.
  HeldFile hold_;
  std::unique_ptr<std::FILE, FileCloser> file_;
};

// The log's file as its sink: the path is empty where no folder could be
// had, the sink missing where the file could not be opened.
OpenedLogSink OpenProductLogFile(std::string_view name, std::ios_base::openmode mode) {
  LogFolder prepared = PrepareLogFolder();
  OpenedLogSink opened;
  opened.notes = std::move(prepared.notes);
  const Folder& folder = prepared.folder;
  if (!folder) return opened;
  const std::wstring file_name = Utf8ToWide(name) + L".log";
  opened.path = JoinPath(folder.path(), file_name);
  // The folder is the user's temporary folder: a second name of another
  // file, or a link, left under the log's name would take the log's lines
  // (and a truncating mode's emptying) into that file. Only a plain file of
  // one name is opened, and held so that its name stays while it is open.
  const std::optional<PlainName> plain = PlainNameIn(folder, file_name);
  HeldFile hold = plain ? HoldFileIn(folder, *plain, true) : HeldFile();
  // _wfopen: other processes may read and write the file meanwhile.
  const wchar_t* file_mode = FileModeOf(mode);
  if (!hold || file_mode == nullptr) return opened;
  std::FILE* file = ::_wfopen(opened.path.c_str(), file_mode);
  if (file == nullptr) return opened;
  if (mode & std::ios_base::ate) std::fseek(file, 0, SEEK_END);
  opened.sink = std::make_unique<LogFileSink>(std::move(hold), file);
  return opened;
}

}  // namespace

LogStartResult StartProductLog(std::string_view name, std::ios_base::openmode mode) {
  return ProductLogger::GetInstance().Start([&] { return OpenProductLogFile(name, mode); });
}

LogStartResult StartProductLog(std::string_view name, std::ios_base::openmode mode,
                               const ProductLogger::WriterStarter& start_writer) {
  return ProductLogger::GetInstance().Start([&] { return OpenProductLogFile(name, mode); }, start_writer);
}

}  // namespace base
