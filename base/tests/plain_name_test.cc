#include "base/plain_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace base {
namespace {

// Every name that reaches another entry, or a device, by a path, and the
// names the product itself makes, opens or removes in a folder: its
// programs, logs, stores, archives and their downloads' files, and the data
// folder's files.
TEST(PlainNameTest, OneNameOfAFolderEntry) {
  const struct {
    const wchar_t* name;
    bool plain;
  } cases[] = {
      {L"", false}, {L".", false}, {L"..", false}, {L"...", false}, {L".. ", false},
      {L"a.", false}, {L"a ", false}, {L"a. .", false}, {L"a\\b", false}, {L"a/b", false},
      {L"C:x", false}, {L"a.txt:stream", false},
      {L"a*", false}, {L"*.7z", false}, {L"a?.log", false}, {L"\"a\"", false}, {L"a<b", false}, {L"a>b", false},
      {L"a|b", false}, {L"a\tb", false}, {L"\x1f", false},
      {L"CON", false}, {L"con", false}, {L"Nul.txt", false}, {L"nul .log", false}, {L"aux.tar.gz", false},
      {L"PRN", false}, {L"CONIN$", false}, {L"conout$.x", false}, {L"COM1", false}, {L"lpt9.db", false},
      {L"COM\u00B9", false}, {L"LPT\u00B3.txt", false},
      // Close to a device's name, and none.
      {L"console", true}, {L"con1", true}, {L"COM0", true}, {L"COM10", true}, {L"LPT", true}, {L"nul_", true},
      {L"com.example.game.png", true}, {L".hidden", true}, {L"a b", true}, {L" a", true},
      // The product's own.
      {L"Quillorane.exe", true}, {L"QuilloraneLauncher.exe", true}, {L"Uninstall.exe", true},
      {L"Setup.exe", true}, {L"store_ui_dll.dll", true}, {L"store_ui_dll.dll.restore", true},
      {L"zephris.bak", true}, {L"zephris_installer_1234.exe", true}, {L"7za-diagnosis.dll", true},
      {L"zephris_install.log", true}, {L"vireon_report.log", true}, {L"vireon_report.log.bak", true},
      {L"QuilloraneInstaller_dxdiag.log", true}, {L"diagnosis.log", true},
      {L"QuilloraneDiagnosis-20260101120000.7z", true}, {L"install_states.db", true},
      {L"install_states.db-journal", true}, {L"install_states.db-wal", true}, {L"install_states.db-shm", true},
      {L"Configs.db", true}, {L"GlobalMgr.db", true}, {L"app.ini", true}, {L"app.ini.1234.new", true},
      {L"carousel_0.png", true}, {L"Quillorane.lnk", true},
      {L"client.7z", true}, {L"client.7z.dlindex", true}, {L"Quillorane \u5ba2\u6237\u7aef.7z", true},
      {L"Component", true}, {L"Application", true}, {L"Data", true}, {L"install-resources", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.name)));
    EXPECT_EQ(IsPlainName(c.name), c.plain);
    // The one way a name read at run time becomes a PlainName agrees.
    const std::optional<PlainName> checked = PlainName::Of(c.name);
    EXPECT_EQ(checked.has_value(), c.plain);
    if (checked) {
      EXPECT_EQ(checked->view(), c.name);
    }
  }
  EXPECT_TRUE(IsPlainName(std::wstring(kMaxNameUnits, L'a')));
  EXPECT_FALSE(IsPlainName(std::wstring(kMaxNameUnits + 1, L'a')));
  // A name read from a server's JSON may carry a NUL, which a C string would
  // end at.
  EXPECT_FALSE(IsPlainName(std::wstring_view(L"a\0b", 3)));
}

// A name written in the program is checked when it is compiled: one that is
// not plain stops the build (the check is the run-time one).
static_assert(IsPlainName(L"zephris.bak") && !IsPlainName(L"nul.txt") && !IsPlainName(L"a."));
static_assert(PlainName(L"Component").view() == L"Component");

TEST(PlainNameTest, ALongestNameIsKeptWhole) {
  const std::wstring longest(kMaxNameUnits, L'\u00e9');
  const std::optional<PlainName> name = PlainName::Of(longest);
  ASSERT_TRUE(name.has_value());
  EXPECT_EQ(name->str(), longest);
  EXPECT_FALSE(PlainName::Of(longest + L'a').has_value());
}

TEST(PlainNameTest, DeviceNamesWithAnyExtension) {
  for (const wchar_t* name : {L"CON", L"prn.x", L"Aux", L"NUL.tar.gz", L"NUL  .txt", L"com9", L"LPT1.log"}) {
    EXPECT_TRUE(IsDeviceName(name));
  }
  for (const wchar_t* name : {L"CONS", L"xNUL", L"NUL_.txt", L"COM0", L"LPT10", L".NUL", L""}) {
    EXPECT_FALSE(IsDeviceName(name));
  }
}

}  // namespace
}  // namespace base
