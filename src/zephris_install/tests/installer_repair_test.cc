// A stamped QuilloraneInstaller.exe run silently over what an install cut
// off at one of its last steps leaves (planted over a clean install: the
// mark of an unfinished install, the old version, a half-written uninstall
// entry, no URL protocol, no auto-start switch, no links): the run installs
// again, and the registry and the links end as a clean install leaves them.
// And a product installed from a component list of version "1.0.0.0" counts
// as installed: the next silent run installs nothing.

#include "src/zephris_install/tests/installer_e2e_rig.h"

#include <functional>
#include <map>

namespace {

using namespace e2e_rig;
using settings_test::RawValue;

// Where the installer keeps the mark of an install that has not made its
// last step.
constexpr wchar_t kInstallMark[] = L"InstallInProgress";

std::wstring SettingsKey() { return base::PathManager::GetInstance().GetSettingsKey(); }
std::wstring ClientKey() {
  return base::PathManager::GetInstance().GetRegistryKey(base::ComponentKind::kClient);
}
std::wstring ProductKeyOf() {
  return base::PathManager::GetInstance().GetRegistryKey(base::ComponentKind::kProduct);
}

// What an install leaves that a user and the product's other programs see:
// registry values by root, key and name (type and bytes, or absent), and the
// two links (target and arguments, or absent).
using Snapshot = std::map<std::string, std::string>;

std::string Describe(const RawValue& value) {
  if (!value.found) return "<absent>";
  std::string text = std::to_string(value.type) + ":";
  if (value.type == REG_SZ) return text + base::WideToUtf8(settings_test::RawText(value));
  static const char kHex[] = "0123456789abcdef";
  for (BYTE b : value.bytes) {
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

Snapshot TakeSnapshot() {
  struct Value {
    HKEY root;
    const char* root_name;
    std::wstring key;
    const wchar_t* name;
  };
  const Value values[] = {
      {HKEY_LOCAL_MACHINE, "HKLM", ProductKeyOf(), L"Version"},
      {HKEY_LOCAL_MACHINE, "HKLM", ProductKeyOf(), L"InstallPath"},
      {HKEY_LOCAL_MACHINE, "HKLM", ProductKeyOf(), L"QuilloraneData"},
      {HKEY_LOCAL_MACHINE, "HKLM", ProductKeyOf(), L"ClientType"},
      {HKEY_LOCAL_MACHINE, "HKLM", ProductKeyOf(), kInstallMark},
      {HKEY_LOCAL_MACHINE, "HKLM", SettingsKey(), L"ZephrisAutoStartSwitch"},
      {HKEY_CURRENT_USER, "HKCU", ProductKeyOf() + L"\\Mark", kDesktopLinkMark},
      {HKEY_CURRENT_USER, "HKCU", ClientKey(), L"Version"},
      {HKEY_CURRENT_USER, "HKCU", ClientKey(), L"BrandCode"},
      {HKEY_LOCAL_MACHINE, "HKLM", kUninstallKey, L"DisplayIcon"},
      {HKEY_LOCAL_MACHINE, "HKLM", kUninstallKey, L"DisplayName"},
      {HKEY_LOCAL_MACHINE, "HKLM", kUninstallKey, L"DisplayVersion"},
      {HKEY_LOCAL_MACHINE, "HKLM", kUninstallKey, L"Publisher"},
      {HKEY_LOCAL_MACHINE, "HKLM", kUninstallKey, L"UninstallString"},
      {HKEY_CLASSES_ROOT, "HKCR", L"Quillorane", L""},
      {HKEY_CLASSES_ROOT, "HKCR", L"Quillorane", L"URL Protocol"},
      {HKEY_CLASSES_ROOT, "HKCR", L"Quillorane\\DefaultIcon", L""},
      {HKEY_CLASSES_ROOT, "HKCR", L"Quillorane\\shell\\open\\command", L""},
  };
  Snapshot snapshot;
  for (const Value& v : values) {
    snapshot[std::string(v.root_name) + "\\" + base::WideToUtf8(v.key) + "\\" + base::WideToUtf8(v.name)] =
        Describe(settings_test::GetRawValue(v.root, v.key, v.name));
  }
  for (const fs::path& link : {DesktopFolder() / kLinkName, StartMenuFolder() / kLinkName}) {
    const std::optional<LinkFields> fields = ReadLink(link);
    snapshot[base::WideToUtf8(link.wstring())] =
        fields ? base::WideToUtf8(fields->target + L" " + fields->arguments) : "<absent>";
  }
  return snapshot;
}

void SetMark() {
  settings_test::SetDword(HKEY_LOCAL_MACHINE, ProductKeyOf(), kInstallMark, 1);
}

void RemoveValue(HKEY root, const std::wstring& key, const wchar_t* name) {
  base::ScopedRegKey handle = base::OpenRegKey(root, key, KEY_SET_VALUE);
  if (handle) ::RegDeleteValueW(handle.Get(), name);
}

void RemoveUrlProtocol() {
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) base::DeleteRegTree(root, kUrlProtocolKey);
}

// The state an install leaves when it is cut off at one point, planted over
// a clean install of the same components.
struct CutOff {
  const char* name;
  std::function<void()> plant;
};

const CutOff kCutOffs[] = {
    // An update over an installed product, cut off after the new client's
    // setup: the old version and the old uninstall entry still stand.
    {"UpdateBeforeItsRegistration",
     [] {
       SetMark();
       settings_test::SetString(HKEY_LOCAL_MACHINE, ProductKeyOf(), L"Version", L"4.0.0.1");
       settings_test::SetString(HKEY_LOCAL_MACHINE, kUninstallKey, L"DisplayVersion", L"4.0.0.1");
     }},
    // Inside the uninstall entry: the key holds its first value only.
    {"InsideTheUninstallEntry",
     [] {
       SetMark();
       base::DeleteRegTree(HKEY_LOCAL_MACHINE, kUninstallKey);
       settings_test::SetString(HKEY_LOCAL_MACHINE, kUninstallKey, L"DisplayIcon", L"C:\\Uninstall.exe");
       RemoveUrlProtocol();
       RemoveValue(HKEY_LOCAL_MACHINE, SettingsKey(), L"ZephrisAutoStartSwitch");
     }},
    {"BetweenTheEntryAndTheUrlProtocol",
     [] {
       SetMark();
       RemoveUrlProtocol();
       RemoveValue(HKEY_LOCAL_MACHINE, SettingsKey(), L"ZephrisAutoStartSwitch");
     }},
    {"BeforeTheAutoStartSwitch",
     [] {
       SetMark();
       RemoveValue(HKEY_LOCAL_MACHINE, SettingsKey(), L"ZephrisAutoStartSwitch");
     }},
    // Registered, but the links are not made yet (nor the desktop link's
    // own mark).
    {"BeforeTheLinks",
     [] {
       SetMark();
       RemoveValue(HKEY_CURRENT_USER, ProductKeyOf() + L"\\Mark", kDesktopLinkMark);
       std::error_code ignored;
       fs::remove(DesktopFolder() / kLinkName, ignored);
       fs::remove(StartMenuFolder() / kLinkName, ignored);
     }},
};

class InstallerRepairTest : public InstallerEndToEndTest {
 protected:
  // The demo components under a component list of `version`.
  void AnswerComponents(const std::string& version) {
    const std::string nginx = EnvUtf8("QL_HTTP_NGINX_URL") + "/files/";
    const json components = json::array({Component("e2e-client", 1, nginx + "e2e-client.7z"),
                                         Component("e2e-engine", 2, nginx + "e2e-engine.7z")});
    RigPost("/_rig/answer?match=" + base::UrlEncode(match_),
            json{{"code", 0}, {"msg", "SUCCESS"}, {"data", {{"version", version}, {"components", components}}}}
                .dump());
  }

  // One silent run to its end; its part of the product log.
  std::string RunSilently() {
    const std::size_t from = NewLog().size();
    InstallerRun run;
    EXPECT_TRUE(run.Start(installer_, SilentArguments())) << run.failure();
    EXPECT_EQ(run.Wait(240000), 0u) << NewLog().substr(from);
    run.End();
    return NewLog().substr(from);
  }
};

TEST_F(InstallerRepairTest, ARunAfterAnInstallCutOffShortOfItsEndRepairsIt) {
  AnswerComponents("5.0.0.1");
  const std::string first = RunSilently();
  ASSERT_NE(first.find("install comps success"), std::string::npos) << first;
  const Snapshot clean = TakeSnapshot();
  // The clean install's last step cleared its mark.
  ASSERT_EQ(clean.at("HKLM\\" + base::WideToUtf8(ProductKeyOf()) + "\\InstallInProgress"), "<absent>");
  ASSERT_NE(clean.at(base::WideToUtf8((DesktopFolder() / kLinkName).wstring())), "<absent>");

  for (const CutOff& cut : kCutOffs) {
    SCOPED_TRACE(cut.name);
    cut.plant();
    ASSERT_NE(TakeSnapshot(), clean);
    const std::string log = RunSilently();
    // Installed again, not taken for installed.
    EXPECT_NE(log.find("install comps success"), std::string::npos) << log;
    EXPECT_EQ(TakeSnapshot(), clean) << log;
  }
}

TEST_F(InstallerRepairTest, AComponentListOfVersionOneZeroZeroZeroIsInstalled) {
  AnswerComponents("1.0.0.0");
  const std::string first = RunSilently();
  ASSERT_NE(first.find("install comps success"), std::string::npos) << first;
  const Snapshot installed = TakeSnapshot();
  ASSERT_EQ(installed.at("HKLM\\" + base::WideToUtf8(ProductKeyOf()) + "\\Version"), "1:1.0.0.0");

  const std::string again = RunSilently();
  EXPECT_EQ(again.find("install comps success"), std::string::npos) << again;
  EXPECT_EQ(again.find("NotifyStart"), std::string::npos) << again;
  // One that found the first run's mark would end so too.
  EXPECT_EQ(again.find("another installer is running"), std::string::npos) << again;
  EXPECT_EQ(TakeSnapshot(), installed);
}

}  // namespace
