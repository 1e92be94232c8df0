// What the maker really sends installs: a stamped QuilloraneInstaller.exe run
// silently against the web API stand-in and nginx, with archives and lists as
// a real product has them. A client archive carries other makers' libraries
// beside the maker's programs (the C++ runtime signed by its own maker, an
// unsigned library, a kernel driver); a setup states no kind of the product's
// and a version of its own; component names are display names; an experiment
// id is whatever text the service hands out. Each must install, on the web
// API's road and on the road of a list an earlier download-only run cached.

#include "src/zephris_install/tests/installer_e2e_rig.h"

#include <string>

#include "base/config_table.h"

namespace {

using namespace e2e_rig;

struct LegitimateCase {
  const char* name;
  const char* client_archive;  // of the rig's folder
  const char* client_name;     // the display names of the list
  const char* engine_name;
  const char* exp_id = nullptr;  // none when null
  // A download-only run caches the list, then an install-only run takes it
  // while the web API fails.
  bool cached_road = false;
  // A row of a kind this machine leaves out, named as no folder could be.
  bool row_left_out = false;
};

void PrintTo(const LegitimateCase& c, std::ostream* os) { *os << c.name; }

class LegitimateArchivesTest : public InstallerEndToEndTest, public testing::WithParamInterface<LegitimateCase> {
 protected:
  void TearDown() override {
    RigPost("/_rig/mode?mode=none&match=" + base::UrlEncode(match_), "");
    // A cached list left by a run that failed would be taken by a later
    // case of the same channel.
    const std::wstring db = base::PathManager::GetInstance().HoldAppDataDir(base::AppDataDirKind::kDb).path();
    if (!db.empty()) {
      config_table::ConfigTable((fs::path(db) / L"OTable.db").wstring(), std::string())
          .Remove("oem.channel.client_update_info." + std::to_string(channel_));
    }
    InstallerEndToEndTest::TearDown();
  }

  json Row(const std::string& name, int type, const std::string& archive) const {
    return web_api_rig::ComponentRecord(name, type, RigArchive(archive),
                                        EnvUtf8("QL_HTTP_NGINX_URL") + "/files/" + archive + ".7z", "5.0.0.1");
  }

  void Answer(const LegitimateCase& c) {
    json components = json::array({Row(c.client_name, 1, c.client_archive), Row(c.engine_name, 2, "e2e-engine")});
    if (c.row_left_out) {
      // An applet (type 4) is kept only for client type 4 or engine type 2;
      // the run says engine type 1.
      json applet = Row("..\\applets\\CON", 4, "e2e-engine");
      components.push_back(std::move(applet));
    }
    json data{{"version", "5.0.0.1"}, {"components", std::move(components)}};
    if (c.exp_id) data["exp_id"] = c.exp_id;
    RigPost("/_rig/answer?match=" + base::UrlEncode(match_),
            json{{"code", 0}, {"msg", "SUCCESS"}, {"data", std::move(data)}}.dump());
  }

  // Runs the installer to its end; its exit code and what it logged.
  std::pair<std::optional<DWORD>, std::string> RunInstaller(const std::wstring& more) {
    const std::size_t from = NewLog().size();
    InstallerRun run;
    EXPECT_TRUE(run.Start(installer_, SilentArguments(more))) << run.failure();
    const std::optional<DWORD> code = run.Wait(240000);
    run.End();
    return {code, NewLog().substr(from)};
  }
};

TEST_P(LegitimateArchivesTest, Installs) {
  const LegitimateCase& c = GetParam();
  Answer(c);
  const std::wstring sdk = L"--sdk-product " + base::Utf8ToWide(kSdkProduct);
  if (c.cached_road) {
    const auto [downloaded, download_log] = RunInstaller(L"--install-action 1 " + sdk);
    ASSERT_EQ(downloaded, 0u) << download_log;
    // The list can only come from what the download-only run kept.
    RigPost("/_rig/mode?mode=error_code&match=" + base::UrlEncode(match_), "");
    const auto [installed, install_log] = RunInstaller(L"--install-action 2 " + sdk);
    ASSERT_EQ(installed, 0u) << install_log;
    EXPECT_EQ(install_log.find("retry update api"), std::string::npos) << install_log;
  } else {
    const auto [installed, install_log] = RunInstaller(L"");
    ASSERT_EQ(installed, 0u) << install_log;
  }

  ASSERT_NO_FATAL_FAILURE(ExpectClientFiles());
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, ProductKey(), L"Version"), L"5.0.0.1");
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kUninstallKey, L"DisplayVersion"), L"5.0.0.1");
  if (c.exp_id) {
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, ProductKey(), L"ExperimentId"), base::Utf8ToWide(c.exp_id));
  }
  // Unpacked whole under its display name, other makers' libraries and all.
  const std::optional<std::wstring> data = ReadString(HKEY_LOCAL_MACHINE, ProductKey(), L"QuilloraneData");
  ASSERT_TRUE(data);
  const fs::path client = fs::path(*data) / L"Component" / base::Utf8ToWide(c.client_name);
  EXPECT_TRUE(fs::is_regular_file(client / L"Setup.exe")) << client;
  if (std::string(c.client_archive) != "e2e-client") {
    for (const wchar_t* file : {L"vcruntime140.dll", L"libcrypto-3-x64.dll", L"drivers\\qlvtprobe.sys"}) {
      EXPECT_TRUE(fs::is_regular_file(client / file)) << base::WideToUtf8(file);
    }
  }
  EXPECT_TRUE(fs::is_regular_file(fs::path(*data) / L"Component" / base::Utf8ToWide(c.engine_name) / L"Setup.exe"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LegitimateArchivesTest,
    testing::Values(
        LegitimateCase{"OtherMakersLibrariesBesideTheSetup", "e2e-client-third-party", "e2e-client", "e2e-engine"},
        LegitimateCase{"CachedListWithASetupThatStatesNoKind", "e2e-client-nameless-setup", "e2e-client",
                       "e2e-engine", nullptr, true},
        LegitimateCase{"DisplayNamesWithBlanksAndCjkLetters", "e2e-client", "Quillorane 客户端",
                       "虚拟化 引擎 (x64)", nullptr},
        LegitimateCase{"CachedListWithDisplayNames", "e2e-client-third-party", "Quillorane 客户端", "引擎 v5",
                       nullptr, true},
        LegitimateCase{"ExperimentIdWithPunctuation", "e2e-client", "e2e-client", "e2e-engine",
                       "exp:2024/b,c;d=1 (A|B) 实验"},
        LegitimateCase{"AnUnsafeNameOnARowThisMachineLeavesOut", "e2e-client", "e2e-client", "e2e-engine", nullptr,
                       false, true}),
    [](const testing::TestParamInfo<LegitimateCase>& info) { return std::string(info.param.name); });

}  // namespace
