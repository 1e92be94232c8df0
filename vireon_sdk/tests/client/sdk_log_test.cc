// The SDK log's lines, its closing line and its rotation, written by a real
// writer thread into a file of a temporary folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "base/scoped_handle.h"
#include "base/tests/reparse_points.h"
#include "testing/telemetry/collector_rig.h"
#include "vireon_sdk/src/utils/log/sdk_log.h"

namespace vireon {
namespace {

// These tests write their own logs into temporary folders. The process-wide
// log (on until a host's InitSDK says otherwise) would put the lines of the
// other tests of this program beside it in the build tree.
class QuietProcessLog : public testing::Environment {
 public:
  void SetUp() override { SetLogOff(); }
};
const auto* const kQuiet = testing::AddGlobalTestEnvironment(new QuietProcessLog);

std::string ReadAll(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) lines.push_back(line);
  return lines;
}

const std::regex kLinePattern(
    R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}:\d{3} \[tid=\d+\]\[(Info|Warn|Error)\]\[[^\]]*\] .*\r)");

TEST(SdkLogTest, WritesFormattedLinesBetweenStartAndEnd) {
  telemetry_rig::TempDir dir;
  const std::wstring path = dir.path() + L"\\vireon_report.log";
  {
    Logger logger(path);
    logger.Write(kLogInfo, "C:\\src\\report\\transport_mgr.cc", "TransportMgr::InitDB", 57, 4412,
                 L"Storage init failed \u4e2d");
    logger.Write(kLogWarn, "vireon_sdk/src/report/client.cc", "F", 1, 1, L"w");
    logger.Write(kLogError, "plain.cc", "G", 2, 2, L"e");
  }
  const auto lines = Lines(ReadAll(path));
  ASSERT_EQ(lines.size(), 5u) << ReadAll(path);
  for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_TRUE(std::regex_match(lines[i], kLinePattern)) << lines[i];
  EXPECT_NE(lines[0].find("][Info][sdk_log.cc:Vireon::Logger::Start@:"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("] Start...\r"), std::string::npos);
  EXPECT_NE(lines[1].find(" [tid=4412][Info][transport_mgr.cc:TransportMgr::InitDB@:57] Storage init failed "
                          "\xE4\xB8\xAD\r"),
            std::string::npos)
      << lines[1];
  EXPECT_NE(lines[2].find("[Warn][client.cc:F@:1] w\r"), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find("[Error][plain.cc:G@:2] e\r"), std::string::npos) << lines[3];
  EXPECT_TRUE(std::regex_match(lines[4], std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}:\d{3} End\.\.\.\r)")))
      << lines[4];
}

TEST(SdkLogTest, LevelsZeroAndOneBothPrintInfo) {
  EXPECT_STREQ(LogLevelName(kLogStart), "Info");
  EXPECT_STREQ(LogLevelName(kLogInfo), "Info");
  EXPECT_STREQ(LogLevelName(kLogWarn), "Warn");
  EXPECT_STREQ(LogLevelName(kLogError), "Error");
}

TEST(SdkLogTest, CutsLongNamesAndAppendsToAnExistingFile) {
  telemetry_rig::TempDir dir;
  const std::wstring path = dir.path() + L"\\vireon_report.log";
  std::ofstream(std::filesystem::path(path), std::ios::binary) << "earlier run\r\n";
  {
    Logger logger(path);
    logger.Write(kLogInfo, std::string(400, 'f'), std::string(400, 'g'), 3, 3, L"m");
  }
  const auto lines = Lines(ReadAll(path));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "earlier run\r");
  std::string names = "[";
  names.append(259, 'f').append(1, ':').append(259, 'g').append("@:3] m");
  EXPECT_NE(lines[2].find(names), std::string::npos);
}

// The log lies in a folder its user chose and the elevated installer logs
// too: a second name of another file at the log's name is not written
// through, and that file stays as it was.
TEST(SdkLogTest, ALogOfTwoNamesIsNotWritten) {
  telemetry_rig::TempDir dir;
  const std::wstring path = dir.path() + L"\\vireon_report.log";
  const std::filesystem::path victim = std::filesystem::path(dir.path()) / L"victim";
  std::filesystem::create_directories(victim);
  std::ofstream(victim / L"precious", std::ios::binary) << "precious";
  ASSERT_TRUE(::CreateHardLinkW(path.c_str(), (victim / L"precious").c_str(), nullptr)) << ::GetLastError();
  {
    Logger logger(path);
    logger.Write(kLogInfo, "f", "g", 3, 3, L"planted");
  }
  EXPECT_EQ(ReadAll((victim / L"precious").wstring()), "precious");
}

namespace fs = std::filesystem;

// The folder `folder` made, holding one file "precious": where the user's
// junctions or second names would lead the elevated logger.
fs::path MakeVictim(const fs::path& folder) {
  fs::create_directories(folder);
  std::ofstream(folder / L"precious", std::ios::binary) << "precious";
  return folder;
}

// A log found past the limit at its start crosses it with its first batch:
// the writer rotates before it writes "after", which then starts the new log.
void LogPastTheLimit(const std::wstring& path) {
  std::ofstream(fs::path(path), std::ios::binary) << std::string(Logger::kRotateBytes + 10, 'x');
  Logger logger(path);
  ASSERT_TRUE(telemetry_rig::WaitFor(
      [&] {
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(fs::path(path), ec);
        return !ec && size < 4096;
      },
      std::chrono::seconds(10)));
  logger.Write(kLogInfo, "f.cc", "After", 1, 1, L"after rotation");
}

// Every folder from the user's profile folder down to the log's is the
// user's: a junction at the log's folder or at any folder above it would
// take the log (and its rotation) into the folder it leads to.
TEST(SdkLogTest, AJunctionAtOrAboveTheLogsFolderIsNotFollowed) {
  telemetry_rig::TempDir dir;
  const fs::path root = dir.path();
  const fs::path up = root / L"up";
  const fs::path victim = MakeVictim(up / L"logs");
  const struct {
    const wchar_t* what;
    fs::path link;  // a junction to `target`
    fs::path target;
    fs::path log;
  } cases[] = {
      {L"the log's folder", root / L"at", victim, root / L"at" / L"vireon_report.log"},
      {L"a folder above it", root / L"above", up, root / L"above" / L"logs" / L"vireon_report.log"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(base::WideToUtf8(c.what));
    ASSERT_NE(base::testing::MakeJunction(c.link.wstring(), c.target.wstring()), base::testing::LinkMade::kNone);
    {
      Logger logger(c.log.wstring());
      logger.Write(kLogInfo, "f", "g", 3, 3, L"planted");
    }
    EXPECT_TRUE(base::testing::HoldsOnlyPrecious(victim.wstring()));
    ASSERT_TRUE(base::testing::RemoveTreeOnHost(c.link.wstring()));
  }
}

// While the log is open its folders stay where they are: the user cannot
// rename the log's folder (or one above it) away and put a junction in its
// place for the rotation to write, remove and rename through.
TEST(SdkLogTest, TheLogsFoldersCannotBeSwappedForAJunctionWhileItIsOpen) {
  telemetry_rig::TempDir dir;
  const fs::path root = dir.path();
  const fs::path up = root / L"up";
  const fs::path victim = MakeVictim(up / L"logs");
  const struct {
    const wchar_t* what;
    fs::path swapped;  // renamed away, then a junction to `target`
    fs::path target;
    fs::path log;
  } cases[] = {
      {L"the log's folder", root / L"at", victim, root / L"at" / L"vireon_report.log"},
      {L"a folder above it", root / L"above", up, root / L"above" / L"logs" / L"vireon_report.log"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(base::WideToUtf8(c.what));
    fs::create_directories(c.log.parent_path());
    const fs::path moved = c.swapped.wstring() + L"-moved";
    bool swapped = false;
    {
      Logger logger(c.log.wstring());
      ASSERT_TRUE(telemetry_rig::WaitFor([&] { return fs::exists(c.log); }, std::chrono::seconds(10)));
      swapped = ::MoveFileW(c.swapped.c_str(), moved.c_str()) != FALSE;
      if (swapped) {
        ASSERT_NE(base::testing::MakeJunction(c.swapped.wstring(), c.target.wstring()),
                  base::testing::LinkMade::kNone);
      }
      // Past the limit: the writer rotates, and a small log starts at the
      // log's path, wherever that leads by then.
      logger.Write(kLogInfo, "f.cc", "Big", 1, 1, std::wstring(Logger::kRotateBytes, L'y'));
      ASSERT_TRUE(telemetry_rig::WaitFor(
          [&] {
            std::error_code ec;
            const std::uintmax_t size = fs::file_size(c.log, ec);
            return !ec && size < 4096;
          },
          std::chrono::seconds(10)));
      logger.Write(kLogInfo, "f.cc", "Late", 1, 1, L"late");
    }
    EXPECT_FALSE(swapped);
    EXPECT_TRUE(base::testing::HoldsOnlyPrecious(victim.wstring()));
    if (swapped) {
      ASSERT_TRUE(base::testing::RemoveTreeOnHost(c.swapped.wstring()));
    }
  }
}

// The older backup the rotation replaces may be a link or a second name of a
// file the user could not change: it is left as it is, nothing reaches what
// it leads to, and the log starts afresh in place.
TEST(SdkLogTest, ABackupThatIsALinkOrASecondNameIsLeftAsItIs) {
  telemetry_rig::TempDir dir;
  const fs::path root = dir.path();
  const fs::path victim = MakeVictim(root / L"victim");
  const fs::path log = root / L"logs" / L"vireon_report.log";
  const fs::path backup = log.wstring() + L".bak";
  const struct {
    const wchar_t* what;
    bool junction;  // else a second name of "precious"
  } cases[] = {{L"a junction", true}, {L"a second name", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(base::WideToUtf8(c.what));
    fs::create_directories(log.parent_path());
    if (c.junction) {
      ASSERT_NE(base::testing::MakeJunction(backup.wstring(), victim.wstring()), base::testing::LinkMade::kNone);
    } else {
      ASSERT_TRUE(::CreateHardLinkW(backup.c_str(), (victim / L"precious").c_str(), nullptr)) << ::GetLastError();
    }
    LogPastTheLimit(log.wstring());

    EXPECT_TRUE(base::testing::HoldsOnlyPrecious(victim.wstring()));
    if (c.junction) {
      EXPECT_TRUE(base::testing::IsReparsePoint(backup.wstring()));
    } else {
      const base::ScopedKernelHandle planted(::CreateFileW(backup.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
      BY_HANDLE_FILE_INFORMATION info{};
      ASSERT_TRUE(planted.IsValid() && ::GetFileInformationByHandle(planted.Get(), &info)) << ::GetLastError();
      EXPECT_EQ(info.nNumberOfLinks, 2u);
    }
    const std::string fresh = ReadAll(log.wstring());
    EXPECT_LT(fresh.size(), 4096u);
    EXPECT_NE(fresh.find("after rotation"), std::string::npos);
    if (c.junction) {
      ASSERT_TRUE(base::testing::RemoveTreeOnHost((root / L"logs").wstring()));
    } else {
      fs::remove_all(root / L"logs");
    }
  }
}

// Closing while the writer is busy with an earlier batch must still write
// every line handed over before the close.
TEST(SdkLogTest, KeepsEveryLineWrittenBeforeTheClose) {
  constexpr int kLines = 3000;
  telemetry_rig::TempDir dir;
  const std::wstring path = dir.path() + L"\\vireon_report.log";
  for (int round = 0; round < 5; ++round) {
    std::filesystem::remove(std::filesystem::path(path));
    {
      Logger logger(path);
      for (int i = 0; i < kLines; ++i) logger.Write(kLogInfo, "f.cc", "F", i, 1, L"line");
    }
    const auto lines = Lines(ReadAll(path));
    ASSERT_EQ(lines.size(), kLines + 2u) << "round " << round;
    EXPECT_NE(lines[kLines].find("[f.cc:F@:" + std::to_string(kLines - 1) + "] line"), std::string::npos);
    EXPECT_NE(lines.back().find(" End..."), std::string::npos);
  }
}

TEST(SdkLogTest, FormatsTheDateWithZeroPadding) {
  LocalDateTime time;
  time.year = 2024;
  time.month = 5;
  time.day = 6;
  time.hour = 7;
  time.minute = 8;
  time.second = 9;
  time.millisecond = 10;
  EXPECT_EQ(FormatDateTime(time), "2024-05-06 07:08:09:010");
}

int64_t EpochMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The clock is read on both sides of the call, so a run across midnight (or
// New Year) finds the logger's date on one side or the other.
TEST(SdkLogTest, LocalTimeAgreesWithTheSystemClock) {
  SYSTEMTIME before{};
  ::GetLocalTime(&before);
  const int64_t before_ms = EpochMs();
  const LocalDateTime now = GetLocalDateTime();
  const int64_t after_ms = EpochMs();
  SYSTEMTIME after{};
  ::GetLocalTime(&after);

  const auto same_day = [&](const SYSTEMTIME& clock) {
    return now.year == clock.wYear && now.month == clock.wMonth && now.day == clock.wDay &&
           now.day_of_week == clock.wDayOfWeek + 1;  // Sunday is 1
  };
  EXPECT_TRUE(same_day(before) || same_day(after))
      << now.year << "-" << now.month << "-" << now.day << " weekday " << now.day_of_week << ", clock from "
      << before.wYear << "-" << before.wMonth << "-" << before.wDay << " to " << after.wYear << "-" << after.wMonth
      << "-" << after.wDay;
  EXPECT_GE(now.millisecond, 0);
  EXPECT_LT(now.millisecond, 1000);
  EXPECT_EQ(now.millisecond, now.epoch_ms % 1000);
  // The two clocks may tick at different grains (one tick of the coarse one
  // is 16 ms on Windows); a second of slack is grain, not a time limit.
  EXPECT_GE(now.epoch_ms, before_ms - 1000);
  EXPECT_LE(now.epoch_ms, after_ms + 1000);
}

TEST(SdkLogTest, MovesAFilePastEightMebibytesToTheBackupAndStartsAfresh) {
  telemetry_rig::TempDir dir;
  const std::wstring path = dir.path() + L"\\vireon_report.log";
  const std::string filler(Logger::kRotateBytes + 10, 'x');
  std::ofstream(std::filesystem::path(path), std::ios::binary) << filler;
  std::ofstream(std::filesystem::path(path + L".bak"), std::ios::binary) << "older backup";
  {
    Logger logger(path);
    // The first batch ("Start...") crosses the limit; wait for the rotation
    // before the next line, so the line lands in the new file.
    // The rotation removes the older backup before it moves the log there:
    // the name may be gone between two looks, which is not yet a result.
    ASSERT_TRUE(telemetry_rig::WaitFor(
        [&] {
          std::error_code ec;
          const std::uintmax_t size = std::filesystem::file_size(path + L".bak", ec);
          return !ec && size > 100;
        },
        std::chrono::seconds(10)));
    ASSERT_TRUE(telemetry_rig::WaitFor([&] { return std::filesystem::exists(path); }, std::chrono::seconds(10)));
    logger.Write(kLogInfo, "f.cc", "After", 1, 1, L"after rotation");
  }
  const std::string backup = ReadAll(path + L".bak");
  EXPECT_EQ(backup.compare(0, filler.size(), filler), 0);
  EXPECT_NE(backup.find("Start..."), std::string::npos);
  const std::string fresh = ReadAll(path);
  EXPECT_LT(fresh.size(), 4096u);
  EXPECT_NE(fresh.find("after rotation"), std::string::npos);
  EXPECT_NE(fresh.find(" End..."), std::string::npos);
}

TEST(SdkLogTest, ABatchThatCrossesTheLimitEndsUpInTheBackupAndLateLinesAreDropped) {
  telemetry_rig::TempDir dir;
  const std::wstring path = dir.path() + L"\\vireon_report.log";
  {
    Logger logger(path);
    ASSERT_TRUE(telemetry_rig::WaitFor([&] { return std::filesystem::exists(path); }, std::chrono::seconds(10)));
    logger.Write(kLogInfo, "f.cc", "Big", 1, 1, std::wstring(Logger::kRotateBytes, L'y'));
    logger.Close();
    logger.Write(kLogInfo, "f.cc", "Late", 1, 1, L"too late");
  }
  // Whether the writer rotated after the batch or, closing, after its last
  // line, the big batch is in the backup and the log is small again.
  const std::string backup = ReadAll(path + L".bak");
  EXPECT_GT(backup.size(), static_cast<size_t>(Logger::kRotateBytes));
  EXPECT_NE(backup.find("[f.cc:Big@:1] yyyy"), std::string::npos);
  const std::string rest = std::filesystem::exists(path) ? ReadAll(path) : std::string();
  EXPECT_LT(rest.size(), 4096u);
  EXPECT_NE((backup + rest).find(" End..."), std::string::npos);
  EXPECT_EQ((backup + rest).find("too late"), std::string::npos);
}

}  // namespace
}  // namespace vireon
