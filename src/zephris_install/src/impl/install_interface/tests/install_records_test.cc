// Reading the records that other processes send: a number that its field
// cannot hold is refused as a JSON error, which the handlers log and drop.
#include "src/zephris_install/src/impl/install_interface/install_records.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

struct RecordCase {
  const char* label;
  std::function<void(const json&)> read;
  const char* text;
};

const json kState = json::parse(R"({"app_id":"a","state":"s","progress":"1","completed_size":"2",
                                    "total_size":"3","download_speed":"4","is_installing_engine":false})");

json StateWith(const char* key, json value) {
  json state = kState;
  state[key] = std::move(value);
  return state;
}

void ReadState(const json& value) {
  InstallerAppInstallState state;
  InstallerAppInstallStateFromJson(value, state);
}

void ReadCtrl(const json& value) {
  InstallCtrl ctrl;
  InstallCtrlFromJson(value, ctrl);
}

void ReadStop(const json& value) {
  QueryStopDownload query;
  QueryStopDownloadFromJson(value, query);
}

class RecordOutOfRangeTest : public testing::TestWithParam<RecordCase> {};

TEST_P(RecordOutOfRangeTest, IsRefused) {
  const json value = json::parse(GetParam().text);
  EXPECT_THROW(GetParam().read(value), json::out_of_range) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordOutOfRangeTest,
    testing::Values(RecordCase{"CtrlCodeHugeFloat", ReadCtrl, R"({"code":1e20})"},
                    RecordCase{"CtrlCodeHugeNegative", ReadCtrl, R"({"code":-1e20})"},
                    RecordCase{"CtrlCodeWideInteger", ReadCtrl, R"({"code":4294967297})"},
                    RecordCase{"StopChannelNegative", ReadStop, R"({"channel_id":-1.0})"},
                    RecordCase{"StopChannelHuge", ReadStop, R"({"channel_id":1e30})"},
                    RecordCase{"StateAppTypeHuge", [](const json&) { ReadState(StateWith("app_type", 1e20)); }, "{}"}),
    [](const testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.label); });

TEST(RecordNumbersTest, NumbersInRangeAreRead) {
  InstallCtrl ctrl;
  InstallCtrlFromJson(json::parse(R"({"code":2.7})"), ctrl);
  EXPECT_EQ(ctrl.code, 2);
  QueryStopDownload query;
  QueryStopDownloadFromJson(json::parse(R"({"channel_id":18446744073709551615})"), query);
  EXPECT_EQ(query.channel_id, 18446744073709551615ull);
  InstallerAppInstallState state;
  InstallerAppInstallStateFromJson(StateWith("app_type", -2147483648), state);
  EXPECT_EQ(state.app_type, -2147483648LL);
}

}  // namespace
