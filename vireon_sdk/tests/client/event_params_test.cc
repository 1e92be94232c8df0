// The client's counters and ini files, its GUID log ids, folder helpers and
// worker count, on real profile files in temporary folders.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/tests/reparse_points.h"
#include "testing/telemetry/collector_rig.h"
#include "vireon_sdk/src/report/event_params.h"
#include "vireon_sdk/src/report/vireon_config.h"
#include "vireon_sdk/src/utils/file_util.h"
#include "vireon_sdk/src/utils/ini_cache.h"

namespace vireon {
namespace {

// As a program started afresh reads it: the profile functions keep what they
// read and trust it while the file's time of last write stays the same, and
// the client replaces the file within one tick of that clock.
std::wstring ProfileValue(const std::wstring& file, const wchar_t* section, const wchar_t* key) {
  ::WritePrivateProfileStringW(nullptr, nullptr, nullptr, file.c_str());
  wchar_t value[260] = {};
  ::GetPrivateProfileStringW(section, key, L"<none>", value, 259, file.c_str());
  return value;
}

// What |threads| threads, each calling |make| |each| times at once, got.
template <typename Make>
auto FromThreads(int threads, int each, Make make) {
  std::vector<decltype(make())> got(static_cast<size_t>(threads) * each);
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t) {
    running.emplace_back([&, t] {
      for (int i = 0; i < each; ++i) got[t * each + i] = make();
    });
  }
  for (auto& thread : running) thread.join();
  return got;
}

std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The elevated installer reports too, and the files lie in the user's own
// folder: a link at their folder, or a second name of another file at the
// file itself, is neither read nor written through. The counter starts anew
// and what the link leads to stays as it was.
TEST(NextLogIdTest, ALinkOnTheWayToItsFilesIsNotFollowed) {
  const std::string precious = "[app.exe]\r\nlogid=41\r\n[seq_time]\r\ntimestamp=99\r\n";
  const struct {
    const wchar_t* at;
    bool junction;
  } cases[] = {{L"VireonConfig", true}, {L"VireonConfig\\QLKEY.ini", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::filesystem::path(c.at).string());
    telemetry_rig::TempDir dir;
    const std::filesystem::path victim = std::filesystem::path(dir.path()) / L"victim";
    std::filesystem::create_directories(victim);
    std::ofstream(victim / L"precious.ini", std::ios::binary) << precious;
    const std::filesystem::path link = std::filesystem::path(dir.path()) / c.at;
    std::filesystem::create_directories(link.parent_path());
    if (c.junction) {
      ASSERT_NE(base::testing::MakeJunction(link.wstring(), victim.wstring()), base::testing::LinkMade::kNone);
    } else {
      ASSERT_TRUE(::CreateHardLinkW(link.c_str(), (victim / L"precious.ini").c_str(), nullptr)) << ::GetLastError();
    }
    const std::wstring ini = dir.path() + L"\\VireonConfig\\QLKEY.ini";
    EXPECT_EQ(NextLogIdIn(ini, L"app.exe"), L"1");
    EXPECT_EQ(ReadSeqTimeIn(ini), L"0");
    EXPECT_EQ(FileText(victim / L"precious.ini"), precious);
    std::vector<std::wstring> names;
    for (const auto& entry : std::filesystem::directory_iterator(victim)) names.push_back(entry.path().filename().wstring());
    EXPECT_EQ(names, std::vector<std::wstring>{L"precious.ini"});
    if (c.junction) base::testing::RemoveTreeOnHost(dir.path());
  }
}

TEST(NextLogIdTest, StartsAtOneWithoutAFileAndCountsOnInTheFile) {
  telemetry_rig::TempDir dir;
  const std::wstring ini = dir.path() + L"\\VireonConfig\\QLKEY.ini";
  ASSERT_TRUE(utils::CreateParentDirectories(ini));
  for (const wchar_t* id : {L"1", L"2"}) {
    EXPECT_EQ(NextLogIdIn(ini, L"installer.exe"), id);
    EXPECT_EQ(ProfileValue(ini, L"installer.exe", L"logid"), id);
  }
}

TEST(NextLogIdTest, ContinuesFromTheValueAnEarlierProcessLeft) {
  telemetry_rig::TempDir dir;
  const std::wstring ini = dir.path() + L"\\logid.ini";
  ::WritePrivateProfileStringW(L"client.exe", L"logid", L"  41", ini.c_str());
  ::WritePrivateProfileStringW(L"other.exe", L"logid", L"7", ini.c_str());
  EXPECT_EQ(NextLogIdIn(ini, L"client.exe"), L"42");
  EXPECT_EQ(ProfileValue(ini, L"other.exe", L"logid"), L"7");
}

// The files are the user's: a stored log id or time is taken only as a
// number from 0 to one below the largest 64-bit one. Anything else (negative,
// past the largest, no number) counts as none: the ids start again at 1 and
// the time is "0", never a wrapped or negative number.
TEST(NextLogIdTest, StoredNumbersOutOfRangeCountAsNone) {
  telemetry_rig::TempDir dir;
  const struct {
    const wchar_t* stored;
    const wchar_t* next_id;
    const wchar_t* time;
  } cases[] = {
      {L"41", L"42", L"41"},
      {L"1700000000123", L"1700000000124", L"1700000000123"},
      {L"9223372036854775806", L"9223372036854775807", L"9223372036854775806"},
      {L"9223372036854775807", L"1", L"0"},
      {L"99999999999999999999", L"1", L"0"},
      {L"-5", L"1", L"0"},
      {L"-9223372036854775808", L"1", L"0"},
      {L"4294967295", L"4294967296", L"4294967295"},
      {L"x", L"1", L"0"},
  };
  int file = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::filesystem::path(c.stored).string());
    // A file of its own each: what a file held is kept while it stays as read.
    const std::wstring ini = dir.path() + L"\\numbers" + std::to_wstring(++file) + L".ini";
    ::WritePrivateProfileStringW(L"app.exe", L"logid", c.stored, ini.c_str());
    ::WritePrivateProfileStringW(L"seq_time", L"timestamp", c.stored, ini.c_str());
    EXPECT_EQ(NextLogIdIn(ini, L"app.exe"), c.next_id);
    EXPECT_EQ(ReadSeqTimeIn(ini), c.time);
  }
}

TEST(NextLogIdTest, ThreadsOfOneProcessNeverShareAnId) {
  telemetry_rig::TempDir dir;
  const std::wstring ini = dir.path() + L"\\threads.ini";
  constexpr int kThreads = 4;
  constexpr int kEach = 25;
  const std::vector<std::wstring> got = FromThreads(kThreads, kEach, [&] { return NextLogIdIn(ini, L"app.exe"); });
  const std::set<std::wstring> all(got.begin(), got.end());
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
  EXPECT_EQ(ProfileValue(ini, L"app.exe", L"logid"), std::to_wstring(kThreads * kEach));
}

TEST(SeqTimeTest, IsZeroWithoutAFileAndTheStoredTextOtherwise) {
  telemetry_rig::TempDir dir;
  EXPECT_EQ(ReadSeqTimeIn(dir.path() + L"\\missing.ini"), L"0");
  const std::wstring ini = dir.path() + L"\\seq.ini";
  ::WritePrivateProfileStringW(L"seq_time", L"timestamp", L"1700000000123", ini.c_str());
  EXPECT_EQ(ReadSeqTimeIn(ini), L"1700000000123");
}

TEST(IniCacheTest, FlushWritesOnlyWhatThisProcessChanged) {
  // The sibling component owns the time stamp: a flush of the log id must not
  // put back the copy this process read before the sibling changed it.
  telemetry_rig::TempDir dir;
  const std::wstring seq_ini = dir.path() + L"\\seq.ini";
  const std::wstring logid_ini = dir.path() + L"\\logid.ini";
  ::WritePrivateProfileStringW(L"seq_time", L"timestamp", L"100", seq_ini.c_str());
  EXPECT_EQ(ReadSeqTimeIn(seq_ini), L"100");
  ::WritePrivateProfileStringW(L"seq_time", L"timestamp", L"200", seq_ini.c_str());
  EXPECT_EQ(ReadSeqTimeIn(dir.path() + L"\\never-written.ini"), L"0");

  NextLogIdIn(logid_ini, L"app.exe");

  EXPECT_EQ(ProfileValue(seq_ini, L"seq_time", L"timestamp"), L"200");
  EXPECT_EQ(::GetFileAttributesW((dir.path() + L"\\never-written.ini").c_str()), INVALID_FILE_ATTRIBUTES);
  // The cache still answers with what it read first.
  EXPECT_EQ(ReadSeqTimeIn(seq_ini), L"100");
}

TEST(IniCacheTest, WriteStaysInMemoryUntilFlush) {
  telemetry_rig::TempDir dir;
  const std::wstring ini = dir.path() + L"\\cache.ini";
  IniCache cache;
  cache.Write(ini, L"s", L"k", L"v1");
  EXPECT_EQ(ProfileValue(ini, L"s", L"k"), L"<none>");
  EXPECT_EQ(cache.Read(ini, L"s", L"k", L"d"), L"v1");
  cache.Flush();
  EXPECT_EQ(ProfileValue(ini, L"s", L"k"), L"v1");
  // A value longer than 258 characters is cut when read from the file.
  ::WritePrivateProfileStringW(L"s", L"long", std::wstring(300, L'x').c_str(), ini.c_str());
  EXPECT_EQ(cache.Read(ini, L"s", L"long", L""), std::wstring(258, L'x'));
}

TEST(LogIdTextTest, IsAnUpperCaseGuidAndNewEachTime) {
  const std::regex guid("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
  const std::string first = NewLogId();
  EXPECT_TRUE(std::regex_match(first, guid)) << first;
  EXPECT_NE(NewLogId(), first);
}

TEST(SequenceTest, ThreadsGetDistinctConsecutiveNumbers) {
  const int64_t start = NextSequence() + 1;
  const std::vector<int64_t> got = FromThreads(4, 100, [] { return NextSequence(); });
  const std::set<int64_t> distinct(got.begin(), got.end());
  ASSERT_EQ(distinct.size(), got.size());
  EXPECT_EQ(*distinct.begin(), start);
  EXPECT_EQ(*distinct.rbegin(), start + 399);
}

TEST(SocketThreadCountTest, FollowsTheHardwareThreads) {
  const std::pair<unsigned, int> cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 3}, {4, 4}, {8, 4}, {64, 4}};
  for (const auto& [hardware, expected] : cases) EXPECT_EQ(SocketThreadCountFor(hardware), expected) << hardware;
  EXPECT_EQ(socket_thread_count, SocketThreadCountFor(std::thread::hardware_concurrency()));
}

TEST(FileUtilTest, NormalizesSeparators) {
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"C:/a//b\\\\c/", L"C:\\a\\b\\c\\"}, {L"C:\\a\\b", L"C:\\a\\b"}, {L"", L""}, {L"//", L"\\"}};
  for (const auto& [input, expected] : cases) {
    std::wstring path = input;
    utils::NormalizePath(path);
    EXPECT_EQ(path, expected);
  }
  std::wstring folder = L"C:\\x";
  utils::AppendBackslash(folder);
  utils::AppendBackslash(folder);
  EXPECT_EQ(folder, L"C:\\x\\");
}

TEST(FileUtilTest, CreatesEveryLevelOfAFolder) {
  telemetry_rig::TempDir dir;
  const std::wstring deep = dir.path() + L"/one//two/three";
  EXPECT_TRUE(utils::CreateDirectories(deep));
  EXPECT_NE(::GetFileAttributesW((dir.path() + L"\\one\\two\\three").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(utils::CreateDirectories(deep));  // already there
  EXPECT_TRUE(utils::CreateParentDirectories(dir.path() + L"\\p\\q\\file.ini"));
  EXPECT_NE(::GetFileAttributesW((dir.path() + L"\\p\\q").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(utils::CreateDirectories(L""));
  EXPECT_FALSE(utils::CreateDirectories(L"\\rootless"));
}

TEST(FileUtilTest, NamesTheExecutableAndTheApplicationDataFolder) {
  EXPECT_EQ(utils::GetExeFileName(), L"vireon_client_tests.exe");
  const std::wstring app_data = utils::GetAppDataDir();
  ASSERT_FALSE(app_data.empty());
  const DWORD attributes = ::GetFileAttributesW(app_data.c_str());
  EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
}

}  // namespace
}  // namespace vireon
