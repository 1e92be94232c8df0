#include "probes/dxdiag_cards.h"

#include <gtest/gtest.h>

#include <ostream>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/path_manager.h"
#include "base/scoped_handle.h"
#include "base/tests/product_log_capture.h"
#include "base/tests/reparse_points.h"
#include "base/text_conversion.h"
#include "probes/tests/probe_rig.h"
#include "testing/process/child_process.h"

namespace probes {

void PrintTo(const GraphicCardRecord& card, std::ostream* os) {
  *os << "{" << testing::PrintToString(card.card_name) << ", " << testing::PrintToString(card.manufacturer) << ", "
      << testing::PrintToString(card.driver_version) << ", " << testing::PrintToString(card.driver_date) << "}";
}

namespace {

GraphicCardRecord Card(const char* name, const char* maker, const char* version, const char* date) {
  return GraphicCardRecord{name, maker, version, date};
}

std::vector<GraphicCardRecord> Parse(const std::string& report) { return ParseDxdiagReport(report); }

// A display section listing `count` cards alike.
std::string ManyCards(int count) {
  std::string report = "Display Devices\n";
  for (int i = 0; i < count; ++i) report += "Card name: C\nManufacturer: M\nDriver Version: V\nDriver Date/Size: d, 1 bytes\n";
  return report;
}

TEST(DxdiagReportFileNameTest, EveryExeBecomesAnUnderscore) {
  EXPECT_EQ(DxdiagReportFileName(L"setup.exe"), L"setup_dxdiag.log");
  EXPECT_EQ(DxdiagReportFileName(L"tool"), L"tooldxdiag.log");
  EXPECT_EQ(DxdiagReportFileName(L"a.exe.exe"), L"a__dxdiag.log");
  EXPECT_EQ(DxdiagReportFileName(L"SETUP.EXE"), L"SETUP.EXEdxdiag.log");
}

struct ParseCase {
  const char* name;
  std::string report;
  std::vector<GraphicCardRecord> cards;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseDxdiagReportTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseDxdiagReportTest, ReadsTheDisplaySectionOnly) { EXPECT_EQ(Parse(GetParam().report), GetParam().cards); }

INSTANTIATE_TEST_SUITE_P(
    Table, ParseDxdiagReportTest,
    testing::Values(
        ParseCase{"NoDisplaySection",
                  "Card name: A\nManufacturer: B\nDriver Version: 1\nDriver Date/Size: d, 1 bytes\n",
                  {}},
        ParseCase{"DateIsCutAtTheComma",
                  "Display Devices\n   Card name: GPU\nManufacturer: M\nDriver Version: 1.2\n"
                  "Driver Date/Size: 6/15/2023 8:00:00 PM, 1234352 bytes\n",
                  {Card(" GPU", " M", " 1.2", " 6/15/2023 8:00:00 PM")}},
        ParseCase{"ManufacturerBeforeAnyCardIsIgnored",
                  "Display Devices\nManufacturer: early\nCard name: GPU\nDriver Version: 1\nDriver Date/Size: d\n",
                  {Card(" GPU", "", " 1", " d")}},
        ParseCase{"ACardWithoutADateLineIsNotListed",
                  "Display Devices\nCard name: first\nDriver Version: 1\nCard name: second\n"
                  "Driver Date/Size: d2\n",
                  {Card(" second", "", " 1", " d2")}},
        ParseCase{"TheSoundSectionIsNeverRead",
                  "Display Devices\nCard name: GPU\nManufacturer: M\nSound Devices\nDriver Version: 6.0\n"
                  "Driver Date/Size: 9/22/2021\n",
                  {}},
        ParseCase{"LabelsMatchWhateverTheirCase",
                  "DISPLAY DEVICES\nCARD NAME: G\nmanufacturer: m\ndriver version: 1\ndriver date/size: d,x\n",
                  {Card(" G", " m", " 1", " d")}},
        ParseCase{"BytesAboveAsciiBecomeUtf8",
                  "Display Devices\nCard name: Radeon\xAE\nDriver Date/Size: d\n",
                  {Card(" Radeon\xC2\xAE", "", "", " d")}},
        ParseCase{"CrLfLineEndsAndALastLineWithoutOne",
                  "Display Devices\r\n\r\nCard name: G\r\nManufacturer: M\r\r\nDriver Date/Size: d",
                  {Card(" G", " M\r", "", " d")}},
        ParseCase{"AControlZIsText",
                  "Display Devices\nCard name: a\x1A" "b\nManufacturer: c\nDriver Date/Size: e\n\n",
                  {Card(" a\x1A" "b", " c", "", " e")}},
        ParseCase{"EmptyReport", "", {}},
        ParseCase{"OnlyTheFirstSixteenCards", ManyCards(1000),
                  std::vector<GraphicCardRecord>(16, Card(" C", " M", " V", " d"))},
        ParseCase{"AnOverlongLineIsSkipped",
                  "Display Devices\nCard name: G\nManufacturer: M\nManufacturer: " + std::string(100000, 'x') +
                      "\nDriver Date/Size: d\n",
                  {Card(" G", " M", "", " d")}}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// RunDxdiag with the diagnostic tool stand-in in the system folder, and a
// dxdiag.exe planted beside this program that must never run.
class RunDxdiagTest : public testing::Test {
 protected:
  void SetUp() override {
    base::PathManager::GetInstance().Init(probe_rig::UniqueName(L"QlProbe"));
    std::filesystem::remove(DxdiagReportPath());
    probe_rig::SetEnv(L"QL_DXDIAG_LOG", log_folder_.path() + L"\\dxdiag.log");
    probe_rig::SetEnv(L"QL_PLANTED_MARK", PlantedMark());
  }
  void TearDown() override {
    probe_rig::EndProcesses(Starts());
    probe_rig::SetEnv(L"QL_DXDIAG_DOUBLE", L"");
    probe_rig::SetEnv(L"QL_PLANTED_MARK", L"");
    EXPECT_EQ(probe_rig::ReadFileBytes(PlantedMark()), "") << "a planted dxdiag.exe ran";
  }
  std::vector<std::string> Starts() const {
    return probe_rig::Lines(probe_rig::ReadFileBytes(log_folder_.path() + L"\\dxdiag.log"));
  }
  std::wstring PlantedMark() const { return log_folder_.path() + L"\\planted.log"; }

  testing_process::TempFolder log_folder_;
};

std::wstring Fixture(const char* name) { return testing_process::DosPath(std::string(QL_PROBE_FIXTURES_DIR) + "/" + name); }

const std::vector<GraphicCardRecord> kOneCard = {
    Card(" NVIDIA GeForce GTX 1660 SUPER", " NVIDIA", " 31.0.15.3623", " 6/15/2023 8:00:00 PM")};
const std::vector<GraphicCardRecord> kTwoCards = {
    Card(" Intel(R) UHD Graphics", " Intel Corporation", " 31.0.101.2111", " 7/12/2022 8:00:00 PM"),
    Card(" NVIDIA GeForce RTX 2060", " NVIDIA", " 31.0.15.5222", " 3/12/2024 8:00:00 PM")};

struct ReportCase {
  const char* name;
  std::wstring mode;
  std::vector<GraphicCardRecord> cards;
};

void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

class RunDxdiagCaseTest : public RunDxdiagTest, public testing::WithParamInterface<ReportCase> {};

TEST_P(RunDxdiagCaseTest, GivesTheCardsOfTheReportTheToolWrote) {
  probe_rig::SetEnv(L"QL_DXDIAG_DOUBLE", GetParam().mode);
  EXPECT_EQ(RunDxdiag(), GetParam().cards);
  EXPECT_EQ(Starts().size(), 1u);  // the system folder's stand-in
}

INSTANTIATE_TEST_SUITE_P(
    Table, RunDxdiagCaseTest,
    testing::Values(ReportCase{"OneCard", L"copy:" + Fixture("dxdiag_one_card.txt"), kOneCard},
                    ReportCase{"TwoCards", L"copy:" + Fixture("dxdiag_two_cards.txt"), kTwoCards},
                    // 10 MiB lines around and inside the section change nothing.
                    ReportCase{"TenMegabyteLines", L"big:" + Fixture("dxdiag_two_cards.txt"), kTwoCards},
                    ReportCase{"BinaryReport", L"binary", {}},
                    // Over 32 MiB: read no further, whatever follows.
                    ReportCase{"LargerThanAnyReport", L"huge:" + Fixture("dxdiag_two_cards.txt"), {}},
                    ReportCase{"ToolWritesNothing", L"silent", {}},
                    ReportCase{"ToolFails", L"fail", {}}),
    [](const testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.name); });

std::wstring ThisProgramsFolder() {
  wchar_t self[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  return std::filesystem::path(self).parent_path().wstring();
}

// A dxdiag.exe lies in this program's folder (the rig puts it there), in the
// current folder and in a folder at the head of PATH: whether the caller
// waits for the tool or can stop the wait, only the system folder's runs.
TEST_F(RunDxdiagTest, OnlyTheSystemFoldersToolRunsWhereverOthersArePlanted) {
  const std::wstring planted = testing_process::HelperPath(L"ql_planted_program.exe");
  ASSERT_TRUE(std::filesystem::exists(ThisProgramsFolder() + L"\\dxdiag.exe"));
  testing_process::TempFolder current, on_path;
  for (const std::wstring& folder : {current.path(), on_path.path()}) {
    ASSERT_TRUE(::CopyFileW(planted.c_str(), (folder + L"\\dxdiag.exe").c_str(), FALSE)) << ::GetLastError();
  }
  wchar_t saved_current[MAX_PATH] = {};
  ASSERT_NE(::GetCurrentDirectoryW(MAX_PATH, saved_current), 0u);
  std::wstring saved_path(32767, L'\0');
  saved_path.resize(::GetEnvironmentVariableW(L"PATH", saved_path.data(), 32767));
  ASSERT_TRUE(::SetCurrentDirectoryW(current.path().c_str()));
  ::SetEnvironmentVariableW(L"PATH", (on_path.path() + L";" + saved_path).c_str());

  probe_rig::SetEnv(L"QL_DXDIAG_DOUBLE", L"copy:" + Fixture("dxdiag_two_cards.txt"));
  const std::vector<GraphicCardRecord> waited = RunDxdiag();
  base::ScopedKernelHandle stop(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const std::vector<GraphicCardRecord> stoppable = RunDxdiag(stop.Get());

  ::SetCurrentDirectoryW(saved_current);
  ::SetEnvironmentVariableW(L"PATH", saved_path.c_str());
  EXPECT_EQ(probe_rig::ReadFileBytes(PlantedMark()), "");
  EXPECT_EQ(Starts().size(), 2u);
  EXPECT_EQ(waited, kTwoCards);
  EXPECT_EQ(stoppable, kTwoCards);
}

// The failure says the tool's code in the product log, the one word of why.
TEST_F(RunDxdiagTest, AReportLeftByAnEarlierRunIsNotReadWhenTheToolFails) {
  probe_rig::SetEnv(L"QL_DXDIAG_DOUBLE", L"copy:" + Fixture("dxdiag_one_card.txt"));
  ASSERT_EQ(RunDxdiag().size(), 1u);
  probe_rig::SetEnv(L"QL_DXDIAG_DOUBLE", L"fail");
  base::testing::LogCapture log("dxdiag_fail");
  ASSERT_TRUE(log.started());
  EXPECT_TRUE(RunDxdiag().empty());
  EXPECT_EQ(log.Count("dxdiag report not made, start error or exit code: 0x1\n"), 1u) << log.Text();
}

// The report's folder is the user's temporary folder, and the tool writes the
// report by its name with this program's rights: a second name of a file the
// user could not write, left under the report's name, must not receive it.
TEST_F(RunDxdiagTest, TheReportIsNotWrittenThroughASecondName) {
  const std::wstring victim = log_folder_.path() + L"\\victim.txt";
  { std::ofstream(victim.c_str(), std::ios::binary) << "precious"; }
  ASSERT_TRUE(::CreateHardLinkW(DxdiagReportPath().c_str(), victim.c_str(), nullptr)) << ::GetLastError();
  probe_rig::SetEnv(L"QL_DXDIAG_DOUBLE", L"copy:" + Fixture("dxdiag_one_card.txt"));

  EXPECT_EQ(RunDxdiag(), kOneCard);

  EXPECT_TRUE(probe_rig::ReadFileBytes(victim) == "precious") << "the report went into the other file";
}

// A junction left at the report's name, leading to an empty folder of
// anybody's, stays a link: nothing is removed through it, and there is no
// report.
TEST_F(RunDxdiagTest, AJunctionAtTheReportsNameLeadsNoRemovalIntoItsTarget) {
  const std::wstring victim = log_folder_.path() + L"\\empty-victim";
  ASSERT_TRUE(::CreateDirectoryW(victim.c_str(), nullptr));
  ASSERT_NE(base::testing::MakeJunction(DxdiagReportPath(), victim), base::testing::LinkMade::kNone);
  probe_rig::SetEnv(L"QL_DXDIAG_DOUBLE", L"copy:" + Fixture("dxdiag_one_card.txt"));

  EXPECT_TRUE(RunDxdiag().empty());

  EXPECT_TRUE(std::filesystem::is_directory(victim)) << "the folder behind the junction was removed";
  EXPECT_TRUE(base::testing::RemoveTreeOnHost(DxdiagReportPath())) << "the planted link stays";
}

TEST_F(RunDxdiagTest, ATemporaryFolderWithABlankStillGetsTheReport) {
  testing_process::TempFolder temp;
  const std::wstring blank_folder = temp.path() + L"\\user name";
  ASSERT_TRUE(::CreateDirectoryW(blank_folder.c_str(), nullptr));
  wchar_t saved_tmp[MAX_PATH] = {}, saved_temp[MAX_PATH] = {};
  ::GetEnvironmentVariableW(L"TMP", saved_tmp, MAX_PATH);
  ::GetEnvironmentVariableW(L"TEMP", saved_temp, MAX_PATH);
  ::SetEnvironmentVariableW(L"TMP", blank_folder.c_str());
  ::SetEnvironmentVariableW(L"TEMP", blank_folder.c_str());
  probe_rig::SetEnv(L"QL_DXDIAG_DOUBLE", L"copy:" + Fixture("dxdiag_one_card.txt"));
  const std::wstring report = DxdiagReportPath();
  const std::vector<GraphicCardRecord> cards = RunDxdiag();
  ::SetEnvironmentVariableW(L"TMP", saved_tmp);
  ::SetEnvironmentVariableW(L"TEMP", saved_temp);
  EXPECT_NE(report.find(L"user name"), std::wstring::npos);
  EXPECT_EQ(cards, kOneCard);
}

TEST_F(RunDxdiagTest, AToolThatNeverEndsHoldsItsCallerOnlyUntilStopped) {
  probe_rig::SetEnv(L"QL_DXDIAG_DOUBLE", L"hang");
  base::ScopedKernelHandle stop(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::atomic<bool> returned{false};
  std::vector<GraphicCardRecord> cards = {Card("x", "x", "x", "x")};
  std::thread scan([&] {
    cards = RunDxdiag(stop.Get());
    returned = true;
  });
  ASSERT_TRUE(probe_rig::WaitFor([&] { return !Starts().empty(); }));
  EXPECT_FALSE(returned);
  ::SetEvent(stop.Get());
  scan.join();
  EXPECT_TRUE(cards.empty());
  EXPECT_TRUE(probe_rig::ProcessRuns(std::stoul(Starts()[0])));  // left to finish by itself
}

}  // namespace
}  // namespace probes
