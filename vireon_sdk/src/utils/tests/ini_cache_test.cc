// The cache's files on real files in a temporary folder, with the profile
// functions as the other programs that read and write the same files.
#include "vireon_sdk/src/utils/ini_cache.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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

// Files the profile functions wrote read here, and what this cache writes
// reads there, each value of the others' included, in the file's encoding.
TEST(IniCacheTest, ReadsAndWritesWhatTheProfileFunctionsDo) {
  const struct {
    const char* what;
    std::string start;  // the file's bytes before the other program writes it; none: no file
    bool exists;
  } cases[] = {
      {"no file", "", false},
      {"an ANSI file", "; theirs\r\n[other.exe]\r\nlogid=7\r\n", true},
      {"a UTF-16 file", "\xFF\xFE[\0o\0]\0\r\0\n\0k\0=\0v\0\r\0\n\0"s, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    telemetry_rig::TempDir dir;
    const fs::path ini = fs::path(dir.path()) / L"logid.ini";
    if (c.exists) PutBytes(ini, c.start);
    profile_peer::Write(ini, L"app.exe", L"logid", L"41");
    profile_peer::Write(ini, L"seq_time", L"timestamp", L"\u00e9-1700000000123");
    const std::string mark = FileBytes(ini).substr(0, 2);
    const std::wstring stamp = profile_peer::Value(ini, L"seq_time", L"timestamp");
    {
      IniCache cache;
      EXPECT_EQ(cache.Read(ini.wstring(), L"APP.exe", L"logid", L"0"), L"41");
      EXPECT_EQ(cache.Read(ini.wstring(), L"seq_time", L"timestamp", L"0"), stamp);
      cache.Write(ini.wstring(), L"app.exe", L"logid", L"42");
      cache.Write(ini.wstring(), L"new.exe", L"logid", L"1");
      cache.Flush();
    }
    EXPECT_EQ(profile_peer::Value(ini, L"app.exe", L"logid"), L"42");
    EXPECT_EQ(profile_peer::Value(ini, L"new.exe", L"logid"), L"1");
    EXPECT_EQ(profile_peer::Value(ini, L"seq_time", L"timestamp"), stamp);
    if (c.exists) {
      EXPECT_EQ(profile_peer::Value(ini, L"other.exe", L"logid"), c.start[0] == ';' ? L"7" : kAbsent);
      EXPECT_EQ(profile_peer::Value(ini, L"o", L"k"), c.start[0] == '\xFF' ? L"v" : kAbsent);
    }
    EXPECT_EQ(FileBytes(ini).substr(0, 2), mark);
    // And back: the other program counts on from what this cache wrote.
    profile_peer::Write(ini, L"app.exe", L"logid", L"43");
    IniCache again;
    EXPECT_EQ(again.Read(ini.wstring(), L"app.exe", L"logid", L"0"), L"43");
    EXPECT_EQ(again.Read(ini.wstring(), L"new.exe", L"logid", L"0"), L"1");
  }
}

// A file over the cap is the user's doing, not the counter the client keeps:
// not read (the default answers), and left as it is by a flush. One at the
// cap is read and written.
TEST(IniCacheTest, AFileOverTheCapIsNeitherReadNorWritten) {
  const std::string head = "[app.exe]\r\nlogid=41\r\n;";
  const struct {
    size_t size;
    bool read;
  } cases[] = {{IniCache::kMaxFileBytes, true}, {IniCache::kMaxFileBytes + 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    telemetry_rig::TempDir dir;
    const fs::path ini = fs::path(dir.path()) / L"big.ini";
    const std::string bytes = head + std::string(c.size - head.size(), 'x');
    PutBytes(ini, bytes);
    IniCache cache;
    EXPECT_EQ(cache.Read(ini.wstring(), L"app.exe", L"logid", L"0"), c.read ? L"41" : L"0");
    cache.Write(ini.wstring(), L"app.exe", L"logid", L"42");
    cache.Flush();
    if (c.read) {
      EXPECT_EQ(profile_peer::Value(ini, L"app.exe", L"logid"), L"42");
    } else {
      EXPECT_TRUE(FileBytes(ini) == bytes);
    }
  }
}

}  // namespace
}  // namespace vireon
