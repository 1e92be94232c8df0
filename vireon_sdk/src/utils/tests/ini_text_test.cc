// The ini text read and changed in memory against the profile functions
// themselves: for every file below, each lookup answers what
// GetPrivateProfileString answers, and a value set here reads back through
// them as the same value set with WritePrivateProfileString, in the same
// encoding.
#include "vireon_sdk/src/utils/ini_text.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/text_conversion.h"
#include "testing/telemetry/collector_rig.h"
#include "vireon_sdk/src/utils/tests/profile_peer.h"

namespace vireon {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

using profile_peer::FileBytes;
using profile_peer::PutBytes;
using profile_peer::kAbsent;

std::wstring Value(const IniText& ini, const std::wstring& section, const std::wstring& key) {
  return ini.Get(section, key).value_or(kAbsent);
}

// Files as other programs (or their users) leave them.
const struct {
  const char* what;
  std::string bytes;
} kFiles[] = {
    {"empty", ""},
    {"as the profile functions write it", "[app.exe]\r\nlogid=41\r\n[seq_time]\r\ntimestamp=99\r\n"},
    {"blanks, case and comments", "; comment\r\n\r\n[ App.EXE ]  trailing\r\n  LogId = 41 \r\n\tother=x y\t\r\n\r\n"
                                  "[Seq_Time]\r\ntimestamp=\"99\"\r\n;logid=3\r\n"},
    {"bare line ends and none at the end", "[app.exe]\nlogid=7\r[seq_time]\ntimestamp=5"},
    {"sections twice, keys twice", "[app.exe]\r\nlogid=1\r\n[seq_time]\r\n[app.exe]\r\nlogid=2\r\nfresh=3\r\n"
                                   "[seq_time]\r\ntimestamp=1\r\ntimestamp=2\r\n"},
    {"odd lines", "logid=top\r\n[app.exe\r\nlogid=open\r\n[app.exe]]\r\nlogid=bracket\r\n[app.exe]\r\n"
                  "logid\r\n=nameless\r\nlogid=late\r\nq='x'\r\nr=\"x\r\ns=\"\r\n"},
    {"a NUL in a value", "[app.exe]\r\nlogid=4\0" "2\r\nother=1\r\n"s},
    {"UTF-16 with its mark", "\xFF\xFE[\0a\0p\0p\0.\0e\0x\0e\0]\0\r\0\n\0l\0o\0g\0i\0d\0=\0\xE9\0\r\0\n\0"s},
    {"UTF-16 big-endian with its mark", "\xFE\xFF\0[\0a\0p\0p\0.\0e\0x\0e\0]\0\r\0\n\0l\0o\0g\0i\0d\0=\0" "5\0\r\0\n"s},
    {"UTF-8 with its mark", "\xEF\xBB\xBF[app.exe]\r\nlogid=\xC3\xA9\r\n"},
    {"ANSI above ASCII", "[app.exe]\r\nlogid=\xE9\r\n[\xE9t\xE9]\r\nk=1\r\n"},
};

const std::pair<std::wstring, std::wstring> kLookups[] = {
    {L"app.exe", L"logid"}, {L"APP.EXE", L"LOGID"}, {L"app.exe", L"other"},   {L"app.exe", L"fresh"},
    {L"app.exe", L"q"},     {L"app.exe", L"r"},     {L"app.exe", L"s"},       {L"app.exe", L""},
    {L"seq_time", L"timestamp"}, {L"seq_time", L"logid"}, {L"", L"logid"},    {L"app.exe]", L"logid"},
    {L"\u00e9t\u00e9", L"k"},    {L"missing", L"logid"},
};

const struct {
  std::wstring section;
  std::wstring key;
  std::wstring value;
} kWrites[] = {
    {L"app.exe", L"logid", L"42"},      {L"APP.EXE", L"LOGID", L"43"},  {L"app.exe", L"fresh", L"9"},
    {L"seq_time", L"timestamp", L"7"},  {L"new.exe", L"logid", L"1"},   {L"app.exe", L"logid", L"  padded "},
    {L"app.exe", L"logid", L"\u00e9"},
};

class IniTextTest : public ::testing::Test {
 protected:
  fs::path Path(const std::string& name) const { return fs::path(dir_.path()) / base::Utf8ToWide(name + ".ini"); }

  telemetry_rig::TempDir dir_;
};

TEST_F(IniTextTest, ReadsEveryValueAsTheProfileFunctionsDo) {
  for (const auto& file : kFiles) {
    SCOPED_TRACE(file.what);
    const fs::path path = Path("read");
    PutBytes(path, file.bytes);
    const IniText ini = IniText::FromBytes(file.bytes);
    for (const auto& [section, key] : kLookups) {
      EXPECT_EQ(Value(ini, section, key), profile_peer::Value(path, section, key))
          << base::WideToUtf8(section) << " / " << base::WideToUtf8(key);
    }
  }
}

TEST_F(IniTextTest, AValueSetHereReadsAsOneTheProfileFunctionsWrote) {
  int n = 0;
  for (const auto& file : kFiles) {
    for (const auto& write : kWrites) {
      SCOPED_TRACE(std::string(file.what) + ", " + base::WideToUtf8(write.section + L"/" + write.key));
      const fs::path theirs = Path("theirs" + std::to_string(n));
      const fs::path ours = Path("ours" + std::to_string(n++));
      PutBytes(theirs, file.bytes);
      profile_peer::Write(theirs, write.section, write.key, write.value);
      IniText ini = IniText::FromBytes(file.bytes);
      ini.Set(write.section, write.key, write.value);
      PutBytes(ours, ini.ToBytes());
      // The same encoding, its mark included.
      const std::string their_bytes = FileBytes(theirs);
      EXPECT_EQ(IniText::FromBytes(their_bytes).encoding(), ini.encoding());
      EXPECT_EQ(ini.ToBytes().substr(0, 2), their_bytes.substr(0, 2));
      for (const auto& [section, key] : kLookups) {
        EXPECT_EQ(profile_peer::Value(ours, section, key), profile_peer::Value(theirs, section, key))
            << base::WideToUtf8(section) << " / " << base::WideToUtf8(key);
      }
      EXPECT_EQ(profile_peer::Value(ours, write.section, write.key), profile_peer::Value(theirs, write.section, write.key));
      // And what the profile functions wrote reads the same here.
      EXPECT_EQ(Value(IniText::FromBytes(their_bytes), write.section, write.key), Value(ini, write.section, write.key));
    }
  }
}

// A file that is not there yet is made as the profile functions make it: ANSI
// text, no mark, every line ended by CR LF.
TEST_F(IniTextTest, ANewFileIsWrittenAsTheProfileFunctionsWriteIt) {
  const fs::path theirs = Path("new-theirs");
  profile_peer::Write(theirs, L"app.exe", L"logid", L"1");
  profile_peer::Write(theirs, L"seq_time", L"timestamp", L"1700000000123");
  profile_peer::Write(theirs, L"app.exe", L"other", L"x");
  IniText ini;
  ini.Set(L"app.exe", L"logid", L"1");
  ini.Set(L"seq_time", L"timestamp", L"1700000000123");
  ini.Set(L"app.exe", L"other", L"x");
  EXPECT_EQ(ini.encoding(), IniText::Encoding::kAnsi);
  EXPECT_EQ(ini.ToBytes(), FileBytes(theirs));
  EXPECT_EQ(ini.ToBytes(), "[app.exe]\r\nlogid=1\r\nother=x\r\n[seq_time]\r\ntimestamp=1700000000123\r\n");
}

// Lines the change does not touch stay as they were, blank ones included.
TEST_F(IniTextTest, OnlyTheChangedLineChanges) {
  const std::string before = "; kept\r\n\r\n[app.exe]\r\n  LogId = 41 \r\n\r\n[other]\nx = 1\n";
  IniText ini = IniText::FromBytes(before);
  ini.Set(L"app.exe", L"logid", L"42");
  EXPECT_EQ(ini.ToBytes(), "; kept\r\n\r\n[app.exe]\r\nLogId=42\r\n\r\n[other]\nx = 1\n");
  ini.Set(L"app.exe", L"next", L"1");
  EXPECT_EQ(ini.ToBytes(), "; kept\r\n\r\n[app.exe]\r\nLogId=42\r\nnext=1\r\n\r\n[other]\nx = 1\n");
}

}  // namespace
}  // namespace vireon
