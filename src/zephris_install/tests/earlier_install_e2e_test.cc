// A stamped QuilloraneInstaller.exe updating, through its main window, an
// installation that an earlier installer left the way the product's other
// installers leave it: the data folder and its "Component" made plainly,
// with the list a drive's root hands down (users may change them), holding
// the earlier run's archives and unpacked components, maybe a half download
// and archives of an earlier list, and the folders the product's own
// programs write beside them. The update takes "Component" over (admin-only,
// made anew), keeps the archives that still match the list without a second
// download, and installs; the data folder and what the product's programs
// wrote there stay as they were.

#include <set>
#include <string>
#include <vector>

#include "base/tests/access_lists.h"
#include "src/zephris_install/tests/installer_e2e_rig.h"
#include "testing/window_input/installer_window_input.h"

namespace {

using namespace e2e_rig;
using namespace std::chrono_literals;
using base::testing::OpenUp;
using base::testing::OtherWriters;

const std::vector<std::wstring> kNobody;

std::set<std::wstring> Listing(const fs::path& folder) {
  std::set<std::wstring> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) names.insert(entry.path().filename().wstring());
  return names;
}

void WriteAll(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// What the earlier run left in "Component", besides its unpacked folders.
struct EarlierRun {
  const char* name;
  bool client_archive_matches;
  bool engine_archive_matches;
  bool engine_half_download;  // the downloader's temporary file and resume index
};

void PrintTo(const EarlierRun& run, std::ostream* os) { *os << run.name; }

class EarlierInstallTest : public InstallerEndToEndTest, public ::testing::WithParamInterface<EarlierRun> {
 protected:
  EarlierInstallTest() { install_mode_ = 0; }

  // The demo components under a component list of `version`.
  void AnswerComponents(const std::string& version) {
    const std::string nginx = EnvUtf8("QL_HTTP_NGINX_URL") + "/files/";
    const json components = json::array({Component("e2e-client", 1, nginx + "e2e-client.7z"),
                                         Component("e2e-engine", 2, nginx + "e2e-engine.7z")});
    RigPost("/_rig/answer?match=" + base::UrlEncode(match_),
            json{{"code", 0}, {"msg", "SUCCESS"}, {"data", {{"version", version}, {"components", components}}}}
                .dump());
  }

  // A click the main window took and handled, once the control there takes
  // it.
  ::testing::AssertionResult Click(HWND window, POINT where) {
    if (!window_input::WaitUntilClickable(window, where)) {
      return ::testing::AssertionFailure() << "the window took no click at " << where.x << "," << where.y << "\n"
                                           << NewLog();
    }
    const std::string failed = window_input::Click(window, where);
    if (!failed.empty()) return ::testing::AssertionFailure() << failed << "\n" << NewLog();
    return ::testing::AssertionSuccess();
  }
};

TEST_P(EarlierInstallTest, AnUpdateTakesTheArchiveFolderOverAndReusesWhatMatches) {
  const EarlierRun& earlier = GetParam();

  // The earlier installation: installed, registered and linked by a silent
  // run of the list before.
  AnswerComponents("4.0.0.1");
  {
    InstallerRun first;
    ASSERT_TRUE(first.Start(installer_, SilentArguments())) << first.failure();
    ASSERT_EQ(first.Wait(240000), 0u) << NewLog();
    first.End();
  }
  const std::optional<std::wstring> data_text = ReadString(HKEY_LOCAL_MACHINE, ProductKey(), L"QuilloraneData");
  ASSERT_TRUE(data_text);
  const fs::path data = *data_text;
  const fs::path components = data / L"Component";

  // Its data folder as the earlier installer left it. On Windows a folder
  // made plainly below a drive's root takes the root's list, which lets
  // authenticated users change it and what it holds; Wine keeps lists as
  // mode bits, and keeps that grant only as one to everyone.
  std::error_code ignored;
  fs::remove_all(components, ignored);
  ASSERT_TRUE(fs::create_directories(components));
  ASSERT_TRUE(OpenUp(data.wstring()));
  ASSERT_TRUE(OpenUp(components.wstring()));
  const std::string stale = "not the archive the list names";
  const auto plant = [&](const fs::path& file, const std::string& bytes) {
    WriteAll(file, bytes);
    ASSERT_TRUE(OpenUp(file.wstring())) << file;
  };
  plant(components / L"e2e-client.7z", earlier.client_archive_matches ? ReadFile(RigArchive("e2e-client")) : stale);
  plant(components / L"e2e-engine.7z", earlier.engine_archive_matches ? ReadFile(RigArchive("e2e-engine")) : stale);
  plant(components / L"e2e-old.7z", ReadFile(RigArchive("e2e-client")));
  if (earlier.engine_half_download) {
    plant(components / L"e2e-engine.7z.courier", ReadFile(RigArchive("e2e-engine")).substr(0, 100));
    plant(components / L"e2e-engine.7z.dlindex", "an earlier run's resume index");
  }
  for (const wchar_t* unpacked : {L"e2e-client", L"e2e-engine"}) {
    plant(components / unpacked / L"Setup.exe", "unpacked by the earlier run");
    ASSERT_TRUE(OpenUp((components / unpacked).wstring()));
  }
  // What the product's own programs wrote there without elevation.
  plant(data / L"app" / L"logs" / L"client.log", "the client's log");
  ASSERT_NE(OtherWriters(components.wstring()), kNobody);
  const std::vector<std::wstring> data_writers = OtherWriters(data.wstring());
  ASSERT_NE(data_writers, kNobody);

  // The user updates through the main window.
  AnswerComponents("5.0.0.1");
  const std::size_t from = NewLog().size();
  InstallerRun run;
  ASSERT_TRUE(run.Start(installer_, L"--disable-self-update 1 --engine-type 1")) << run.failure();
  HWND window = nullptr;
  ASSERT_TRUE(window_input::WaitFor(
      [&] { return (window = window_input::FindVisibleWindow(window_input::kMainWindowClass, run.id())); }, 180s))
      << NewLog().substr(from);
  ASSERT_TRUE(WaitForLog("first frame of the zephris_install window painted", 120)) << NewLog().substr(from);
  ASSERT_TRUE(Click(window, window_input::kAuthorizeOption));
  ASSERT_TRUE(Click(window, window_input::kInstallButton));
  // A failed update keeps its window open on the failure: its log tells.
  std::optional<DWORD> exit_code;
  window_input::WaitFor(
      [&] {
        exit_code = run.Wait(0);
        return exit_code.has_value() || NewLog().find("BadExit", from) != std::string::npos;
      },
      300s, 500ms);
  const std::string log = NewLog().substr(from);
  ASSERT_EQ(log.find("BadExit"), std::string::npos) << log;
  ASSERT_EQ(exit_code, 0u) << log;
  run.End();

  // Updated.
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, ProductKey(), L"Version"), L"5.0.0.1");
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kUninstallKey, L"DisplayVersion"), L"5.0.0.1");
  ASSERT_NO_FATAL_FAILURE(ExpectClientFiles());

  // What matched was reused, not downloaded again; the rest was.
  const struct {
    const char* name;
    bool reused;
  } archives[] = {{"e2e-client", earlier.client_archive_matches}, {"e2e-engine", earlier.engine_archive_matches}};
  for (const auto& archive : archives) {
    SCOPED_TRACE(archive.name);
    const std::string name = archive.name;
    EXPECT_EQ(log.find(name + " already download md5") != std::string::npos, archive.reused) << log;
    EXPECT_EQ(log.find("download success " + name) != std::string::npos, !archive.reused) << log;
    EXPECT_EQ(base::FileMd5Hex(components / (name + ".7z")), base::FileMd5Hex(RigArchive(name)));
    EXPECT_EQ(OtherWriters((components / (name + ".7z")).wstring()), kNobody);
  }

  // "Component" is the installer's now: made anew, admin-only, holding the
  // list's archives and their unpacked folders alone. The folder found went
  // with all it held but the archives that matched: the archive of an
  // earlier list and the half download are gone.
  EXPECT_EQ(OtherWriters(components.wstring()), kNobody);
  EXPECT_EQ(Listing(components),
            (std::set<std::wstring>{L"e2e-client", L"e2e-client.7z", L"e2e-engine", L"e2e-engine.7z"}));
  EXPECT_EQ(OtherWriters((components / L"e2e-client").wstring()), kNobody);
  // The data folder keeps its list and what the product's programs wrote.
  EXPECT_EQ(Listing(data), (std::set<std::wstring>{L"Component", L"app"}));
  EXPECT_EQ(OtherWriters(data.wstring()), data_writers);
  EXPECT_EQ(ReadFile(data / L"app" / L"logs" / L"client.log"), "the client's log");
}

INSTANTIATE_TEST_SUITE_P(
    Runs, EarlierInstallTest,
    ::testing::Values(EarlierRun{"ArchivesAndUnpackedFolders", true, true, false},
                      EarlierRun{"AHalfDownloadAndAnArchiveThatNoLongerMatches", true, false, true}),
    [](const ::testing::TestParamInfo<EarlierRun>& info) { return std::string(info.param.name); });

}  // namespace
