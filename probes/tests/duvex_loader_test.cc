// The device-id library probe with the stand-in duvex.dll beside this
// program; QL_DUVEX_DOUBLE sets the stand-in's behaviour for the case.
#include "probes/duvex_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "base/process_util.h"
#include "base/tests/product_log_capture.h"
#include "base/tests/reparse_points.h"
#include "probes/tests/probe_rig.h"
#include "testing/process/child_process.h"
#include "vireon_sdk/src/report/vireon_client.h"

namespace probes {
namespace {

constexpr char kDoubleId[] = "3f2a9c1e-77b4-4d0a-9e21-5c6b8d4f0a13";

// Each case starts as a new process would: nothing kept, nothing
// initialised. The stand-in beside this program stays loaded once loaded and
// keeps recording, so a case looks only at the calls made after its start.
class DuvexTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetDuvexIdForTesting();
    calls_before_ = AllCalls().size();
  }
  void TearDown() override {
    ::SetEnvironmentVariableW(L"QL_DUVEX_DOUBLE", nullptr);
    ResetDuvexIdForTesting();
  }

  static void Mode(const wchar_t* mode) { ::SetEnvironmentVariableW(L"QL_DUVEX_DOUBLE", mode); }

  // The calls the stand-in beside this program received during this case.
  std::vector<std::string> Calls() const {
    std::vector<std::string> calls = AllCalls();
    calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(std::min(calls_before_, calls.size())));
    return calls;
  }
  // Every call since it was loaded. Found by its path: the planted cases
  // load other libraries of the same name from other folders.
  static std::vector<std::string> AllCalls() {
    const std::wstring beside = base::GetCurrentModuleDir() + L"\\duvex.dll";
    const HMODULE library = ::GetModuleHandleW(beside.c_str());
    if (library == nullptr) return {};
    using CallsFn = const char* (*)();
    const auto calls =
        reinterpret_cast<CallsFn>(reinterpret_cast<void (*)()>(::GetProcAddress(library, "DuvexDoubleCalls")));
    return calls != nullptr ? probe_rig::Lines(calls()) : std::vector<std::string>();
  }
  static std::string InitWithGuid() {
    return "a1 key=0KRD7XPQ4LZ2VMT9 n=0 t1=[] options=[{\"GUID\":\"" + VireonClient::VireonDeviceId() +
           "\"}] t2=[] flag=1";
  }

 public:
  static constexpr char kInitWithout[] = "a1 key=0KRD7XPQ4LZ2VMT9 n=0 t1=[] options=[] t2=[] flag=0";
  static constexpr char kFetch[] = "b key=0KRD7XPQ4LZ2VMT9 size=70";

 private:
  size_t calls_before_ = 0;
};

TEST_F(DuvexTest, TheLibraryIsInitialisedWithTheTelemetryIdAndItsIdentifierKept) {
  EXPECT_EQ(GetDuvexId(), kDoubleId);
  EXPECT_EQ(GetDuvexId(), kDoubleId);  // from the cache: no second call
  EXPECT_EQ(Calls(), (std::vector<std::string>{InitWithGuid(), kFetch}));
  EXPECT_EQ(VireonClient::VireonDeviceId().size(), 32u);
}

struct ModeCase {
  const char* name;
  const wchar_t* mode;
  std::string first_id;
  std::string second_id;
  // Calls of both GetDuvexId; "GUID" stands for the initialisation with options.
  std::vector<std::string> calls;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class DuvexModeTest : public DuvexTest, public testing::WithParamInterface<ModeCase> {};

TEST_P(DuvexModeTest, EachAnswerOfTheLibraryGivesItsIdentifier) {
  Mode(GetParam().mode);
  EXPECT_EQ(GetDuvexId(), GetParam().first_id);
  EXPECT_EQ(GetDuvexId(), GetParam().second_id);
  std::vector<std::string> expected;
  for (const std::string& call : GetParam().calls) expected.push_back(call == "GUID" ? InitWithGuid() : call);
  EXPECT_EQ(Calls(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DuvexModeTest,
    testing::Values(
        // Options refused: the retry without options and with the flag off succeeds.
        ModeCase{"OptionsRejected", L"reject_options", kDoubleId, kDoubleId,
                 {"GUID", DuvexTest::kInitWithout, DuvexTest::kFetch}},
        // Initialisation never succeeds: both attempts on every call.
        ModeCase{"InitFails", L"fail_init", "", "",
                 {"GUID", DuvexTest::kInitWithout, "GUID", DuvexTest::kInitWithout}},
        // The record fails: asked again on the next call.
        ModeCase{"RecordFails", L"fail_record", "", "", {"GUID", DuvexTest::kFetch, DuvexTest::kFetch}},
        // Bytes that are no identifier are never handed on; the record is
        // not asked for again.
        ModeCase{"GarbageRecord", L"garbage", "", "", {"GUID", DuvexTest::kFetch}},
        // 70 letters without a terminating zero: all 70 are the identifier.
        ModeCase{"UnterminatedRecord", L"unterminated", "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqr",
                 "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqr", {"GUID", DuvexTest::kFetch}}),
    [](const testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

TEST_F(DuvexTest, ALibraryWithoutTheInitialisationExportIsRefused) {
  DuvexLoader loader;
  const std::wstring folder = testing_process::DosPath(QL_DUVEX_NO_INIT_DIR);
  EXPECT_EQ(loader.Init({}, false, folder.c_str()), kDuvexNoInitExport);
  EXPECT_EQ(loader.GetIdRecord()[0], '\0');  // never initialised: "b" is not called
}

TEST_F(DuvexTest, LoadCodes) {
  DuvexLoader loader;
  int code = -1;
  EXPECT_EQ(loader.Load(nullptr, code), nullptr);
  EXPECT_EQ(code, kDuvexNoFolder);
  EXPECT_EQ(loader.Load(L"C:\\no\\such\\folder", code), nullptr);
  EXPECT_EQ(code, kDuvexMissing);
  const HMODULE module = loader.Load(L"", code);  // this program's folder
  EXPECT_NE(module, nullptr);
  EXPECT_EQ(code, kDuvexOk);
  EXPECT_EQ(loader.Load(nullptr, code), module);  // already loaded
  EXPECT_EQ(code, kDuvexOk);
}

// A duvex.dll put in a folder the user can write: only a library signed by
// this program's signer, of a build no older than the oldest this build
// takes, is loaded; any other is as good as no library, and its start never
// runs (the planted library marks its own loading with "duvex.dll.ran"
// beside it; no module of the planted file's is left loaded).
struct PlantedCase {
  const char* name;
  const char* source;         // the file copied in as duvex.dll
  bool changed_after_signing;  // one byte of its DOS stub altered in the copy
  int code;
  bool ran;
  std::string id;
  const wchar_t* planted_import = nullptr;  // the unsigned marking library, copied in beside it under this name
  const char* refusal = nullptr;            // what the log says of the refusal, when it says more than that
};

void PrintTo(const PlantedCase& c, std::ostream* os) { *os << c.name; }

class DuvexPlantedTest : public DuvexTest, public testing::WithParamInterface<PlantedCase> {};

TEST_P(DuvexPlantedTest, OnlyALibraryOfThisProgramsSignerIsLoaded) {
  const PlantedCase& c = GetParam();
  const testing_process::TempFolder folder;
  const std::filesystem::path planted = std::filesystem::path(folder.path()) / L"duvex.dll";
  std::string bytes = testing_process::ReadFileText(testing_process::DosPath(c.source));
  ASSERT_GT(bytes.size(), 1000u);
  if (c.changed_after_signing) {
    // The stub is covered by the signature's hash but never run: the
    // changed library still loads when nothing checks it.
    const size_t at = bytes.find("DOS mode");
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 'd';
  }
  {
    std::ofstream out(planted, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  ASSERT_TRUE(std::filesystem::exists(planted));
  const std::filesystem::path planted_import =
      c.planted_import != nullptr ? std::filesystem::path(folder.path()) / c.planted_import : std::filesystem::path();
  if (!planted_import.empty()) {
    ASSERT_TRUE(std::filesystem::copy_file(testing_process::DosPath(QL_PLANTED_LIBRARY), planted_import));
  }

  base::testing::LogCapture log("duvex_planted");
  ASSERT_TRUE(log.started());
  DuvexLoader loader;
  EXPECT_EQ(loader.Init({}, false, folder.path().c_str()), c.code);
  // A refused library is looked for again, as a missing one is, and is
  // refused again; the log names it once.
  EXPECT_EQ(loader.Init({}, false, folder.path().c_str()), c.code);
  EXPECT_EQ(::GetModuleHandleW(planted.c_str()) != nullptr, c.code != kDuvexMissing);
  const DuvexRecord record = loader.GetIdRecord();
  EXPECT_EQ(std::string(record.data(), strnlen(record.data(), record.size())), c.id);
  EXPECT_EQ(std::filesystem::exists(planted.wstring() + L".ran"), c.ran);
  if (!planted_import.empty()) {
    EXPECT_FALSE(std::filesystem::exists(planted_import.wstring() + L".ran")) << "a planted import ran";
  }

  EXPECT_EQ(log.Count("duvex.dll not loaded"), c.code == kDuvexMissing ? 1u : 0u) << log.Text();
  if (c.refusal != nullptr) EXPECT_EQ(log.Count(c.refusal), 1u) << log.Text();
}

INSTANTIATE_TEST_SUITE_P(
    Table, DuvexPlantedTest,
    testing::Values(
        PlantedCase{"Unsigned", QL_PLANTED_LIBRARY, false, kDuvexMissing, false, ""},
        PlantedCase{"ForeignSigner", QL_PLANTED_LIBRARY_FOREIGN, false, kDuvexMissing, false, ""},
        PlantedCase{"ChangedAfterSigning", QL_PLANTED_LIBRARY_OURS, true, kDuvexMissing, false, ""},
        PlantedCase{"ChangedStandInAfterSigning", QL_DUVEX_DOUBLE, true, kDuvexMissing, false, ""},
        // Our signer's: loaded (the mark shows it ran), though it is not the
        // device-id library.
        PlantedCase{"OurSignerNotTheLibrary", QL_PLANTED_LIBRARY_OURS, false, kDuvexNoInitExport, true, ""},
        // The maker signed its older builds too, with the flaws mended
        // since: one below the oldest this build takes, or one that states
        // no version, is as good as absent. The current one loads.
        PlantedCase{"SignedStandInOfAnOldBuild", QL_DUVEX_OLD_DOUBLE, false, kDuvexMissing, false, "", nullptr,
                    "file version 0.0.0.1 below the floor"},
        PlantedCase{"SignedStandInWithoutAVersion", QL_DUVEX_VERSIONLESS_DOUBLE, false, kDuvexMissing, false, "",
                    nullptr, "not loaded: no file version"},
        PlantedCase{"SignedStandIn", QL_DUVEX_DOUBLE, false, kDuvexOk, false, kDoubleId},
        // The library is ours; what it imports comes from the system folder,
        // not from the folder the user can write.
        PlantedCase{"SignedStandInBesideAPlantedImport", QL_DUVEX_DOUBLE, false, kDuvexOk, false, kDoubleId,
                    L"dwmapi.dll"}),
    [](const testing::TestParamInfo<PlantedCase>& info) { return std::string(info.param.name); });

// A signed duvex.dll reached through a junction on the way (at its own
// folder or at one above it, which the user who owns the folder could swap
// in after the check) is as good as absent: nothing is loaded, neither by
// the junction's name nor by the name of the file it leads to.
TEST_F(DuvexTest, ALibraryBehindAJunctionIsNotLoaded) {
  const testing_process::TempFolder temp;
  const std::filesystem::path dir(temp.path());
  const std::filesystem::path real = dir / L"real";
  std::filesystem::create_directories(real / L"lib");
  const std::filesystem::path copy = real / L"lib" / L"duvex.dll";
  ASSERT_TRUE(std::filesystem::copy_file(testing_process::DosPath(QL_DUVEX_DOUBLE), copy));
  const struct {
    const char* what;
    std::filesystem::path target;
    std::filesystem::path asked;  // the folder the library is looked for in
  } cases[] = {
      {"at the library's folder", real / L"lib", dir / L"via"},
      {"one folder above", real, dir / L"via" / L"lib"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path link = dir / L"via";
    ASSERT_NE(base::testing::MakeJunction(link.wstring(), c.target.wstring()), base::testing::LinkMade::kNone);
    ASSERT_TRUE(std::filesystem::exists(c.asked / L"duvex.dll"));
    DuvexLoader loader;
    int code = -1;
    EXPECT_EQ(loader.Load(c.asked.c_str(), code), nullptr);
    EXPECT_EQ(code, kDuvexMissing);
    EXPECT_EQ(::GetModuleHandleW((c.asked / L"duvex.dll").c_str()), nullptr);
    EXPECT_EQ(::GetModuleHandleW(copy.c_str()), nullptr);
    ASSERT_TRUE(base::testing::RemoveTreeOnHost(link.wstring()));
  }
}

// While the library loads, neither its folder nor the one above it can be
// renamed away to put another in its place: a library of our signer that
// tries so from its start is refused for the sharing the held folders deny.
TEST_F(DuvexTest, TheFoldersAboveCannotBeRenamedWhileTheLibraryLoads) {
  const testing_process::TempFolder temp;
  const std::filesystem::path folder = std::filesystem::path(temp.path()) / L"outer" / L"inner";
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(std::filesystem::copy_file(testing_process::DosPath(QL_DUVEX_RENAMER), folder / L"duvex.dll"));
  DuvexLoader loader;
  int code = -1;
  const HMODULE module = loader.Load(folder.c_str(), code);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(code, kDuvexOk);
  const auto* errors = reinterpret_cast<const DWORD*>(::GetProcAddress(module, "QlRenameOnLoadErrors"));
  ASSERT_NE(errors, nullptr);
  EXPECT_EQ(errors[0], static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << "the library's folder";
  EXPECT_EQ(errors[1], static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << "the folder above it";
}

struct EscapeCase {
  const char* name;
  std::string text;
  std::string escaped;
};

void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class EscapeJsonStringTest : public testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeJsonStringTest, Table) { EXPECT_EQ(EscapeJsonString(GetParam().text), GetParam().escaped); }

INSTANTIATE_TEST_SUITE_P(
    Cases, EscapeJsonStringTest,
    testing::Values(EscapeCase{"Empty", "", ""}, EscapeCase{"Plain", "plain 0123abcdef", "plain 0123abcdef"},
                    EscapeCase{"LineFeedAndByteOne", "a\nb\x01", "a\\nb\\u0001"}, EscapeCase{"QuoteAndBackslash", "q\"b\\", "q\\\"b\\\\"},
                    EscapeCase{"ShortEscapes", "\b\f\r\t\x1F", "\\b\\f\\r\\t\\u001F"},
                    EscapeCase{"HighBytesKept", "del\x7F high\xC3\xA9", "del\x7F high\xC3\xA9"},
                    EscapeCase{"Byte127AndLineFeed", "\x7F\n", "\x7F\\n"},
                    // Without anything to escape the text is returned whole;
                    // otherwise it ends at its first zero byte.
                    EscapeCase{"ZeroKeptWhenNothingToEscape", std::string("a\0b", 3), std::string("a\0b", 3)},
                    EscapeCase{"ZeroEndsAnEscapedText", std::string("a\n\0b", 4), "a\\n"}),
    [](const testing::TestParamInfo<EscapeCase>& info) { return std::string(info.param.name); });

TEST(BuildDuvexOptionsJsonTest, KeysInOrderValuesEscapedNoBlanks) {
  EXPECT_EQ(BuildDuvexOptionsJson({}), "{}");
  EXPECT_EQ(BuildDuvexOptionsJson({{"GUID", "0123456789abcdef0123456789abcdef"}}),
            "{\"GUID\":\"0123456789abcdef0123456789abcdef\"}");
  EXPECT_EQ(BuildDuvexOptionsJson({{"b", "x\ny"}, {"a", "1"}}), "{\"a\":\"1\",\"b\":\"x\\ny\"}");
}

}  // namespace
}  // namespace probes
