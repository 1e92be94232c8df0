// The download stage's failures and controls, against the web API stand-in's
// test modes and the fault server: download-only runs (nothing is unpacked
// or registered), each in a process of its own.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/file_md5.h"
#include "base/tests/no_access_lists_drive.h"
#include "src/zephris_install/src/impl/install/download_rules.h"
#include "src/zephris_install/src/impl/install/tests/engine_test_rig.h"
#include "src/zephris_install/src/tool/client_update.h"

namespace engine_testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr wchar_t kDownloadOnly[] = L"--install-action 1";

// The installer's own timings, which most runs here shorten: attempts 2 s
// apart, a shake after 31 seconds without a byte, a transfer given up after
// a minute of it.
TEST(DownloadRulesTest, TheInstallersOwnTimings) {
  const DownloadRules rules;
  EXPECT_EQ(rules.attempt_pause, std::chrono::milliseconds(2000));
  EXPECT_EQ(rules.stall_readings_per_shake, 31);
  EXPECT_EQ(rules.stall_guard, std::chrono::seconds(60));
  EXPECT_EQ(kClientUpdateAttemptPause, std::chrono::milliseconds(2000));
}

// The client-update request's failures: the web API's test modes and
// answers the engine must refuse.
struct UpdateCase {
  const char* name;
  const char* mode;    // a test mode, or nullptr
  const char* answer;  // a raw answer, or nullptr
  int result;
};

void PrintTo(const UpdateCase& c, std::ostream* os) { *os << c.name; }

class UpdateRequestTest : public EngineTest, public testing::WithParamInterface<UpdateCase> {};

TEST_P(UpdateRequestTest, EndsWithItsResultCode) {
  const UpdateCase& c = GetParam();
  if (c.mode) SetMode(c.mode);
  if (c.answer) AnswerRaw(c.answer);
  const Outcome outcome = Run(kDownloadOnly, L"", Timings::kShort);
  EXPECT_EQ(outcome.exit_code, c.result) << outcome.log;
  EXPECT_EQ(outcome.StatusCodes(), (std::vector<int>{1, 100}));
  EXPECT_NE(outcome.log.find("request compinfo fail"), std::string::npos) << outcome.log;
  if (c.result == 1) {
    // Fifteen libcurl attempts, then WinHTTP once; both saw the 503.
    EXPECT_EQ(CountOf(outcome.log, "retry update api"), 15u) << outcome.log;
    EXPECT_EQ(outcome.out["detail_code_0"], 503);
    EXPECT_EQ(outcome.out["detail_code_2"], 503);
  } else {
    EXPECT_EQ(CountOf(outcome.log, "retry update api"), 1u) << outcome.log;
  }
  EXPECT_TRUE(fs::is_empty(ComponentDir())) << "nothing downloaded";
}

constexpr char kBadName[] =
    R"({"code":0,"data":{"version":"1","components":[{"size":1,"type":1,"name":"..\\evil","url":"http://127.0.0.1:1/x","md5":"00","version":"1"}]}})";
constexpr char kDotName[] =
    R"({"code":0,"data":{"version":"1","components":[{"size":1,"type":1,"name":"..","url":"http://127.0.0.1:1/x","md5":"00","version":"1"}]}})";
// A list whose version is no version: it would become the product's version
// in HKLM and in the uninstall entry.
constexpr char kBadVersion[] =
    R"({"code":0,"data":{"version":"..\\x","components":[{"size":1,"type":1,"name":"client","url":"http://127.0.0.1:1/x","md5":"00","version":"1"}]}})";
constexpr char kSlashName[] =
    R"({"code":0,"data":{"version":"1","components":[{"size":1,"type":1,"name":"a/b","url":"http://127.0.0.1:1/x","md5":"00","version":"1"}]}})";

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateRequestTest,
    testing::Values(UpdateCase{"ServerError", "server_error", nullptr, 1},
                    UpdateCase{"NotJson", "not_json", nullptr, 6},
                    UpdateCase{"ErrorCode", "error_code", nullptr, 6},
                    UpdateCase{"EmptyComponents", "empty_components", nullptr, 6},
                    UpdateCase{"NameWithBackslash", nullptr, kBadName, 6},
                    UpdateCase{"NameDotDot", nullptr, kDotName, 6},
                    UpdateCase{"NameWithSlash", nullptr, kSlashName, 6},
                    UpdateCase{"VersionThatIsNoVersion", nullptr, kBadVersion, 6}),
    [](const testing::TestParamInfo<UpdateCase>& info) { return std::string(info.param.name); });

// The fault server's modes on the archive's download. Where the downloader
// or the WinHTTP fallback legitimately gets the whole file, the run succeeds.
struct DownloadCase {
  const char* name;
  const char* query;  // fault server query, "" for none
  bool wrong_md5;
  int result;
  const char* log;  // a line the run must have logged
  const char* also_logged = nullptr;
  int64_t listed_size_change = 0;  // added to the archive's size in the list
};

void PrintTo(const DownloadCase& c, std::ostream* os) { *os << c.name; }

class DownloadFaultTest : public EngineTest, public testing::WithParamInterface<DownloadCase> {};

TEST_P(DownloadFaultTest, EndsWithItsResultCode) {
  const DownloadCase& c = GetParam();
  std::string query = c.query;
  const std::string length = "{length}";
  if (const size_t at = query.find(length); at != std::string::npos) {
    query.replace(at, length.size(), std::to_string(fs::file_size(RigArchive("engine-test-client")) + 4096));
  }
  json component = Component("client", 1, "engine-test-client", FaultUrl("engine-test-client", query));
  if (c.wrong_md5) component["md5"] = "0123456789abcdef0123456789abcdef";
  component["size"] = component["size"].get<int64_t>() + c.listed_size_change;
  AnswerComponents(json::array({component}));

  const Outcome outcome = Run(kDownloadOnly, L"", Timings::kShort);
  EXPECT_EQ(outcome.exit_code, c.result) << outcome.log;
  EXPECT_EQ(outcome.StatusCodes().back(), c.result == 0 ? 8 : 100) << outcome.out.dump();
  EXPECT_NE(outcome.log.find(c.log), std::string::npos) << outcome.log;
  if (c.also_logged) {
    EXPECT_NE(outcome.log.find(c.also_logged), std::string::npos) << outcome.log;
  }
  if (c.result == 0) {
    EXPECT_EQ(base::FileMd5Hex(ComponentDir() / "client.7z"), base::FileMd5Hex(RigArchive("engine-test-client")));
  } else {
    // The failure names the component whose download failed.
    EXPECT_EQ(outcome.out["current_component"], "client") << outcome.out.dump();
  }
  if (c.result == 2) {
    EXPECT_EQ(CountOf(outcome.log, "download 15 times"), 1u) << outcome.log;
    EXPECT_EQ(CountOf(outcome.log, "download 16 times"), 0u) << outcome.log;
    EXPECT_NE(outcome.out["detail_code_0"], 0);
    // The downloader's result stays beside what the fallback saw.
    const std::string curl = "curl download error, code: " + outcome.out["detail_code_0"].dump();
    EXPECT_NE(outcome.log.find(curl), std::string::npos) << outcome.out.dump() << outcome.log;
    const std::string winhttp = "winhttp download error, httpcode " + outcome.out["detail_code_2"].dump() +
                                ", errorcode " + outcome.out["detail_code_1"].dump();
    EXPECT_NE(outcome.log.find(winhttp), std::string::npos) << outcome.out.dump() << outcome.log;
  }
  if (c.result == 7) {
    EXPECT_EQ(outcome.out["error_message"], component["url"]);
    EXPECT_EQ(outcome.out["detail_code_0"], 1);
    // The MD5 reported is the downloaded file's own, however it was taken.
    EXPECT_EQ(outcome.out["error_message_1"], base::FileMd5Hex(ComponentDir() / "client.7z"));
    EXPECT_EQ(outcome.out["error_message_1"], base::FileMd5Hex(RigArchive("engine-test-client")));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadFaultTest,
    testing::Values(
        DownloadCase{"ServerError", "status=503", false, 2, "winhttp download error, httpcode 503"},
        DownloadCase{"NotFound", "status=404", false, 2, "winhttp download error, httpcode 404"},
        DownloadCase{"ConnectionReset", "reset=300", false, 2, "winhttp download error"},
        DownloadCase{"RangeIgnored", "norange=1", false, 0, "download success client"},
        DownloadCase{"LyingLength", "body_length={length}", false, 2, "winhttp download error"},
        // Shaken, then given up by the downloader's stall guard before the
        // engine restarts it: the slice is fetched again in the first attempt.
        DownloadCase{"StallShakenLoose", "stall=300&times=1", false, 0, "resume courier 1 times",
                     "download 1 times, result 0"},
        DownloadCase{"ChecksumMismatch", "", true, 7, "compare md5 fail"},
        // The list gives one byte less than the server has: neither the
        // downloader nor the fallback takes more than the list's size.
        DownloadCase{"LargerThanListed", "", false, 2, "winhttp download error, httpcode 200, errorcode 223",
                     "curl download error, code: 31", -1},
        DownloadCase{"LargerThanListedWithoutLength", "nolength=1", false, 2,
                     "winhttp download error, httpcode 200, errorcode 223", "curl download error, code: 28", -1}),
    [](const testing::TestParamInfo<DownloadCase>& info) { return std::string(info.param.name); });

// The bytes a server may send for an archive: the size the maker's list
// gives, or where no such size bounds them (a row without one, a row of the
// user's own cached list) the product's own cap, here the archive's size or a
// byte less. A server past it is refused by the downloader and the fallback
// alike, and no more than the cap is ever written.
enum class ListRoad { kWebApi, kCachedRow };

struct CapCase {
  const char* name;
  ListRoad road;
  int64_t listed_size;  // the row's size; -1: the archive's own
  int cap_change;       // the cap: the archive's size plus this
  const char* query;    // fault server query
  int result;
  const char* log = nullptr;  // a line the run must have logged
};

void PrintTo(const CapCase& c, std::ostream* os) { *os << c.name; }

class DownloadCapTest : public EngineTest, public testing::WithParamInterface<CapCase> {};

TEST_P(DownloadCapTest, NothingPastTheCapIsTaken) {
  const CapCase& c = GetParam();
  const int64_t archive_size = static_cast<int64_t>(fs::file_size(RigArchive("engine-test-client")));
  json component = Component("client", 1, "engine-test-client", FaultUrl("engine-test-client", c.query));
  component["size"] = c.listed_size < 0 ? archive_size : c.listed_size;
  std::wstring options = kDownloadOnly;
  // A cached row counts only as the maker's list holds it, sizes and all.
  AnswerComponents(json::array({component}));
  if (c.road == ListRoad::kCachedRow) {
    PlantCachedList(json::array({component}));
    options += L" --sdk-product enginetest";
  }
  const uint64_t cap = static_cast<uint64_t>(archive_size + c.cap_change);

  const Outcome outcome = Run(options, L"", Timings::kShort, cap);
  EXPECT_EQ(outcome.exit_code, c.result) << outcome.log;
  if (c.log) {
    EXPECT_NE(outcome.log.find(c.log), std::string::npos) << outcome.log;
  }
  const fs::path archive = ComponentDir() / "client.7z";
  if (c.result == 0) {
    EXPECT_EQ(base::FileMd5Hex(archive), base::FileMd5Hex(RigArchive("engine-test-client")));
    return;
  }
  EXPECT_NE(outcome.log.find("winhttp download error, httpcode 200, errorcode 223"), std::string::npos)
      << outcome.log;
  EXPECT_FALSE(fs::exists(archive));
  const fs::path partial = ComponentDir() / "client.7z.courier";
  if (fs::exists(partial)) {
    EXPECT_LE(fs::file_size(partial), cap);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadCapTest,
    testing::Values(
        CapCase{"UnlistedWithinTheCap", ListRoad::kCachedRow, 0, 0, "", 0},
        CapCase{"UnlistedAnnouncedPastTheCap", ListRoad::kCachedRow, 0, -1, "", 2, "curl download error, code: 31"},
        CapCase{"UnlistedSentPastTheCap", ListRoad::kCachedRow, 0, -1, "nolength=1", 2,
                "curl download error, code: 28"},
        // A cached row is held to the product's cap whatever size it
        // gives, even one the maker's list holds too.
        CapCase{"CachedRowListedPastTheCap", ListRoad::kCachedRow, int64_t{1} << 40, -1, "nolength=1", 2,
                "curl download error, code: 28"},
        CapCase{"CachedRowAtItsListedSize", ListRoad::kCachedRow, -1, 0, "", 0},
        CapCase{"UnlistedOnTheWebRoad", ListRoad::kWebApi, 0, -1, "nolength=1", 2, "curl download error, code: 28"},
        // The maker's listed size is the cap on its road, above the
        // product's own too.
        CapCase{"MakersSizePastTheProductsCap", ListRoad::kWebApi, -1, -1, "", 0}),
    [](const testing::TestParamInfo<CapCase>& info) { return std::string(info.param.name); });

// Controls of the front end during the download stage.
class DownloadControlTest : public EngineTest {};

TEST_F(DownloadControlTest, StopDuringTheDownloadCancels) {
  AnswerComponents(
      json::array({Component("client", 1, "engine-test-big", RateUrl("engine-test-big", "256k"))}));
  const Outcome outcome = Run(kDownloadOnly, L"stop-on-download");
  EXPECT_EQ(outcome.exit_code, 102) << outcome.log;
  EXPECT_EQ(outcome.StatusCodes().back(), 101);
  EXPECT_EQ(CountOf(outcome.log, "download 1 times, result 12"), 1u) << outcome.log;
  EXPECT_EQ(outcome.log.find("winhttp download"), std::string::npos) << "no fallback after a stop";
}

// A stop reaches the pauses between the update request's attempts.
TEST_F(DownloadControlTest, StopDuringTheUpdateRetriesCancels) {
  SetMode("server_error");
  const Outcome outcome = Run(kDownloadOnly, L"stop-after-ms=3000");
  EXPECT_EQ(outcome.exit_code, 102) << outcome.log;
  EXPECT_EQ(outcome.StatusCodes().back(), 101);
  EXPECT_LT(CountOf(outcome.log, "retry update api"), 15u) << outcome.log;
  EXPECT_EQ(outcome.log.find("winhttp post error"), std::string::npos) << outcome.log;
  // The stop's code, with what the request's attempts saw.
  EXPECT_EQ(outcome.out["detail_code_0"], 503) << outcome.out.dump();
  EXPECT_EQ(outcome.out["detail_code_2"], 0) << outcome.out.dump();
}

// A stop reaches the pauses between download attempts.
TEST_F(DownloadControlTest, StopBetweenDownloadAttemptsCancels) {
  AnswerComponents(json::array({Component("client", 1, "engine-test-client", FaultUrl("engine-test-client",
                                                                                      "status=503"))}));
  const Outcome outcome = Run(kDownloadOnly, L"stop-after-ms=3000");
  EXPECT_EQ(outcome.exit_code, 102) << outcome.log;
  EXPECT_EQ(outcome.StatusCodes().back(), 101);
  EXPECT_EQ(outcome.log.find("winhttp download"), std::string::npos) << outcome.log;
}

// A pause that comes between two download attempts holds the next one, and
// a stop while it is held ends the download as stopped: the attempt it held
// never reaches the server.
TEST_F(DownloadControlTest, AStopWhileTheNextAttemptIsHeldCancels) {
  // The first attempt's GETs (its one slice, tried three times) fail; a
  // second attempt would get the archive.
  AnswerComponents(json::array({Component("client", 1, "engine-test-client", FaultUrl("engine-test-client",
                                                                                      "status=503&times=3"))}));
  const Outcome outcome = Run(kDownloadOnly, L"pause-between-attempts");
  EXPECT_EQ(outcome.exit_code, 102) << outcome.log;
  ASSERT_FALSE(outcome.StatusCodes().empty());
  EXPECT_EQ(outcome.StatusCodes().back(), 101);
  EXPECT_EQ(CountOf(outcome.log, "download 1 times, result"), 1u) << outcome.log;
  EXPECT_EQ(CountOf(FaultStats(Marker()), " 206 "), 0u) << FaultStats(Marker());
  EXPECT_EQ(outcome.log.find("winhttp download"), std::string::npos) << outcome.log;
}

// Sizes the list does not know (0) give 0 percent, never a division by zero.
TEST_F(DownloadControlTest, UnknownSizesGiveZeroPercent) {
  json component = Component("client", 1, "engine-test-big", RateUrl("engine-test-big", "512k"));
  component["size"] = 0;
  AnswerComponents(json::array({component}));
  const Outcome outcome = Run(kDownloadOnly);
  ASSERT_EQ(outcome.exit_code, 0) << outcome.log;
  size_t progress = 0;
  for (const json& status : outcome.out["statuses"]) {
    if (status["code"] != 3) continue;
    ++progress;
    ASSERT_TRUE(status["percent"].is_number()) << status.dump();
    EXPECT_EQ(status["percent"].get<double>(), 0.0) << status.dump();
  }
  EXPECT_GT(progress, 0u) << "a slow download reports its progress";
}

// The folder given on the command line is the user's word, and the run is
// elevated. A folder that does not exist yet the installer makes, admin-only;
// one that exists it leaves exactly as found (owner, list, name, content),
// whatever list it has, and the archives go to the data folder's own.
struct GivenFolderCase {
  const char* name;
  const wchar_t* sddl;    // the planted folder's owner and list; null: none planted
  const char* content;    // "file": a file of the user's in it; "folder": a folder
  bool archives_there;    // the download went into the given folder
};

void PrintTo(const GivenFolderCase& c, std::ostream* os) { *os << c.name; }

class GivenArchiveFolderTest : public EngineTest, public testing::WithParamInterface<GivenFolderCase> {};

TEST_P(GivenArchiveFolderTest, AnExistingFolderIsLeftAsFound) {
  const GivenFolderCase& c = GetParam();
  const fs::path given = dir_ / L"given";
  std::wstring list_before;
  std::string identity_before;
  std::vector<std::wstring> entries_before;
  if (c.sddl != nullptr) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(c.sddl, SDDL_REVISION_1, &descriptor, nullptr));
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
    const BOOL made = ::CreateDirectoryW(given.c_str(), &attributes);
    ::LocalFree(descriptor);
    ASSERT_TRUE(made) << ::GetLastError();
    if (std::string(c.content) == "file") {
      std::ofstream(given / L"mine.txt", std::ios::binary) << "the user's own";
    } else {
      fs::create_directories(given / L"mine");
    }
    list_before = OwnerAndList(given);
    identity_before = Identity(given);
    entries_before = Entries(given);
    ASSERT_FALSE(list_before.empty());
    ASSERT_FALSE(identity_before.empty());
  }
  AnswerComponents(json::array({Component("client", 1, "engine-test-client")}));

  const Outcome outcome =
      Run(std::wstring(kDownloadOnly) + L" --download-directory \"" + given.wstring() + L"\"", L"", Timings::kShort);
  ASSERT_EQ(outcome.exit_code, 0) << outcome.log;
  const fs::path archives = c.archives_there ? given : ComponentDir();
  EXPECT_EQ(base::FileMd5Hex(archives / "client.7z"), base::FileMd5Hex(RigArchive("engine-test-client")))
      << outcome.log;
  if (c.sddl == nullptr) {
    EXPECT_FALSE(fs::exists(ComponentDir() / "client.7z"));
    return;
  }
  EXPECT_FALSE(fs::exists(given / "client.7z"));
  EXPECT_EQ(OwnerAndList(given), list_before);
  EXPECT_EQ(Identity(given), identity_before) << "renamed away and made anew";
  EXPECT_EQ(Entries(given), entries_before);
  if (std::string(c.content) == "file") {
    EXPECT_EQ(ReadFile(given / L"mine.txt"), "the user's own");
  }
  EXPECT_NE(outcome.log.find("archive folder given exists"), std::string::npos) << outcome.log;
}

// The folder an earlier run made, admin-only, is the installer's own: a run
// given it again (a download resumed) keeps its archives there.
class GivenFolderAgainTest : public EngineTest {};

TEST_F(GivenFolderAgainTest, TheFolderAnEarlierRunMadeIsUsedAgain) {
  const fs::path given = dir_ / L"given";
  AnswerComponents(json::array({Component("client", 1, "engine-test-client")}));
  const std::wstring options = std::wstring(kDownloadOnly) + L" --download-directory \"" + given.wstring() + L"\"";
  ASSERT_EQ(Run(options, L"", Timings::kShort).exit_code, 0);
  ASSERT_TRUE(fs::remove(given / "client.7z"));
  const Outcome again = Run(options, L"", Timings::kShort);
  ASSERT_EQ(again.exit_code, 0) << again.log;
  EXPECT_EQ(base::FileMd5Hex(given / "client.7z"), base::FileMd5Hex(RigArchive("engine-test-client"))) << again.log;
  EXPECT_FALSE(fs::exists(ComponentDir() / "client.7z")) << again.log;
}

// Neither a folder on the way to the given one, where the user may not make
// one, nor a folder of the product's other programs in the data folder is
// made or taken over: only the data folder's "Component" is the installer's
// whoever made it. Nor is a folder that names its place through "..", which
// reads as below "Component" and is not, or a path that is no full one.
TEST_F(GivenFolderAgainTest, NoFolderOnTheWayIsMadeAndNoOtherDataFolderTakenOver) {
  AnswerComponents(json::array({Component("client", 1, "engine-test-client")}));
  const fs::path missing = dir_ / L"missing";
  const fs::path app = dir_ / L"data" / L"app";
  fs::create_directories(app);
  std::ofstream(app / L"settings.ini", std::ios::binary) << "the program's own";
  const std::wstring app_list = OwnerAndList(app);
  ASSERT_FALSE(app_list.empty());
  const fs::path dotted = ComponentDir() / L".." / L".." / L"given";
  for (const fs::path& given : {missing / L"given", app, dotted, fs::path(L"given")}) {
    const Outcome outcome =
        Run(std::wstring(kDownloadOnly) + L" --download-directory \"" + given.wstring() + L"\"", L"", Timings::kShort);
    ASSERT_EQ(outcome.exit_code, 0) << outcome.log;
    EXPECT_EQ(base::FileMd5Hex(ComponentDir() / "client.7z"), base::FileMd5Hex(RigArchive("engine-test-client")))
        << outcome.log;
    EXPECT_FALSE(fs::exists(given / "client.7z")) << given;
    ASSERT_TRUE(fs::remove(ComponentDir() / "client.7z"));
  }
  EXPECT_FALSE(fs::exists(missing)) << "a folder on the way was made";
  EXPECT_FALSE(fs::exists(dotted)) << "a folder named through \"..\" was made";
  EXPECT_EQ(OwnerAndList(app), app_list) << "taken over";
  EXPECT_EQ(ReadFile(app / L"settings.ini"), "the program's own");
}

// A folder given on a volume that keeps no access lists (a USB stick's
// FAT32 or exFAT; the rig's drive N:) is neither made nor used: admin-only
// there in name only, it would leave the archives to every user. They go to
// the data folder's "Component", and the log says why, once.
class GivenFolderWithoutAccessListsTest : public EngineTest {
 protected:
  void TearDown() override {
    std::error_code ignored;
    if (!stick_.empty()) fs::remove_all(stick_, ignored);
    EngineTest::TearDown();
  }

  fs::path stick_;
};

TEST_F(GivenFolderWithoutAccessListsTest, TheArchivesGoToTheDataFolder) {
  // A folder of this case's own: the drive is shared with every case that
  // runs meanwhile in the prefix.
  stick_ = fs::path(base::testing::kNoAccessListsDrive) / (L"QlGivenArchives" + product_);
  std::error_code ignored;
  fs::remove_all(stick_, ignored);
  ASSERT_TRUE(fs::create_directories(stick_));
  const fs::path given = stick_ / L"given";
  AnswerComponents(json::array({Component("client", 1, "engine-test-client")}));

  const Outcome outcome =
      Run(std::wstring(kDownloadOnly) + L" --download-directory \"" + given.wstring() + L"\"", L"", Timings::kShort);
  ASSERT_EQ(outcome.exit_code, 0) << outcome.log;
  EXPECT_EQ(base::FileMd5Hex(ComponentDir() / "client.7z"), base::FileMd5Hex(RigArchive("engine-test-client")))
      << outcome.log;
  EXPECT_FALSE(fs::exists(given)) << outcome.log;
  EXPECT_TRUE(fs::is_empty(stick_));
  EXPECT_EQ(CountOf(outcome.log, "archive folder given lies on a volume that keeps no access lists"), 1u)
      << outcome.log;
}

// Archives kept on such a volume (a stick a download-only run filled) are
// still taken: the folder stays exactly as found, and each archive the list
// names, the plain file of its one name there with the MD5 the list names,
// is copied into the data folder's "Component". Nothing is downloaded.
TEST_F(GivenFolderWithoutAccessListsTest, TheArchivesAFolderThereHoldsAreCopied) {
  stick_ = fs::path(base::testing::kNoAccessListsDrive) / (L"QlGivenArchives" + product_);
  std::error_code ignored;
  fs::remove_all(stick_, ignored);
  const fs::path given = stick_ / L"given";
  ASSERT_TRUE(fs::create_directories(given));
  fs::copy_file(RigArchive("engine-test-client"), given / "client.7z");
  AnswerComponents(json::array({Component("client", 1, "engine-test-client", FaultUrl("engine-test-client", ""))}));

  const Outcome outcome =
      Run(std::wstring(kDownloadOnly) + L" --download-directory \"" + given.wstring() + L"\"", L"", Timings::kShort);
  ASSERT_EQ(outcome.exit_code, 0) << outcome.log;
  EXPECT_EQ(FaultStats(Marker()), "") << "downloaded again";
  EXPECT_EQ(base::FileMd5Hex(ComponentDir() / "client.7z"), base::FileMd5Hex(RigArchive("engine-test-client")))
      << outcome.log;
  EXPECT_NE(outcome.log.find("file copied from the folder given"), std::string::npos) << outcome.log;
  EXPECT_EQ(Entries(given), std::vector<std::wstring>{L"client.7z"});
  EXPECT_EQ(base::FileMd5Hex(given / "client.7z"), base::FileMd5Hex(RigArchive("engine-test-client")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GivenArchiveFolderTest,
    testing::Values(
        // Nobody but the system and administrators may change it: a folder
        // like the system's own, which a take-over would re-own.
        GivenFolderCase{"TrustedWritersOnly", L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;WD)",
                        "file", false},
        // Everybody may change them: a take-over would rename it away and
        // make it anew, or refuse it and fail the run.
        GivenFolderCase{"OthersWriteHoldingAFile", L"D:P(A;OICI;FA;;;WD)", "file", false},
        GivenFolderCase{"OthersWriteHoldingAFolder", L"D:P(A;OICI;FA;;;WD)", "folder", false},
        GivenFolderCase{"NotThere", nullptr, "", true}),
    [](const testing::TestParamInfo<GivenFolderCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace engine_testing
