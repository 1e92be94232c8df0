// The client-update request's body and the component names it accepts.
#include <gtest/gtest.h>

#include "src/zephris_install/src/global_config/global_config.h"
#include "src/zephris_install/src/tool/client_update.h"

namespace {

struct NameCase {
  const char* name;
  bool plain;
};

// A name must stay one entry of the component folder once Windows has
// trimmed it and looked it up: no separators, no trailing dots or blanks (the
// folder itself for "..."), no devices.
TEST(ClientUpdateTest, OnlyPlainFileNamesAreComponentNames) {
  const NameCase cases[] = {
      // Plain names.
      {"client", true}, {"Engine_2.1-x64", true}, {"a.b", true},
      {".hidden", true}, {"con1", true}, {"COM0", true}, {"LPT10", true}, {"console", true}, {"nul_", true},
      {"auxiliary.txt", true}, {"a..b", true},
      // Empty, dots only, trailing dots and blanks.
      {"", false}, {".", false}, {"..", false}, {"...", false}, {"....", false}, {"a.", false}, {"a ", false},
      {" ", false}, {"a. ", false}, {". .", false},
      // Separators and other path syntax.
      {"../x", false}, {"..\\x", false}, {"..\\..\\..\\victim", false}, {"a/b", false}, {"a\\b", false},
      {"C:x", false}, {"a:stream", false}, {"\\\\?\\C:\\x", false},
      // Blanks, letters beyond ASCII, characters Windows forbids, control
      // characters.
      {"a b", false}, {"\xE5\xA4\xB8", false}, {"a+b", false},
      {"x*", false}, {"x?", false}, {"a<b", false}, {"a>b", false}, {"a|b", false}, {"a\"b", false},
      {"a\tb", false}, {"a\nb", false}, {"a\x01", false}, {"a\x1F" "b", false}, {"a\x7F" "b", false},
      // Devices, in any case and with any extension.
      {"CON", false}, {"con", false}, {"Prn", false}, {"AUX", false}, {"NUL", false}, {"nul.txt", false},
      {"NUL .txt", false}, {"con.tar.gz", false}, {"COM1", false}, {"com9.7z", false}, {"LPT1", false},
      {"lpt9", false}, {"CONIN$", false}, {"conout$.x", false},
  };
  for (const NameCase& c : cases) EXPECT_EQ(IsPlainComponentName(c.name), c.plain) << "'" << c.name << "'";
  // A NUL byte inside the name is a control character too.
  EXPECT_FALSE(IsPlainComponentName(std::string_view("a\0b", 3)));
}

// The experiment id goes into HKLM as it stands: only a short plain word.
TEST(ClientUpdateTest, OnlyShortPlainWordsAreExperimentIds) {
  const std::string longest(64, 'x');
  const std::string too_long(65, 'x');
  const NameCase cases[] = {
      {"", true}, {"0", true}, {"exp_42", true}, {"A-b.9", true}, {longest.c_str(), true},
      {too_long.c_str(), false}, {"a b", false}, {"a\\b", false}, {"a/b", false}, {"%PATH%", false},
      {"a\nb", false}, {"a\x01", false}, {"\xE5\xA4\xB8", false}, {"a;b", false}, {"\"", false},
  };
  for (const NameCase& c : cases) EXPECT_EQ(IsPlainExperimentId(c.name), c.plain) << "'" << c.name << "'";
  EXPECT_FALSE(IsPlainExperimentId(std::string_view("a\0b", 3)));
}

TEST(ClientUpdateTest, RequestCarriesTheLowBitsOfTheChannel) {
  GlobalConfig::Instance().channel_id = 0x1'0000'0007ull;
  const ClientUpdateRequest request = BuildClientUpdateRequest();
  EXPECT_EQ(request.supply_channel, 7u);
  EXPECT_EQ(request.scene, 2);
  EXPECT_EQ(request.guid.size(), 32u);

  nlohmann::json json;
  ClientUpdateRequestToJson(json, request);
  EXPECT_EQ(json["supply_channel"], 7u);
  EXPECT_EQ(json["scene"], 2);
  EXPECT_EQ(json["oem_type"], 0);
  EXPECT_EQ(json["guid"], request.guid);
  EXPECT_EQ(json["env_info"].size(), 28u);
}

}  // namespace
