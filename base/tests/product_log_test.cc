#include "base/product_log.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/delete_tree.h"
#include "base/product_log_file.h"
#include "base/scoped_handle.h"
#include "base/tests/access_lists.h"
#include "base/tests/planted_drive.h"
#include "base/tests/reparse_points.h"
#include "base/user_profile_root.h"
#include "base/text_conversion.h"

namespace base {
namespace {

namespace fs = std::filesystem;
using namespace std::literals;

const std::string kRule(65, '=');
const std::string kStamp = R"(\[\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] )";

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// Every case points TMP and TEMP at a folder of its own before Start, so
// cases never share a log file and may run in parallel.
class ProductLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_tmp_ = ReadVariable(L"TMP");
    saved_temp_ = ReadVariable(L"TEMP");
    wchar_t temp[MAX_PATH + 1] = {};
    ASSERT_NE(::GetTempPathW(MAX_PATH + 1, temp), 0u);
    root_ = fs::path(temp) /
            (L"ql-product-log-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
             Utf8ToWide(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(root_);
    ASSERT_TRUE(::SetEnvironmentVariableW(L"TMP", root_.c_str()));
    ASSERT_TRUE(::SetEnvironmentVariableW(L"TEMP", root_.c_str()));
  }
  void TearDown() override {
    ProductLogger::GetInstance().Stop();
    ::SetEnvironmentVariableW(L"TMP", saved_tmp_ ? saved_tmp_->c_str() : nullptr);
    ::SetEnvironmentVariableW(L"TEMP", saved_temp_ ? saved_temp_->c_str() : nullptr);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  static std::optional<std::wstring> ReadVariable(const wchar_t* name) {
    wchar_t value[32768];
    const DWORD length = ::GetEnvironmentVariableW(name, value, 32768);
    if (length == 0 || length >= 32768) return std::nullopt;
    return std::wstring(value, length);
  }
  fs::path Folder() const { return root_ / L"Orvalis" / L"Quillorane"; }
  // Where the log goes when the temporary folder named cannot have it.
  static fs::path ProfilesOwnLogPath() {
    return fs::path(TokenProfileFolder()) / L"AppData" / L"Local" / L"Temp" / L"Orvalis" / L"Quillorane" /
           L"foundation_test.log";
  }
  static std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path LogPath() const { return Folder() / L"foundation_test.log"; }
  static void Start() { StartProductLog("foundation_test", std::ios::app); }
  std::string ReadLog() const {
    std::ifstream in(LogPath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string RecordPattern(std::string_view function, std::string_view message) const {
    return kStamp + R"(\[)" + std::to_string(::GetCurrentThreadId()) + R"(\.)" +
           std::to_string(::GetCurrentProcessId()) + R"(\]\[)" + std::string(function) + R"(\]: )" +
           std::string(message);
  }

  fs::path root_;
  std::optional<std::wstring> saved_tmp_;
  std::optional<std::wstring> saved_temp_;
};

struct Service {
  void Initialize(int step) { PRODUCT_LOG("step {} of {}", step, "init"); }
};

void LogTheArgumentListsInUse() {
  PRODUCT_LOG("no placeholders");
  PRODUCT_LOG("text {}", std::string("value"));
  PRODUCT_LOG("u64 {}", std::uint64_t{18446744073709551615u});
  PRODUCT_LOG("{} and {}", "c-string", std::string("text"));
  PRODUCT_LOG("{} {}", std::uint64_t{1}, std::uint64_t{2});
  PRODUCT_LOG("{} {}", std::int32_t{-1}, std::int32_t{2147483647});
  PRODUCT_LOG("braces {{}} stay {}", "single");
  PRODUCT_LOG("utf-8 {}", "\xE5\xAE\x89\xE8\xA3\x85");
}

TEST_F(ProductLogTest, OneRunIsOneBlockBetweenBanners) {
  PRODUCT_LOG("before start");
  Start();
  EXPECT_EQ(ProductLogger::GetInstance().path(), LogPath());
  LogTheArgumentListsInUse();
  Service().Initialize(3);
  [] { PRODUCT_LOG("inside a lambda"); }();
  ProductLogger::GetInstance().Stop();
  PRODUCT_LOG("after stop");
  ProductLogger::GetInstance().Stop();  // no second end banner

  const std::string log = ReadLog();
  EXPECT_EQ(log.find('\r'), std::string::npos);
  ASSERT_TRUE(log.starts_with("\n\n" + kRule + "\n")) << log;
  ASSERT_TRUE(log.ends_with("\n" + kRule + "\n")) << log;

  const std::vector<std::string> lines = SplitLines(log);
  const std::vector<std::string> expected = {
      "",
      "",
      kRule,
      kStamp + " log start",
      RecordPattern("LogTheArgumentListsInUse", "no placeholders"),
      RecordPattern("LogTheArgumentListsInUse", "text value"),
      RecordPattern("LogTheArgumentListsInUse", "u64 18446744073709551615"),
      RecordPattern("LogTheArgumentListsInUse", "c-string and text"),
      RecordPattern("LogTheArgumentListsInUse", "1 2"),
      RecordPattern("LogTheArgumentListsInUse", "-1 2147483647"),
      RecordPattern("LogTheArgumentListsInUse", R"(braces \{\} stay single)"),
      RecordPattern("LogTheArgumentListsInUse", "utf-8 \xE5\xAE\x89\xE8\xA3\x85"),
      RecordPattern("Initialize", "step 3 of init"),
      RecordPattern("operator \\(\\)", "inside a lambda"),
      kStamp + " log end",
      kRule,
  };
  ASSERT_EQ(lines.size(), expected.size()) << log;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(expected[i])))
        << "line " << i << ": " << lines[i] << "\nexpected: " << expected[i];
  }
}

TEST_F(ProductLogTest, TwoRunsAppendTwoBlocks) {
  for (const char* run : {"first", "second"}) {
    Start();
    PRODUCT_LOG("run {}", run);
    ProductLogger::GetInstance().Stop();
  }
  const std::string block = "\n\n" + kRule + "\n" + kStamp + " log start\n" +
                            RecordPattern("TestBody", "run (first|second)") + "\n" + kStamp +
                            " log end\n" + kRule + "\n";
  const std::string log = ReadLog();
  EXPECT_TRUE(std::regex_match(log, std::regex(block + block))) << log;
  EXPECT_LT(log.find("run first"), log.find("run second"));
}

TEST_F(ProductLogTest, ThreadsWriteWholeLinesInTimeOrder) {
  constexpr int kThreads = 8;
  constexpr int kRecords = 250;
  Start();
  std::vector<std::string> ids(kThreads);
  {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([t, &ids] {
        ids[t] = std::to_string(::GetCurrentThreadId());
        for (int i = 0; i < kRecords; ++i) PRODUCT_LOG("thread {} record {:04} {}", t, i, std::string(40, 'x'));
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  ProductLogger::GetInstance().Stop();

  const std::vector<std::string> lines = SplitLines(ReadLog());
  ASSERT_EQ(lines.size(), 4u + kThreads * kRecords + 2u);
  const std::regex record(R"((\[\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\]) \[(\d+)\.)" +
                          std::to_string(::GetCurrentProcessId()) +
                          R"(\]\[operator \(\)\]: thread (\d) record (\d{4}) x{40})");
  std::vector<int> next(kThreads, 0);
  std::string last_stamp;
  for (std::size_t i = 4; i < 4 + kThreads * kRecords; ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, record)) << lines[i];
    ASSERT_GE(m[1].str(), last_stamp) << lines[i];
    last_stamp = m[1];
    const int t = std::stoi(m[3]);
    ASSERT_EQ(m[2].str(), ids[t]) << lines[i];
    ASSERT_EQ(std::stoi(m[4]), next[t]++) << lines[i];
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kRecords) << t;
}

// Each open mode a caller may pass, over a log an earlier run left.
TEST_F(ProductLogTest, OpenModesTable) {
  const std::string earlier(5000, 'o');
  const std::string block_start = "\n\n" + kRule + "\n";
  const struct {
    const char* name;
    std::ios_base::openmode mode;
    bool earlier_kept_first;  // the earlier text, then this run's block
    bool written;             // false: no file opened, the earlier text untouched
  } cases[] = {
      {"app", std::ios::app, true, true},
      {"out app", std::ios::out | std::ios::app, true, true},
      {"trunc", std::ios::trunc, false, true},
      {"out", std::ios::out, false, true},
      {"out trunc", std::ios::out | std::ios::trunc, false, true},
      {"in out ate", std::ios::in | std::ios::out | std::ios::ate, true, true},
      {"in out app", std::ios::in | std::ios::out | std::ios::app, true, true},
      {"in out trunc", std::ios::in | std::ios::out | std::ios::trunc, false, true},
      {"trunc app", std::ios::trunc | std::ios::app, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(Folder());
    std::ofstream(LogPath(), std::ios::binary | std::ios::trunc) << earlier;
    StartProductLog("foundation_test", c.mode);
    PRODUCT_LOG("mode {}", c.name);
    ProductLogger::GetInstance().Stop();
    const std::string log = ReadLog();
    if (!c.written) {
      EXPECT_EQ(log, earlier);
      continue;
    }
    const std::string block = c.earlier_kept_first ? log.substr(std::min(log.size(), earlier.size())) : log;
    if (c.earlier_kept_first) {
      EXPECT_EQ(log.substr(0, earlier.size()), earlier);
    }
    EXPECT_TRUE(block.starts_with(block_start)) << log.substr(0, 200);
    EXPECT_TRUE(block.ends_with("\n" + kRule + "\n")) << block;
    EXPECT_EQ(SplitLines(block).size(), 7u) << block;
    EXPECT_NE(block.find(std::string("]: mode ") + c.name + "\n"), std::string::npos) << block;
  }

  // Read and write without a truncation writes over the earlier text from
  // its start and leaves what lies beyond the new block.
  std::ofstream(LogPath(), std::ios::binary | std::ios::trunc) << earlier;
  StartProductLog("foundation_test", std::ios::in | std::ios::out);
  PRODUCT_LOG("over the start");
  ProductLogger::GetInstance().Stop();
  const std::string log = ReadLog();
  ASSERT_EQ(log.size(), earlier.size());
  EXPECT_TRUE(log.starts_with(block_start)) << log.substr(0, 200);
  const size_t end = log.find("\n" + kRule + "\n", block_start.size());
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(log.substr(end + kRule.size() + 2), earlier.substr(end + kRule.size() + 2));
}

// A record longer than any buffer on the way, and text in every UTF-8 length,
// reach the file byte for byte.
TEST_F(ProductLogTest, LongAndNonAsciiRecordsArriveWhole) {
  std::string text;
  const char* pieces[] = {"a", "\xC3\xA9", "\xE5\xAE\x89", "\xF0\x9F\x98\x80", "\r", "\t"};
  for (int i = 0; text.size() < 3 * 1024 * 1024; ++i) text += pieces[i % 6];
  Start();
  PRODUCT_LOG("long {} end", text);
  PRODUCT_LOG("after");
  ProductLogger::GetInstance().Stop();
  const std::string log = ReadLog();
  const size_t at = log.find("]: long ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(log.substr(at + 8, text.size() + 5), text + " end\n");
  EXPECT_NE(log.find("]: after\n", at), std::string::npos);
}

TEST_F(ProductLogTest, FileInPlaceOfTheFolderIsReplaced) {
  fs::create_directories(Folder().parent_path());
  std::ofstream(Folder()) << "not a folder";
  ASSERT_TRUE(fs::is_regular_file(Folder()));

  Start();
  PRODUCT_LOG("written");
  ProductLogger::GetInstance().Stop();
  EXPECT_TRUE(fs::is_directory(Folder()));
  EXPECT_NE(ReadLog().find("]: written\n"), std::string::npos);
}

// A link a user planted at the maker's or the product's folder is neither
// written through nor changed: the folder it leads to keeps its attributes
// and gets no log. The log then goes to the same folders in the profile's own
// default temporary folder, and says why first.
TEST_F(ProductLogTest, ALinkOnTheWayToTheLogIsNotFollowed) {
  const fs::path victim = root_ / L"victim";
  fs::create_directories(victim);
  std::ofstream(victim / L"precious.txt") << "precious";
  ASSERT_TRUE(::SetFileAttributesW(victim.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  const DWORD victim_attributes = ::GetFileAttributesW(victim.c_str());
  ASSERT_NE(victim_attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN), 0u);
  for (const fs::path& link : {root_ / L"Orvalis", root_ / L"Orvalis" / L"Quillorane"}) {
    SCOPED_TRACE(link.string());
    fs::create_directories(link.parent_path());
    ASSERT_NE(testing::MakeJunction(link.wstring(), victim.wstring()), testing::LinkMade::kNone);

    Start();
    PRODUCT_LOG("must not reach the link's target");
    const fs::path kept = ProductLogger::GetInstance().path();
    ProductLogger::GetInstance().Stop();

    EXPECT_EQ(kept, ProfilesOwnLogPath());
    const std::string log = ReadFile(kept);
    EXPECT_NE(log.find("log folder refused below " + WideToUtf8(root_.wstring())), std::string::npos) << log;
    EXPECT_NE(log.find("]: must not reach the link's target\n"), std::string::npos) << log;
    std::error_code ignored;
    fs::remove(kept, ignored);
    EXPECT_EQ(::GetFileAttributesW(victim.c_str()), victim_attributes);
    std::vector<std::wstring> names;
    for (const auto& entry : fs::directory_iterator(victim)) names.push_back(entry.path().filename().wstring());
    EXPECT_EQ(names, std::vector<std::wstring>{L"precious.txt"});
    // The host removes the link; rm does not follow it.
    ASSERT_TRUE(testing::RemoveTreeOnHost((root_ / L"Orvalis").wstring()) ||
                DeleteTree((root_ / L"Orvalis").wstring()).Succeeded());
  }
  ::SetFileAttributesW(victim.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A temporary folder kept on another drive (TEMP pointed there, as managed
// machines do) has the log where only the user, the system and
// administrators could change it; one others could change, or none the
// system can name, gives way to the profile's own default temporary folder,
// and the log says why first. Never no log.
TEST_F(ProductLogTest, TheLogIsKeptWhereTheTemporaryFolderIsTheUsersAlone) {
  testing::ScopedPlantedDrive drive(testing::ScopedPlantedDrive::Kind::kDrive);
  ASSERT_TRUE(drive.made());
  const struct {
    const char* what;
    std::wstring temp;       // TMP and TEMP
    bool others_may_change;  // made open to everyone
    const char* why;         // the log's first record; null: the log is below `temp`
  } cases[] = {
      {"another drive, only the user's", drive.Path(L"Users\\me\\Temp"), false, nullptr},
      {"another drive, others may change it", drive.Path(L"Shared\\Temp"), true, "temporary folder not taken"},
      {"none the system can name", L"C:\\" + std::wstring(300, L't'), false, "no temporary folder named"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.temp.size() < MAX_PATH) fs::create_directories(c.temp);
    if (c.others_may_change) ASSERT_TRUE(testing::OpenUp(c.temp));
    ASSERT_TRUE(::SetEnvironmentVariableW(L"TMP", c.temp.c_str()));
    ASSERT_TRUE(::SetEnvironmentVariableW(L"TEMP", c.temp.c_str()));

    Start();
    PRODUCT_LOG("kept");
    const fs::path kept = ProductLogger::GetInstance().path();
    ProductLogger::GetInstance().Stop();

    const fs::path below_temp = fs::path(c.temp) / L"Orvalis" / L"Quillorane" / L"foundation_test.log";
    EXPECT_EQ(kept, c.why == nullptr ? below_temp : ProfilesOwnLogPath());
    if (c.temp.size() < MAX_PATH) EXPECT_EQ(fs::exists(below_temp), c.why == nullptr);
    const std::string log = ReadFile(kept);
    EXPECT_NE(log.find("]: kept\n"), std::string::npos) << log;
    if (c.why != nullptr) {
      EXPECT_NE(log.find(c.why), std::string::npos) << log;
      std::error_code ignored;
      fs::remove(kept, ignored);
    }
  }
}

// The log's folder is the user's: a second name of a file the user could not
// write, left under the log's name, must not have the log appended to it.
TEST_F(ProductLogTest, ALogOfTwoNamesIsNotWritten) {
  const fs::path victim = root_ / L"victim.txt";
  { std::ofstream(victim, std::ios::binary) << "precious"; }
  fs::create_directories(Folder());
  ASSERT_TRUE(::CreateHardLinkW(LogPath().c_str(), victim.c_str(), nullptr)) << ::GetLastError();

  Start();
  PRODUCT_LOG("must not reach the other file");
  ProductLogger::GetInstance().Stop();

  std::ifstream in(victim, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
}

TEST_F(ProductLogTest, LinesReachTheFileWhileRunningAndOthersMayOpenIt) {
  Start();
  PRODUCT_LOG("visible before stop");
  ScopedKernelHandle reader(::CreateFileW(LogPath().c_str(), GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
  EXPECT_TRUE(reader) << ::GetLastError();
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (ReadLog().find("visible before stop") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_NE(ReadLog().find("visible before stop"), std::string::npos);
  EXPECT_EQ(ReadLog().find("log end"), std::string::npos);
}

TEST_F(ProductLogTest, AWriterThreadThatCannotStartLeavesTheLogOffAndSaysSo) {
  const auto no_thread = [](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  EXPECT_EQ(StartProductLog("foundation_test", std::ios::app, no_thread),
            LogStartResult::kNoWriterThread);
  PRODUCT_LOG("dropped while off");
  ProductLogger::GetInstance().Push("pushed while off");
  ProductLogger::GetInstance().Stop();

  // Nothing is left half started: the next start works.
  EXPECT_EQ(StartProductLog("foundation_test", std::ios::app), LogStartResult::kStarted);
  EXPECT_EQ(StartProductLog("foundation_test", std::ios::app), LogStartResult::kAlreadyStarted);
  PRODUCT_LOG("logged once started");
  ProductLogger::GetInstance().Stop();
  const std::string log = ReadLog();
  EXPECT_NE(log.find("]: logged once started\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("while off"), std::string::npos) << log;
  EXPECT_EQ(SplitLines(log).size(), 7u) << log;  // one block: two blank lines, rule, start, record, end, rule
}

TEST_F(ProductLogTest, UnopenableFileIsNotAnError) {
  fs::create_directories(LogPath());  // a folder where the file should be
  Start();
  PRODUCT_LOG("goes nowhere");
  ProductLogger::GetInstance().Stop();
  EXPECT_TRUE(fs::is_directory(LogPath()));
  EXPECT_TRUE(fs::is_empty(LogPath()));

  // The next run, with the way clear, logs normally.
  fs::remove(LogPath());
  Start();
  PRODUCT_LOG("goes to the file");
  ProductLogger::GetInstance().Stop();
  EXPECT_NE(ReadLog().find("]: goes to the file\n"), std::string::npos);
}

// A caller that logs between a failing call and its GetLastError still reads
// its own error; and a thread is marked inside the logger only while in it.
TEST_F(ProductLogTest, LoggingKeepsTheCallersLastError) {
  Start();
  ::SetLastError(ERROR_SHARING_VIOLATION);
  PRODUCT_LOG("between a failure and its error code");
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(ProductLogger::InsideOnThisThread());
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  ProductLogger::GetInstance().Stop();
  EXPECT_NE(ReadLog().find("]: between a failure and its error code\n"), std::string::npos);
}

// The log's own side of a sink: what it is given to write and when it is
// closed, kept past the sink's end.
struct SinkRecord {
  std::string text;
  bool closed = false;
};

class MemorySink : public LogSink {
 public:
  explicit MemorySink(std::shared_ptr<SinkRecord> record) : record_(std::move(record)) {}
  ~MemorySink() override { record_->closed = true; }
  void Write(std::string_view line) noexcept override {
    record_->text.append(line);
    record_->text.push_back('\n');
  }

 private:
  std::shared_ptr<SinkRecord> record_;
};

// The sink is opened once, while the log is off: what the opening logs is
// dropped, as while the file was opened, and what it says comes after the
// start banner as the start's own records; a start while started opens
// nothing (a truncating one would empty the running log's file).
TEST(ProductLogSinkTest, TheSinkIsOpenedOnceWhileOffAndItsNotesFollowTheBanner) {
  ProductLogger& log = ProductLogger::GetInstance();
  const auto record = std::make_shared<SinkRecord>();
  int opened = 0;
  const auto open = [&] {
    ++opened;
    PRODUCT_LOG("logged while the sink is opened");
    OpenedLogSink sink;
    sink.sink = std::make_unique<MemorySink>(record);
    sink.path = L"C:\\memory.log";
    sink.notes = {"first note", "second note"};
    return sink;
  };
  ASSERT_EQ(log.Start(open), LogStartResult::kStarted);
  EXPECT_EQ(log.Start(open), LogStartResult::kAlreadyStarted);
  EXPECT_EQ(StartProductLog("product_log_sink_test", std::ios::trunc), LogStartResult::kAlreadyStarted);
  PRODUCT_LOG("after the start");
  EXPECT_EQ(log.path(), L"C:\\memory.log");
  EXPECT_FALSE(record->closed);
  log.Stop();

  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(record->closed);
  const std::string thread = std::to_string(::GetCurrentThreadId());
  const std::string process = std::to_string(::GetCurrentProcessId());
  const auto record_of = [&](std::string_view function, std::string_view message) {
    return kStamp + R"(\[)" + thread + R"(\.)" + process + R"(\]\[)" + std::string(function) + R"(\]: )" +
           std::string(message);
  };
  const std::vector<std::string> expected = {
      "",
      "",
      kRule,
      kStamp + " log start",
      record_of("Start", "first note"),
      record_of("Start", "second note"),
      record_of("TestBody", "after the start"),
      kStamp + " log end",
      kRule,
  };
  const std::vector<std::string> lines = SplitLines(record->text);
  ASSERT_EQ(lines.size(), expected.size()) << record->text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(expected[i])))
        << "line " << i << ": " << lines[i] << "\nexpected: " << expected[i];
  }
}

// Without a writer thread the sink given is closed unwritten; a start
// without a sink names no path and drops its lines.
TEST(ProductLogSinkTest, ASinkIsClosedUnwrittenWhenTheLogCannotStart) {
  ProductLogger& log = ProductLogger::GetInstance();
  const auto record = std::make_shared<SinkRecord>();
  const auto open = [&] {
    OpenedLogSink sink;
    sink.sink = std::make_unique<MemorySink>(record);
    return sink;
  };
  const auto no_thread = [](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  EXPECT_EQ(log.Start(open, no_thread), LogStartResult::kNoWriterThread);
  EXPECT_TRUE(record->closed);
  EXPECT_EQ(record->text, "");

  ASSERT_EQ(log.Start([] { return OpenedLogSink(); }), LogStartResult::kStarted);
  PRODUCT_LOG("goes nowhere");
  EXPECT_TRUE(log.Flush(std::chrono::seconds(10)));
  log.Stop();
  EXPECT_EQ(log.path(), L"");
}

std::chrono::system_clock::time_point LocalTime(int month, int day, int hour, int minute, int second,
                                                int millisecond) {
  std::tm parts = {};
  parts.tm_year = 2024 - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  parts.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&parts)) +
         std::chrono::milliseconds(millisecond);
}

TEST(LogTimestampTest, TwoDigitFieldsAndThreeDigitMilliseconds) {
  EXPECT_EQ(FormatLogTimestamp(LocalTime(3, 7, 9, 5, 1, 7)), "[03-07 09:05:01.007] ");
  EXPECT_EQ(FormatLogTimestamp(LocalTime(12, 31, 23, 59, 59, 999)), "[12-31 23:59:59.999] ");
  EXPECT_EQ(FormatLogTimestamp(LocalTime(1, 1, 0, 0, 0, 0)), "[01-01 00:00:00.000] ");
  EXPECT_EQ(FormatLogTimestamp(LocalTime(6, 15, 12, 30, 0, 42)), "[06-15 12:30:00.042] ");
  EXPECT_TRUE(std::regex_match(FormatLogTimestamp(), std::regex(kStamp)));
}

}  // namespace
}  // namespace base
