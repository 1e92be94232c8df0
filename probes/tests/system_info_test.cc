// The Windows description, WMI answers from Wine's real ROOT\CIMV2, the
// performance setting, the memory text and the labelled system section.
#include "probes/system_info.h"

#include <windows.h>
#include <objbase.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/path_manager.h"
#include "base/registry.h"
#include "base/scoped_handle.h"
#include "base/system_probe.h"
#include "base/text_conversion.h"

namespace probes {
namespace {

constexpr uint64_t kGiB = 1ull << 30;

struct OsCase {
  const char* name;
  uint32_t major, minor, build;
  uint16_t architecture;
  const wchar_t* display_version;
  const wchar_t* expected;
};
void PrintTo(const OsCase& c, std::ostream* os) { *os << c.name; }

class FormatOsVersionTextTest : public ::testing::TestWithParam<OsCase> {};

TEST_P(FormatOsVersionTextTest, NamesTheEdition) {
  const OsCase& c = GetParam();
  EXPECT_EQ(FormatOsVersionText(c.major, c.minor, c.build, c.architecture, c.display_version), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FormatOsVersionTextTest,
    ::testing::Values(
        OsCase{"Win11x64", 10, 0, 22631, 9, L"23H2", L"Microsoft Windows 11 64\u4F4D 23H2"},
        OsCase{"Win11FirstBuild", 10, 0, 22000, 9, L"21H2", L"Microsoft Windows 11 64\u4F4D 21H2"},
        OsCase{"Win10LastBuild", 10, 0, 21999, 9, L"", L"Microsoft Windows 10 64\u4F4D "},
        OsCase{"Win7x86NoRelease", 6, 1, 7601, 0, L"", L"Microsoft Windows 7 32\u4F4D "},
        OsCase{"Win81", 6, 3, 9600, 9, L"", L"Microsoft Windows 8.1 64\u4F4D "},
        OsCase{"Win8", 6, 2, 9200, 9, L"", L"Microsoft Windows 8 64\u4F4D "},
        OsCase{"Vista", 6, 0, 6002, 9, L"", L"Microsoft Windows  64\u4F4D "},
        OsCase{"Xp", 5, 1, 2600, 0, L"", L"Microsoft Windows  32\u4F4D "},
        OsCase{"Arm64HasNoBitness", 10, 0, 22631, 12, L"23H2", L"Microsoft Windows 11 23H2"}));

// The machine's registry values of the running system; restored afterwards.
class OsVersionRegistryTest : public ::testing::Test {
 protected:
  static constexpr wchar_t kKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  void SetUp() override {
    display_ = base::ReadRegString(HKEY_LOCAL_MACHINE, kKey, L"DisplayVersion", L"\x1");
    release_ = base::ReadRegString(HKEY_LOCAL_MACHINE, kKey, L"ReleaseId", L"\x1");
  }
  void TearDown() override {
    Restore(L"DisplayVersion", display_);
    Restore(L"ReleaseId", release_);
  }
  static void Restore(const wchar_t* name, const std::wstring& value) {
    if (value == L"\x1") {
      Delete(name);
    } else {
      base::WriteRegString(HKEY_LOCAL_MACHINE, kKey, name, value);
    }
  }
  static void Delete(const wchar_t* name) {
    base::ScopedRegKey key = base::OpenRegKey(HKEY_LOCAL_MACHINE, kKey, KEY_SET_VALUE | KEY_WOW64_64KEY);
    if (key) ::RegDeleteValueW(key.Get(), name);
  }
  static std::wstring Expected(std::wstring_view display_version) {
    const base::NtVersion v = base::ReadNtVersion().value();
    SYSTEM_INFO info{};
    ::GetNativeSystemInfo(&info);
    return FormatOsVersionText(v.major, v.minor, v.build, info.wProcessorArchitecture, display_version);
  }
  std::wstring display_;
  std::wstring release_;
};

TEST_F(OsVersionRegistryTest, DisplayVersionFirst) {
  ASSERT_TRUE(base::WriteRegString(HKEY_LOCAL_MACHINE, kKey, L"DisplayVersion", L"23H2"));
  ASSERT_TRUE(base::WriteRegString(HKEY_LOCAL_MACHINE, kKey, L"ReleaseId", L"2009"));
  EXPECT_EQ(GetOsVersionText(), Expected(L"23H2"));
  EXPECT_EQ(GetOsVersionText().rfind(L"Microsoft Windows ", 0), 0u);
}

TEST_F(OsVersionRegistryTest, ReleaseIdWhenDisplayVersionIsEmptyOrAbsent) {
  ASSERT_TRUE(base::WriteRegString(HKEY_LOCAL_MACHINE, kKey, L"DisplayVersion", L""));
  ASSERT_TRUE(base::WriteRegString(HKEY_LOCAL_MACHINE, kKey, L"ReleaseId", L"2009"));
  EXPECT_EQ(GetOsVersionText(), Expected(L"2009"));
  Delete(L"DisplayVersion");
  EXPECT_EQ(GetOsVersionText(), Expected(L"2009"));
}

TEST_F(OsVersionRegistryTest, NeitherValueEndsWithTheBlank) {
  Delete(L"DisplayVersion");
  Delete(L"ReleaseId");
  const std::wstring text = GetOsVersionText();
  EXPECT_EQ(text, Expected(L""));
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), L' ');
}

// Wine's real WMI.
TEST(WmiQueryTest, ProcessorNameIsAText) {
  const std::optional<std::wstring> name = WmiQuery(L"SELECT * FROM Win32_Processor", L"Name");
  ASSERT_TRUE(name.has_value());
  EXPECT_FALSE(name->empty());
}

TEST(WmiQueryTest, AnAlreadyInitialisedSingleThreadedApartmentIsAccepted) {
  ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  EXPECT_TRUE(WmiQuery(L"SELECT * FROM Win32_Processor", L"Name").has_value());
  ::CoUninitialize();
}

struct WmiMissCase {
  const char* name;
  const wchar_t* wql;
  const wchar_t* property;
};
void PrintTo(const WmiMissCase& c, std::ostream* os) { *os << c.name; }

class WmiQueryMissTest : public ::testing::TestWithParam<WmiMissCase> {};

TEST_P(WmiQueryMissTest, GivesNoValue) {
  EXPECT_FALSE(WmiQuery(GetParam().wql, GetParam().property).has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WmiQueryMissTest,
    ::testing::Values(WmiMissCase{"NumberIsNotText", L"SELECT * FROM Win32_Processor", L"NumberOfCores"},
                      WmiMissCase{"NoSuchProperty", L"SELECT * FROM Win32_Processor", L"NoSuchProperty"},
                      WmiMissCase{"NoSuchClass", L"SELECT * FROM Win32_NoSuchClass", L"Name"},
                      WmiMissCase{"NotWql", L"\x01\x02 garbage", L"Name"},
                      WmiMissCase{"EmptyQuery", L"", L"Name"}),
    [](const ::testing::TestParamInfo<WmiMissCase>& info) { return std::string(info.param.name); });

TEST(WmiQueryTest, MultiThreadedCallerGetsNoValue) {
  // The query asks for a single-threaded apartment; a thread that chose the
  // other kind is refused rather than changed.
  auto answer = std::async(std::launch::async, [] {
    const HRESULT hr = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    auto value = WmiQuery(L"SELECT * FROM Win32_Processor", L"Name");
    if (SUCCEEDED(hr)) ::CoUninitialize();
    return value;
  });
  EXPECT_FALSE(answer.get().has_value());
}

// HKCU "SOFTWARE\Orvalis\Quillorane\Settings\Common" "PerformanceMode".
struct ModeCase {
  const char* name;
  DWORD type;  // REG_NONE: no value at all
  uint64_t data;
  DWORD size;
  const wchar_t* expected;
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class ReadPerformanceModeTest : public ::testing::TestWithParam<ModeCase> {
 protected:
  static constexpr wchar_t kKey[] = L"SOFTWARE\\Orvalis\\Quillorane\\Settings\\Common";
  void SetUp() override { Clear(); }
  void TearDown() override { Clear(); }
  static void Clear() {
    base::ScopedRegKey key = base::OpenRegKey(HKEY_CURRENT_USER, kKey, KEY_SET_VALUE);
    if (key) ::RegDeleteValueW(key.Get(), L"PerformanceMode");
  }
};

TEST_P(ReadPerformanceModeTest, NamesTheMode) {
  const ModeCase& c = GetParam();
  if (c.type != REG_NONE) {
    base::ScopedRegKey key;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.Receive(), nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(::RegSetValueExW(key.Get(), L"PerformanceMode", 0, c.type, reinterpret_cast<const BYTE*>(&c.data), c.size),
              ERROR_SUCCESS);
  }
  EXPECT_EQ(ReadPerformanceMode(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadPerformanceModeTest,
    ::testing::Values(ModeCase{"Absent", REG_NONE, 0, 0, L""},
                      ModeCase{"High", REG_QWORD, 0, 8, L"\u9AD8"},
                      ModeCase{"Middle", REG_QWORD, 1, 8, L"\u4E2D"},
                      ModeCase{"Low", REG_QWORD, 2, 8, L"\u4F4E"},
                      ModeCase{"Custom", REG_QWORD, 3, 8, L"\u81EA\u5B9A\u4E49"},
                      ModeCase{"UnknownNumber", REG_QWORD, 4, 8, L""},
                      ModeCase{"LowBitsDecide", REG_QWORD, 0x1'0000'0001ull, 8, L"\u4E2D"},
                      ModeCase{"AllOnes", REG_QWORD, ~0ull, 8, L""},
                      ModeCase{"DwordZeroDoesNotCount", REG_DWORD, 0, 4, L""},
                      ModeCase{"ShortQword", REG_QWORD, 1, 4, L""},
                      ModeCase{"Binary", REG_BINARY, 1, 8, L""}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

struct MemoryCase {
  const char* name;
  uint64_t available;
  uint64_t total;
  const wchar_t* expected;
};
void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.name; }

class FormatMemoryTextTest : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(FormatMemoryTextTest, RoundsAvailableDownAndTotalUp) {
  EXPECT_EQ(FormatMemoryText(GetParam().available, GetParam().total), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FormatMemoryTextTest,
    ::testing::Values(
        MemoryCase{"Typical", kGiB * 55 / 10, kGiB * 159 / 10,
                   L"5GB\uFF08\u53EF\u7528\uFF09/ 16GB\uFF08\u603B\u5185\u5B58\uFF09"},
        MemoryCase{"WholeTotal", kGiB * 16, kGiB * 16,
                   L"16GB\uFF08\u53EF\u7528\uFF09/ 16GB\uFF08\u603B\u5185\u5B58\uFF09"},
        MemoryCase{"OneByteOver", 0, kGiB * 16 + 1, L"0GB\uFF08\u53EF\u7528\uFF09/ 17GB\uFF08\u603B\u5185\u5B58\uFF09"},
        MemoryCase{"Tiny", 1, 1, L"0GB\uFF08\u53EF\u7528\uFF09/ 1GB\uFF08\u603B\u5185\u5B58\uFF09"},
        MemoryCase{"NoTotal", kGiB, 0, L""}),
    [](const ::testing::TestParamInfo<MemoryCase>& info) { return std::string(info.param.name); });

// The section over a product of the case's own: its version, install
// folder, client version and performance mode are planted, as is the
// release of Windows; the machine's facts come from sources other than the
// section's probes.
class BuildSystemInfoTextTest : public OsVersionRegistryTest {
 protected:
  void SetUp() override {
    OsVersionRegistryTest::SetUp();
    product_ = L"QuilloraneSystemInfoTest" + std::to_wstring(::GetCurrentProcessId());
    base::PathManager::GetInstance().Init(product_);
    wchar_t temp[MAX_PATH + 1] = {};
    ASSERT_NE(::GetTempPathW(MAX_PATH + 1, temp), 0u);
    install_ = std::filesystem::path(temp) / product_;
    mode_ = ReadRaw(HKEY_CURRENT_USER, kModeKey, L"PerformanceMode");
  }
  void TearDown() override {
    base::DeleteRegTree(HKEY_LOCAL_MACHINE, ProductKey());
    base::DeleteRegTree(HKEY_CURRENT_USER, ProductKey());
    std::error_code ec;
    std::filesystem::remove_all(install_, ec);
    base::ScopedRegKey key = base::OpenRegKey(HKEY_CURRENT_USER, kModeKey, KEY_SET_VALUE);
    if (key && mode_) {
      ::RegSetValueExW(key.Get(), L"PerformanceMode", 0, mode_->type, mode_->bytes.data(),
                       static_cast<DWORD>(mode_->bytes.size()));
    } else if (key) {
      ::RegDeleteValueW(key.Get(), L"PerformanceMode");
    }
    OsVersionRegistryTest::TearDown();
  }
  std::wstring ProductKey() const { return L"SOFTWARE\\Orvalis\\" + product_; }

  struct RawValue {
    DWORD type;
    std::vector<BYTE> bytes;
  };
  static std::optional<RawValue> ReadRaw(HKEY root, const wchar_t* key, const wchar_t* name) {
    DWORD type = 0;
    DWORD size = 0;
    if (::RegGetValueW(root, key, name, RRF_RT_ANY, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    RawValue value{type, std::vector<BYTE>(size)};
    if (::RegGetValueW(root, key, name, RRF_RT_ANY, &type, value.bytes.data(), &size) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    value.bytes.resize(size);
    return value;
  }

  static constexpr wchar_t kModeKey[] = L"SOFTWARE\\Orvalis\\Quillorane\\Settings\\Common";
  std::wstring product_;
  std::filesystem::path install_;
  std::optional<RawValue> mode_;
};

// Whole text of a Linux file as Wine shows it under Z:, without the line
// break at its end; empty when there is none.
std::wstring LinuxFileLine(const wchar_t* path) {
  std::ifstream in{std::filesystem::path(path)};
  std::string line;
  std::getline(in, line);
  return base::Utf8ToWide(line);
}

std::wstring Trimmed(std::wstring text) {
  const size_t first = text.find_first_not_of(L' ');
  if (first == std::wstring::npos) return L"";
  const size_t last = text.find_last_not_of(L' ');
  return text.substr(first, last - first + 1);
}

TEST_F(BuildSystemInfoTextTest, NineLabelsInOrderWithTheirProbes) {
  ASSERT_TRUE(base::WriteRegString(HKEY_LOCAL_MACHINE, kKey, L"DisplayVersion", L"QL42H9"));
  ASSERT_TRUE(base::WriteRegString(HKEY_LOCAL_MACHINE, ProductKey(), L"Version", L"7.3.25.604"));
  ASSERT_TRUE(base::WriteRegString(HKEY_LOCAL_MACHINE, ProductKey(), L"InstallPath", install_.wstring()));
  ASSERT_TRUE(base::WriteRegString(HKEY_CURRENT_USER, ProductKey() + L"\\QuilloraneEmulator", L"Version", L"2.8.0.71"));
  ASSERT_TRUE(base::WriteRegQword(HKEY_CURRENT_USER, kModeKey, L"PerformanceMode", 2));

  const SystemInfoList list = BuildSystemInfoText("4.6.0 NVIDIA 537.58 \xE2\x84\xA2");
  ASSERT_EQ(list.size(), 9u);
  const wchar_t* const labels[] = {L"\u64CD\u4F5C\u7CFB\u7EDF",
                                   L"CPU\u578B\u53F7",
                                   L"\u4E3B\u677F",
                                   L"\u5185\u5B58",
                                   L"\u663E\u5361\u578B\u53F7",
                                   L"OpenGL\u7248\u672C",
                                   L"OrvalisQuillorane\u7248\u672C",
                                   L"OrvalisQuillorane\u8DEF\u5F84",
                                   L"\u6027\u80FD\u914D\u7F6E"};
  for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].first, labels[i]) << i;

  // A 64-bit Windows of a known edition, with the planted release.
  EXPECT_TRUE(std::regex_match(list[0].second, std::wregex(L"Microsoft Windows (7|8|8\\.1|10|11) 64\u4F4D QL42H9")))
      << base::WideToUtf8(list[0].second);
  // Wine's registry carries the processor's brand string as well.
  EXPECT_EQ(Trimmed(list[1].second),
            Trimmed(base::ReadRegString(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
                                        L"ProcessorNameString", L"\x1")));
  // Wine takes the board from Linux's DMI data, and names a board it cannot
  // see "Base Board".
  const std::wstring board = LinuxFileLine(L"Z:\\sys\\class\\dmi\\id\\board_name");
  EXPECT_EQ(list[2].second, board.empty() ? L"Base Board" : board);

  // Only the total is steady enough to compare while other programs run.
  MEMORYSTATUSEX memory{};
  memory.dwLength = sizeof(memory);
  ASSERT_TRUE(::GlobalMemoryStatusEx(&memory));
  const std::wstring& memory_text = list[3].second;
  const std::wstring available_mark = L"GB\uFF08\u53EF\u7528\uFF09/ ";  // GB（可用）/
  const std::wstring total_mark = L"GB\uFF08\u603B\u5185\u5B58\uFF09";   // GB（总内存）
  const size_t available_end = memory_text.find(available_mark);
  ASSERT_NE(available_end, std::wstring::npos) << base::WideToUtf8(memory_text);
  const std::wstring available = memory_text.substr(0, available_end);
  const std::wstring total = memory_text.substr(available_end + available_mark.size());
  ASSERT_TRUE(total.size() > total_mark.size() && total.ends_with(total_mark)) << base::WideToUtf8(memory_text);
  const std::wstring total_digits = total.substr(0, total.size() - total_mark.size());
  for (const std::wstring& digits : {available, total_digits}) {
    ASSERT_TRUE(!digits.empty() && digits.find_first_not_of(L"0123456789") == std::wstring::npos)
        << base::WideToUtf8(memory_text);
  }
  const uint64_t total_gib = std::stoull(total_digits);
  EXPECT_GE(total_gib * kGiB, memory.ullTotalPhys);  // whole GiB, rounded up
  EXPECT_LT((total_gib - 1) * kGiB, memory.ullTotalPhys);
  EXPECT_LE(std::stoull(available), total_gib);

  // One "name(driver date)" line per display adapter Windows names.
  std::set<std::wstring> adapters;
  DISPLAY_DEVICEW device{};
  device.cb = sizeof(device);
  for (DWORD i = 0; ::EnumDisplayDevicesW(nullptr, i, &device, 0); ++i) adapters.insert(device.DeviceString);
  ASSERT_FALSE(adapters.empty());
  std::wstringstream lines(list[4].second);
  size_t count = 0;
  for (std::wstring line; std::getline(lines, line); ++count) {
    std::wsmatch parts;
    ASSERT_TRUE(std::regex_match(line, parts, std::wregex(L"(.+)\\(([0-9]{1,2}-[0-9]{1,2}-[0-9]{4})?\\)")))
        << base::WideToUtf8(line);
    EXPECT_EQ(adapters.count(parts[1].str()), 1u) << base::WideToUtf8(line);
  }
  EXPECT_GE(count, 1u);

  EXPECT_EQ(list[5].second, L"4.6.0 NVIDIA 537.58 \u2122");
  EXPECT_EQ(list[6].second, L"7.3.25.604");
  EXPECT_EQ(list[7].second, install_.wstring() + L"\\Application\\2.8.0.71");
  EXPECT_EQ(list[8].second, L"\u4F4E");  // low
}

// The section names the client's folder by the user's own version, as it
// always did, but only names it: the elevated installer that writes it makes
// no folder in the install folder for it, neither the one that version names
// (which a user may point anywhere a version can) nor any above it.
TEST_F(BuildSystemInfoTextTest, TheClientsFolderIsNamedNotMade) {
  ASSERT_TRUE(base::WriteRegString(HKEY_LOCAL_MACHINE, ProductKey(), L"InstallPath", install_.wstring()));
  const std::wstring client_key = ProductKey() + L"\\QuilloraneEmulator";
  ASSERT_TRUE(base::WriteRegString(HKEY_LOCAL_MACHINE, client_key, L"Version", L"3.0.0.1"));
  ASSERT_TRUE(base::WriteRegString(HKEY_CURRENT_USER, client_key, L"Version", L"2.8.0.71"));
  struct Case {
    const char* what;
    bool machines_folder_stands;  // the install as the client's setup left it
  };
  for (const Case c : {Case{"nothing installed", false}, Case{"the machine's version installed", true}}) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    std::filesystem::remove_all(install_, ec);
    if (c.machines_folder_stands) std::filesystem::create_directories(install_ / L"Application" / L"3.0.0.1");

    const SystemInfoList list = BuildSystemInfoText("");

    ASSERT_EQ(list.size(), 9u);
    EXPECT_EQ(list[7].second, install_.wstring() + L"\\Application\\2.8.0.71");
    EXPECT_FALSE(std::filesystem::exists(install_ / L"Application" / L"2.8.0.71"));
    EXPECT_EQ(std::filesystem::exists(install_ / L"Application"), c.machines_folder_stands);
    EXPECT_EQ(std::filesystem::exists(install_), c.machines_folder_stands);
  }
}

TEST_F(BuildSystemInfoTextTest, BrokenUtf8OpenglVersionIsConvertedNotRefused) {
  const SystemInfoList list = BuildSystemInfoText(std::string("\xFF\xFE\x00gl", 5));
  ASSERT_EQ(list.size(), 9u);
  EXPECT_FALSE(list[5].second.empty());
}

}  // namespace
}  // namespace probes
