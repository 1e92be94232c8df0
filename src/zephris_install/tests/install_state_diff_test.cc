// The comparison of what an install left with what a clean install left: a
// value, file, key or link that differs is named; the machine's answers of
// the moment are not.
#include "src/zephris_install/tests/install_state_diff.h"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;
using installer_test::InstallStateDifferences;

constexpr char kProduct[] = "HKLM\\Software\\Orvalis\\Quillorane";

// A snapshot as testing/install_state writes it, with `values` under the
// product's key.
json StateWith(const json& values, const json& files = json::object()) {
  json named = json::object();
  for (const auto& [name, value] : values.items()) named[std::string(kProduct) + "\\" + name] = value;
  return {{"keys", json::array({kProduct})},
          {"values", named},
          {"files", files},
          {"links", json::object({{"C:\\Users\\Public\\Desktop\\Quillorane.lnk", {{"target", "C:\\q.exe"}}}})}};
}

TEST(InstallStateDifferencesTest, NamesWhatDiffersAndNotTheMachinesAnswers) {
  struct Case {
    const char* what;
    json clean;
    json now;
    std::string differences;
  };
  const Case cases[] = {
      {"the same", StateWith({{"Version", "sz:1.0.0.0"}}), StateWith({{"Version", "sz:1.0.0.0"}}), ""},
      {"a value differs", StateWith({{"Version", "sz:1.0.0.0"}}), StateWith({{"Version", "sz:0.9.0.0"}}),
       std::string("values: ") + kProduct + "\\Version is \"sz:0.9.0.0\", a clean install left \"sz:1.0.0.0\"\n"},
      {"a value missing", StateWith({{"Version", "sz:1.0.0.0"}}), StateWith(json::object()),
       std::string("values: missing ") + kProduct + "\\Version\n"},
      {"the disc type measured otherwise", StateWith({{"VDIImageDiscType", "qword:1"}}),
       StateWith({{"VDIImageDiscType", "qword:0"}}), ""},
      {"the disc type missing", StateWith({{"VDIImageDiscType", "qword:1"}}), StateWith(json::object()),
       std::string("values: missing ") + kProduct + "\\VDIImageDiscType\n"},
      {"the disc type extra", StateWith(json::object()), StateWith({{"VDIImageDiscType", "qword:0"}}),
       std::string("values: extra ") + kProduct + "\\VDIImageDiscType = \"present\"\n"},
      {"the IPC count differs", StateWith({{"ipc_send_analysis", "dword:3"}}),
       StateWith({{"ipc_send_analysis", "dword:7"}}), ""},
      {"a file differs", StateWith(json::object(), {{"C:/q/a.dll", "sha:1"}}),
       StateWith(json::object(), {{"C:/q/a.dll", "sha:2"}}),
       "files: C:/q/a.dll is \"sha:2\", a clean install left \"sha:1\"\n"},
      {"the client's command line differs", StateWith(json::object(), {{"C:/q/Quillorane.cmdline.txt", "sha:1"}}),
       StateWith(json::object(), {{"C:/q/Quillorane.cmdline.txt", "sha:2"}}), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InstallStateDifferences(c.clean, c.now), c.differences) << c.what;
  }
}

TEST(InstallStateDifferencesTest, NamesAKeyMissingOrExtra) {
  json clean = StateWith(json::object());
  json now = clean;
  now["keys"] = json::array({std::string(kProduct) + "\\Left"});
  EXPECT_EQ(InstallStateDifferences(clean, now),
            std::string("keys: missing ") + kProduct + "\nkeys: extra " + kProduct + "\\Left\n");
}

}  // namespace
