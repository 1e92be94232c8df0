// The telemetry configuration, the common parameters and the volatile
// getters over the Wine registry of a product name of each case's own.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>

#include "base/path_manager.h"
#include "base/registry.h"
#include "base/text_conversion.h"
#include "base/tests/settings_test_util.h"
#include "report/init_report.h"
#include "report/volatile_params.h"
#include "src/zephris_install/src/boot/installer_report_source.h"

namespace {

using settings_test::GetRawValue;
using settings_test::ScopedTestProduct;

struct KeyValue {
  const char* key;
  const char* value;
};

struct KeySize {
  const char* key;
  size_t size;
};

// Each key's value as |read| finds it, named in the failure.
template <size_t N, typename Read>
void ExpectValues(const KeyValue (&rows)[N], Read read) {
  for (const KeyValue& row : rows) EXPECT_EQ(read(row.key), row.value) << row.key;
}

TEST(BuildVireonConfigTest, DebugOnlyForTheQwordOne) {
  struct Case {
    const char* name;
    std::function<void(const std::wstring& key)> set;
    bool debug;
  } cases[] = {
      {"absent", [](const std::wstring&) {}, false},
      {"1", [](const std::wstring& key) { settings_test::SetQword(HKEY_LOCAL_MACHINE, key, L"DEV_enable_vireon_debug", 1); }, true},
      {"2", [](const std::wstring& key) { settings_test::SetQword(HKEY_LOCAL_MACHINE, key, L"DEV_enable_vireon_debug", 2); }, false},
      {"dword 1", [](const std::wstring& key) { settings_test::SetDword(HKEY_LOCAL_MACHINE, key, L"DEV_enable_vireon_debug", 1); }, false},
      {"text 1", [](const std::wstring& key) { settings_test::SetString(HKEY_LOCAL_MACHINE, key, L"DEV_enable_vireon_debug", L"1"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTestProduct product;
    c.set(product.key());
    vireon::VireonConfig config;
    config.exit_wait_ms = 1234;
    BuildVireonConfig(config);
    EXPECT_EQ(config.debug, c.debug);
    EXPECT_EQ(config.app_key, "0HTB3WNE6YQ8JCU5");
    EXPECT_EQ(config.exit_wait_ms, 1234);  // left as the caller set it
    ASSERT_GE(config.db_path.size(), 3u);
    EXPECT_EQ(config.db_path.substr(config.db_path.size() - 3), "\\db") << config.db_path;
  }
}

TEST(CommonReportParamsTest, NineteenKeysWithTheirFixedValues) {
  ConnectInstallerReport();
  ScopedTestProduct product;
  zephris_report::ReportParams params{{"biz_id", "stale"}};
  BuildCommonReportParams(params);
  EXPECT_EQ(params.size(), 19u);
  const KeyValue fixed[] = {
      {"biz_id", "Quillorane"},  {"system_type", "windows"}, {"power_strategy", "0"},
      {"install_source", ""},  // no "InstallSource" value
      {"architecture", "x64"},
  };
  ExpectValues(fixed, [&](const char* key) { return params.at(key); });
  const KeySize sized[] = {{"session_id", 36}, {"guid", 32}, {"tuvo_guid", 32}};
  for (const KeySize& k : sized) EXPECT_EQ(params.at(k.key).size(), k.size) << k.key;
  for (const char* key : {"physical_memory", "logic_cpu_core_number"}) EXPECT_NE(params.at(key), "0") << key;
  // The telemetry device id is where the product's other programs read it.
  EXPECT_EQ(base::WideToUtf8(base::ReadRegString(HKEY_LOCAL_MACHINE, base::PathManager::GetInstance().GetEnvKey(),
                                                 L"svid", L"")),
            params.at("guid"));

  settings_test::SetString(HKEY_LOCAL_MACHINE, product.key(), L"InstallSource", L"{\"from\":\"page\"}");
  zephris_report::ReportParams again;
  BuildCommonReportParams(again);
  EXPECT_EQ(again.at("install_source"), "{\"from\":\"page\"}");
  EXPECT_NE(again.at("session_id"), params.at("session_id"));
}

TEST(SaveVtStateTest, WritesTheStateSignExtended) {
  ScopedTestProduct product;
  ASSERT_TRUE(SaveVtState(-1));
  const auto raw = GetRawValue(HKEY_LOCAL_MACHINE, product.key(), L"VtState");
  ASSERT_TRUE(raw.found && raw.type == REG_QWORD && raw.bytes.size() == 8);
  uint64_t value = 0;
  std::memcpy(&value, raw.bytes.data(), 8);
  EXPECT_EQ(value, ~uint64_t{0});
}

TEST(VolatileParamsTest, ThirtyFiveKeysAndTheirValuesWithoutStoredValues) {
  ScopedTestProduct product;
  zephris_report::VolatileParamGetters getters;
  param::InitVolatileParams(getters);
  ASSERT_EQ(getters.size(), 35u);
  auto value = [&](const char* key) { return getters.at(key)(); };
  const KeyValue defaults[] = {
      {"hyperv_enable", ""},
      {"vt_enable", ""},
      {"client_type", ""},
      {"media_channel", "2000"},
      {"main_version", "1.0.0.0"},
      {"abox_version", "1.0.0.0"},
      {"exp_id", "0"},
      {"region", "CN"},
      {"imei", ""},
      {"login_openid", ""},
      {"d36", ""},  // no device-id library in the prefix
      {"is_system_tray_mode", "-1"},
      {"image_boot_count", "0"},
      {"graphics_card_count", "1"},
      {"graphics_type", ""},
  };
  ExpectValues(defaults, value);
  const std::string memory = value("memory_avail_phys");
  EXPECT_EQ(memory.substr(memory.size() - 2), "MB");
  const std::string resolution = value("resolution");
  EXPECT_NE(resolution.find('x'), std::string::npos) << resolution;
}

TEST(VolatileParamsTest, StoredValuesAreRead) {
  ScopedTestProduct product;
  const std::wstring client_key = base::PathManager::GetInstance().GetRegistryKey(base::ComponentKind::kClient);
  settings_test::SetQword(HKEY_LOCAL_MACHINE, product.key(), L"HyperVState", 1);
  settings_test::SetQword(HKEY_LOCAL_MACHINE, product.key(), L"VtState", 0);
  settings_test::SetQword(HKEY_CURRENT_USER, product.key(), L"ClientType", 0);
  settings_test::SetQword(HKEY_LOCAL_MACHINE, product.key(), L"ChannelId", 4294967297ULL);
  settings_test::SetString(HKEY_CURRENT_USER, client_key, L"CurrentDpi", L"1.5");
  settings_test::SetString(HKEY_LOCAL_MACHINE, product.key(), L"ExperimentId", L"42");
  zephris_report::VolatileParamGetters getters;
  param::InitVolatileParams(getters);
  const KeyValue stored[] = {{"hyperv_enable", "1"}, {"vt_enable", "0"}, {"client_type", "0"},
                             {"media_channel", "1"},  // the low 32 bits
                             {"dpi", "1.5"},          {"exp_id", "42"}};
  ExpectValues(stored, [&](const char* key) { return getters.at(key)(); });
  base::DeleteRegTree(HKEY_CURRENT_USER, client_key);
}

// The client's stored scale is the user's value: only a short decimal number
// is taken, anything else counts as none and the screen's own scale is sent.
TEST(VolatileParamsTest, OnlyAShortNumberIsTakenAsTheStoredScale) {
  ScopedTestProduct product;
  const std::wstring client_key = base::PathManager::GetInstance().GetRegistryKey(base::ComponentKind::kClient);
  zephris_report::VolatileParamGetters getters;
  param::InitVolatileParams(getters);
  const std::string screens = getters.at("dpi")();
  const struct {
    std::wstring stored;
    bool taken;
  } cases[] = {
      {L"1.5", true}, {L"1.25", true}, {L"144", true}, {L"1234567890.12345", true},
      {L"12345678901.12345", false}, {std::wstring(1 << 16, L'1'), false}, {L"1.5\r\nplanted", false},
      {L"1.5.5", false}, {L".5", false}, {L"1.", false}, {L"-1", false}, {L"1,5", false}, {L"x", false},
      {L"\u00B9", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(base::WideToUtf8(c.stored.substr(0, 32)));
    settings_test::SetString(HKEY_CURRENT_USER, client_key, L"CurrentDpi", c.stored);
    EXPECT_EQ(getters.at("dpi")(), c.taken ? base::WideToUtf8(c.stored) : screens);
  }
  base::DeleteRegTree(HKEY_CURRENT_USER, client_key);
}

// Numbers of the user's keys are read only from a REG_QWORD: a value of
// another type counts as none.
TEST(VolatileParamsTest, CountersOfAnotherTypeCountAsNone) {
  ScopedTestProduct product;
  const std::wstring client_key = base::PathManager::GetInstance().GetRegistryKey(base::ComponentKind::kClient);
  const std::wstring env_key = base::PathManager::GetInstance().GetEnvKey();
  zephris_report::VolatileParamGetters getters;
  param::InitVolatileParams(getters);
  const struct {
    const char* param;
    const std::wstring* key;
    const wchar_t* name;
    const char* none;
  } values[] = {
      {"is_system_tray_mode", &client_key, L"is_system_tray_mode", "-1"},
      {"image_boot_count", &env_key, L"ImageBootCount", "0"},
  };
  for (const auto& v : values) {
    SCOPED_TRACE(v.param);
    settings_test::SetQword(HKEY_CURRENT_USER, *v.key, v.name, 1);
    EXPECT_EQ(getters.at(v.param)(), "1");
    settings_test::SetString(HKEY_CURRENT_USER, *v.key, v.name, L"1");
    EXPECT_EQ(getters.at(v.param)(), v.none);
    settings_test::SetDword(HKEY_CURRENT_USER, *v.key, v.name, 1);
    EXPECT_EQ(getters.at(v.param)(), v.none);
    const uint64_t one = 1;
    settings_test::SetRawValue(HKEY_CURRENT_USER, *v.key, v.name, REG_BINARY, &one, sizeof(one));
    EXPECT_EQ(getters.at(v.param)(), v.none);
  }
  base::DeleteRegTree(HKEY_CURRENT_USER, client_key);
}

// The user's numbers the reports carry, each within what its writer gives
// it: one outside counts as none (the machine's, for the client type, else
// the report's "none"); a machine's real values pass.
struct UsersNumberCase {
  const char* name;
  const char* param;
  uint64_t stored;  // the user's REG_QWORD
  const char* sent;
};

void PrintTo(const UsersNumberCase& c, std::ostream* os) { *os << c.name; }

class UsersNumberTest : public testing::TestWithParam<UsersNumberCase> {};

TEST_P(UsersNumberTest, IsSentOnlyWithinItsRange) {
  const UsersNumberCase& c = GetParam();
  ScopedTestProduct product;
  const std::wstring client_key = base::PathManager::GetInstance().GetRegistryKey(base::ComponentKind::kClient);
  const std::wstring env_key = base::PathManager::GetInstance().GetEnvKey();
  // The machine's own type, which a user's value of none defers to.
  settings_test::SetQword(HKEY_LOCAL_MACHINE, product.key(), L"ClientType", 1);
  const std::string which = c.param;
  const std::wstring key = which == "client_type" ? product.key() : which == "image_boot_count" ? env_key : client_key;
  const wchar_t* name = which == "client_type"        ? L"ClientType"
                        : which == "image_boot_count" ? L"ImageBootCount"
                                                      : L"is_system_tray_mode";
  settings_test::SetQword(HKEY_CURRENT_USER, key, name, c.stored);
  zephris_report::VolatileParamGetters getters;
  param::InitVolatileParams(getters);
  EXPECT_EQ(getters.at(c.param)(), c.sent);
  base::DeleteRegTree(HKEY_CURRENT_USER, client_key);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UsersNumberTest,
    testing::Values(UsersNumberCase{"TypeOfTheUser", "client_type", 2, "2"},
                    UsersNumberCase{"TypeMinusOneSignExtended", "client_type", ~uint64_t{0}, "1"},
                    UsersNumberCase{"TypeAllOnesOf32Bits", "client_type", 0xFFFFFFFFull, "1"},
                    UsersNumberCase{"TypeTwoInTheLowBitsOfMore", "client_type", 0x100000002ull, "1"},
                    UsersNumberCase{"TrayMode", "is_system_tray_mode", 1, "1"},
                    UsersNumberCase{"NoTrayMode", "is_system_tray_mode", 0, "0"},
                    UsersNumberCase{"TrayModeAllOnesOf32Bits", "is_system_tray_mode", 0xFFFFFFFFull, "-1"},
                    UsersNumberCase{"TrayModeMinusOne", "is_system_tray_mode", ~uint64_t{0}, "-1"},
                    UsersNumberCase{"TrayModeHuge", "is_system_tray_mode", uint64_t{1} << 40, "-1"},
                    UsersNumberCase{"BootCount", "image_boot_count", 1234, "1234"},
                    UsersNumberCase{"BootCountAllOnesOf32Bits", "image_boot_count", 0xFFFFFFFFull, "0"},
                    UsersNumberCase{"BootCountMinusOne", "image_boot_count", ~uint64_t{0}, "0"},
                    UsersNumberCase{"BootCountHuge", "image_boot_count", uint64_t{1} << 40, "0"}),
    [](const testing::TestParamInfo<UsersNumberCase>& info) { return std::string(info.param.name); });

TEST(VolatileParamsTest, CpuSpecialInstructionCodes) {
  struct Case {
    uint32_t ecx;
    uint32_t ebx;
    unsigned code;
  } cases[] = {
      {0, 0, 0},
      {1u << 28, 0, 1},
      {0, 1u << 5, 10},
      {1u << 25, 0, 100},
      {1u << 22, 0, 1000},
      {(1u << 28) | (1u << 25), 0, 101},
      {(1u << 28) | (1u << 25) | (1u << 22), 1u << 5, 1111},
      {~((1u << 28) | (1u << 25) | (1u << 22)), ~(1u << 5), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(param::CpuSpecialInstructionCode(c.ecx, c.ebx), c.code) << c.code;
}

}  // namespace
