// A stamped QuilloraneInstaller.exe run silently over an installed product
// whose client's version is recorded in other ways than the install records
// it: a setup may record it for the user alone (HKCU), and a user's own
// value may name a folder that is not there. A product that stands is not
// installed again, its client is started from its folder, and a run that
// fails over it never takes away the keys of the product that stood.

#include "src/zephris_install/tests/installer_e2e_rig.h"

#include <functional>

namespace {

using namespace e2e_rig;

std::wstring ClientRegistryKey() {
  return base::PathManager::GetInstance().GetRegistryKey(base::ComponentKind::kClient);
}

void DeleteValueOf(HKEY root, const std::wstring& key, const wchar_t* name) {
  base::ScopedRegKey handle = base::OpenRegKey(root, key, KEY_SET_VALUE);
  if (handle) ::RegDeleteValueW(handle.Get(), name);
}

// What an installed product keeps in the registry, the values a failed
// run's removal of the product's keys would take.
struct KeptValue {
  HKEY root;
  const char* root_name;
  std::wstring key;
  const wchar_t* name;
};

std::vector<KeptValue> ProductValues() {
  const std::wstring product = base::PathManager::GetInstance().GetRegistryKey(base::ComponentKind::kProduct);
  return {
      {HKEY_LOCAL_MACHINE, "HKLM", product, L"InstallPath"},
      {HKEY_LOCAL_MACHINE, "HKLM", product, L"Version"},
      {HKEY_LOCAL_MACHINE, "HKLM", product, L"ClientType"},
      {HKEY_CURRENT_USER, "HKCU", ClientRegistryKey(), L"Version"},
      {HKEY_CURRENT_USER, "HKCU", ClientRegistryKey(), L"BrandCode"},
  };
}

class InstalledClientTest : public InstallerEndToEndTest {
 protected:
  // One silent run to its end with `more` options; its exit code and its
  // part of the product log. What the run started (the client) is ended with
  // it, once `started` holds or at most 20 s after the run's end.
  std::pair<std::optional<DWORD>, std::string> RunSilently(
      const std::wstring& more = L"", const std::function<bool()>& started = [] { return true; }) {
    const std::size_t from = NewLog().size();
    InstallerRun run;
    EXPECT_TRUE(run.Start(installer_, SilentArguments(more))) << run.failure();
    const std::optional<DWORD> code = run.Wait(240000);
    for (int i = 0; i < 200 && !started(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    run.End();
    return {code, NewLog().substr(from)};
  }

  // A clean install of the demo components, as the first run of a machine
  // leaves it.
  void InstallTheProduct() {
    AnswerDemoComponents();
    // The client the install starts ends before the next run looks for it
    // (its folder is asked for once the install has made it).
    const auto [code, log] =
        RunSilently(L"", [] { return !ReadFile(ClientWorkingDir() / L"Quillorane.cmdline.txt").empty(); });
    ASSERT_EQ(code, 0u) << log;
    ASSERT_NE(log.find("install comps success"), std::string::npos) << log;
  }
};

// The client's setup records its version for the user alone: the machine
// holds none. The product stands all the same: a silent run installs
// nothing again, and starts the client from the folder the user's version
// names (the client's folder in the admin-only install folder).
TEST_F(InstalledClientTest, AClientRecordedForTheUserAloneIsNotInstalledAgain) {
  ASSERT_NO_FATAL_FAILURE(InstallTheProduct());
  DeleteValueOf(HKEY_LOCAL_MACHINE, ClientRegistryKey(), L"Version");
  ASSERT_FALSE(ReadString(HKEY_LOCAL_MACHINE, ClientRegistryKey(), L"Version"));
  const fs::path client_record = ClientWorkingDir() / L"Quillorane.cmdline.txt";
  const std::string started_before = ReadFile(client_record);

  // Started once more: one more line of its command line beside it.
  const auto started_again = [&] { return ReadFile(client_record).size() > started_before.size(); };
  const auto [code, log] = RunSilently(L"", started_again);
  EXPECT_EQ(code, 0u) << log;
  EXPECT_EQ(log.find("install comps success"), std::string::npos) << log;
  EXPECT_EQ(log.find("NotifyStart"), std::string::npos) << log;
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, ClientRegistryKey(), L"Version"), L"5.0.0.1");
  EXPECT_TRUE(started_again()) << log;
}

// A run that installs over a product that stood and fails on the way (its
// archive folder is a file) ends with the failed download, and leaves the
// product's keys as it found them, however the client's version is
// recorded: for the user alone, or by a user's own value that names a folder
// not there (the client then reads as not installed, and the run installs).
struct FailedRunCase {
  const char* name;
  std::function<void()> plant;
};

void PrintTo(const FailedRunCase& c, std::ostream* os) { *os << c.name; }

const FailedRunCase kFailedRuns[] = {
    {"ClientRecordedForTheUserAlone",
     [] {
       DeleteValueOf(HKEY_LOCAL_MACHINE, ClientRegistryKey(), L"Version");
       // An update cut off before its end: the run installs again.
       settings_test::SetDword(HKEY_LOCAL_MACHINE,
                               base::PathManager::GetInstance().GetRegistryKey(base::ComponentKind::kProduct),
                               L"InstallInProgress", 1);
     }},
    {"UsersVersionNamesAFolderNotThere",
     [] { settings_test::SetString(HKEY_CURRENT_USER, ClientRegistryKey(), L"Version", L"9.9.9.9"); }},
};

class FailedRunOverAnInstalledProductTest : public InstalledClientTest,
                                             public testing::WithParamInterface<FailedRunCase> {};

TEST_P(FailedRunOverAnInstalledProductTest, LeavesTheProductsKeys) {
  ASSERT_NO_FATAL_FAILURE(InstallTheProduct());
  GetParam().plant();
  std::vector<settings_test::RawValue> raw_before;
  for (const KeptValue& v : ProductValues()) {
    raw_before.push_back(GetRawValue(v.root, v.key, v.name));
    ASSERT_TRUE(raw_before.back().found) << v.root_name << "\\" << base::WideToUtf8(v.key) << "\\"
                                         << base::WideToUtf8(v.name);
  }
  const fs::path archives = dir_ / L"archives";
  std::ofstream(archives, std::ios::binary) << "not a folder";

  const auto [code, log] = RunSilently(L"--download-directory \"" + archives.wstring() + L"\"");
  EXPECT_EQ(code, 2u) << log;
  EXPECT_NE(log.find("BadExit archive folder not safe"), std::string::npos) << log;
  const std::vector<KeptValue> values = ProductValues();
  for (size_t i = 0; i < values.size(); ++i) {
    const KeptValue& v = values[i];
    const settings_test::RawValue after = GetRawValue(v.root, v.key, v.name);
    EXPECT_TRUE(after.found && after.type == raw_before[i].type && after.bytes == raw_before[i].bytes)
        << v.root_name << "\\" << base::WideToUtf8(v.key) << "\\" << base::WideToUtf8(v.name) << " changed or gone";
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, FailedRunOverAnInstalledProductTest, testing::ValuesIn(kFailedRuns),
                         [](const testing::TestParamInfo<FailedRunCase>& info) { return info.param.name; });

}  // namespace
