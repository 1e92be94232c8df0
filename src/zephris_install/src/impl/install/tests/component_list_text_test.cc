// The texts of a component list where they leave it: component names as
// folder entries, the list's version, the experiment id.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "src/zephris_install/src/impl/install/component_list_text.h"

namespace {

struct TextCase {
  std::string text;
  bool taken;
};

// A name is a display name: anything that stays one entry of the component
// folder once Windows has looked it up, and no more.
TEST(ComponentNameTest, DisplayNamesAreTakenAndOnlyWhatLeavesTheFolderIsNot) {
  const TextCase cases[] = {
      // Names as the maker writes them.
      {"client", true}, {"Engine_2.1-x64", true}, {"a.b", true}, {".hidden", true}, {"a..b", true},
      {"a b", true}, {" leading blank", true}, {"Quillorane 客户端", true}, {"虚拟化 引擎 (x64)", true},
      {"a+b", true}, {"a;b,c=d&e", true}, {"#1 [beta] {x} ~!@$%^'`", true}, {"%PATH%", true}, {"É", true},
      {"\xF0\x9F\x8E\xAE game", true},
      // Almost devices.
      {"con1", true}, {"COM0", true}, {"LPT10", true}, {"COM", true}, {"console", true}, {"nul_", true},
      {"auxiliary.txt", true}, {"CONOUT", true}, {"xCON", true},
      // As long as a name may be, counted in UTF-16 units.
      {std::string(kMaxComponentNameUnits, 'x'), true},
      {[] { std::string s; for (size_t i = 0; i < kMaxComponentNameUnits; ++i) s += "客"; return s; }(), true},
      {std::string(kMaxComponentNameUnits + 1, 'x'), false},
      {[] { std::string s; for (size_t i = 0; i <= kMaxComponentNameUnits; ++i) s += "客"; return s; }(), false},
      // Empty, dots only, trailing dots and blanks.
      {"", false}, {".", false}, {"..", false}, {"...", false}, {"....", false}, {"a.", false}, {"a ", false},
      {" ", false}, {"a. ", false}, {". .", false}, {"客户端.", false},
      // Separators and other path syntax.
      {"../x", false}, {"..\\x", false}, {"..\\..\\..\\victim", false}, {"a/b", false}, {"a\\b", false},
      {"C:x", false}, {"a:stream", false}, {"a::$DATA", false}, {"\\\\?\\C:\\x", false},
      // Characters Windows allows in no name, control characters.
      {"x*", false}, {"x?", false}, {"a<b", false}, {"a>b", false}, {"a|b", false}, {"a\"b", false},
      {"a\tb", false}, {"a\nb", false}, {"a\x01", false}, {"a\x1F" "b", false}, {"a\x7F" "b", false},
      {"a\xC2\x85" "b", false}, {std::string("a\0b", 3), false},
      // Not UTF-8.
      {"a\xFF", false}, {"\xC3", false}, {"\xED\xA0\x80", false},
      // Devices, in any case and with any extension.
      {"CON", false}, {"con", false}, {"Prn", false}, {"AUX", false}, {"NUL", false}, {"nul.txt", false},
      {"NUL .txt", false}, {"con.tar.gz", false}, {"COM1", false}, {"com9.7z", false}, {"LPT1", false},
      {"lpt9", false}, {"CONIN$", false}, {"conout$.x", false}, {"COM\xC2\xB9", false}, {"lpt\xC2\xB3.log", false},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(ComponentNameProblem(c.text).empty(), c.taken) << "'" << c.text << "': " << ComponentNameProblem(c.text);
  }
}

TEST(ComponentListVersionTest, OnlyDottedRunsOfDigitsAreVersions) {
  const TextCase cases[] = {
      {"5.0.0.1", true}, {"1", true}, {"10.20", true}, {"0.0.0.0", true}, {"65536.1.2.3", true},
      {"", false}, {".", false}, {"1.", false}, {".1", false}, {"1..2", false}, {"1.2.3.4.5", false},
      {"a", false}, {"1.2b", false}, {" 1", false}, {"1 ", false}, {"..\\x", false}, {"5.0.0.1 planted", false},
  };
  for (const TextCase& c : cases) EXPECT_EQ(IsPlainVersion(c.text), c.taken) << "'" << c.text << "'";
}

// Any printable text is an experiment id; one that would break the lines of
// the log or the telemetry, or outgrow every event, is not.
TEST(ExperimentIdTextTest, PrintableTextUpToTheBoundIsWritten) {
  const TextCase cases[] = {
      {"", true}, {"0", true}, {"exp_42", true}, {"a b", true}, {"a\\b", true}, {"a/b", true}, {"%PATH%", true},
      {"a;b", true}, {"\"", true}, {"..\\..\\x;%PATH%", true}, {"exp:2024/b,c;d=1 (A|B) 实验", true},
      {std::string(kMaxExperimentIdBytes, 'x'), true},
      {std::string(kMaxExperimentIdBytes + 1, 'x'), false}, {"a\nb", false}, {"a\r", false}, {"a\x01", false},
      {"\x7F", false}, {"a\xC2\x9F", false}, {std::string("a\0b", 3), false}, {"\xC3", false}, {"a\xFF", false},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(ExperimentIdProblem(c.text).empty(), c.taken) << "'" << c.text << "': " << ExperimentIdProblem(c.text);
  }
}

}  // namespace
