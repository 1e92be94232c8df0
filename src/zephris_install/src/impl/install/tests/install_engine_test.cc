// The install engine to a finished install, against the web API stand-in and
// nginx of the rig: every case runs the engine probe in a process of its own
// with a product of the test's own.
#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/file_md5.h"
#include "base/registry.h"
#include "base/scoped_handle.h"
#include "base/text_conversion.h"
#include "base/tests/access_lists.h"
#include "base/tests/reparse_points.h"
#include "src/zephris_install/src/impl/install/tests/engine_test_rig.h"

namespace engine_testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr wchar_t kUninstallKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillorane";

class InstallEngineTest : public EngineTest {
 protected:
  void TearDown() override {
    base::DeleteRegTree(HKEY_LOCAL_MACHINE, kUninstallKey);
    base::DeleteRegTree(HKEY_CLASSES_ROOT, L"Quillorane");
    EngineTest::TearDown();
  }

  fs::path ClientFolder() const { return dir_ / "data" / "Component" / "client"; }
  std::wstring MachineString(const wchar_t* name) {
    return base::ReadRegString(HKEY_LOCAL_MACHINE, ProductKey(), name, L"<absent>");
  }
};

TEST_F(InstallEngineTest, FullInstallLeavesFilesAndRegistration) {
  AnswerComponents(json::array({Component("client", 1, "engine-test-client"),
                                Component("engine", 2, "engine-test-engine")}),
                   "2.0.0.9");
  const Outcome outcome = Run(L"--engine-type 1 --auto-start-market 0");
  ASSERT_EQ(outcome.exit_code, 0) << outcome.log;
  // Past the components' loops, none is named.
  EXPECT_EQ(outcome.out["current_component"], "") << outcome.out.dump();

  // 1 started, then (download progress), 5 install started, 6 per component,
  // 7 install finished, 8 completed.
  std::vector<int> codes = outcome.StatusCodes();
  std::erase(codes, 3);
  EXPECT_EQ(codes, (std::vector<int>{1, 5, 6, 6, 7, 8})) << outcome.out.dump();
  const json& statuses = outcome.out["statuses"];
  const auto installing = std::find_if(statuses.begin(), statuses.end(), [](const json& s) { return s["code"] == 6; });
  ASSERT_NE(installing, statuses.end());
  EXPECT_EQ((*installing)["percent"], 50.0);
  EXPECT_EQ((*installing)["count"], 2);
  EXPECT_EQ((*installing)["component_type"], 1);

  for (const char* file : {"QuilloraneLauncher.exe", "Uninstall.exe", "resources/icon/apk.ico", "Setup.exe"}) {
    EXPECT_TRUE(fs::exists(ClientFolder() / file)) << file;
  }
  EXPECT_TRUE(fs::exists(dir_ / "data" / "Component" / "engine" / "Setup.exe"));
  EXPECT_EQ(ReadFile(ClientFolder() / "setup_args.txt").substr(ReadFile(ClientFolder() / "setup_args.txt").find("--")),
            "--install \"1\" --no-create-desktop-link \"1\" --no-create-service \"\" --no-create-start-menu-link \"1\" ");

  EXPECT_EQ(MachineString(L"InstallPath"), (dir_ / "install").wstring());
  EXPECT_EQ(MachineString(L"QuilloraneData"), (dir_ / "data").wstring());
  EXPECT_EQ(MachineString(L"Version"), L"2.0.0.9");
  EXPECT_EQ(base::ReadRegQword(HKEY_CURRENT_USER, ProductKey() + L"\\QuilloraneEmulator", L"BrandCode", 99), 0u);
  EXPECT_EQ(base::ReadRegString(HKEY_LOCAL_MACHINE, kUninstallKey, L"DisplayVersion", L"<absent>"), L"2.0.0.9");
  EXPECT_NE(base::ReadRegString(HKEY_LOCAL_MACHINE, kUninstallKey, L"UninstallString", L"").find(L"Uninstall.exe"),
            std::wstring::npos);
  EXPECT_NE(base::ReadRegString(HKEY_CLASSES_ROOT, L"Quillorane\\shell\\open\\command", L"", L"")
                .find(L"QuilloraneLauncher.exe"),
            std::wstring::npos);
  EXPECT_EQ(base::ReadRegQword(HKEY_LOCAL_MACHINE, ProductKey(), L"OemCounter", 99), 1u) << "the channel \"vzt\"";
  EXPECT_EQ(base::ReadRegQword(HKEY_LOCAL_MACHINE, ProductKey(), L"ClientType", 99), 1u)
      << "no client type given, and no Android subsystem among the components";
  EXPECT_EQ(base::ReadRegQword(HKEY_LOCAL_MACHINE, ProductKey() + L"\\Settings\\QuilloraneSettings",
                               L"ZephrisAutoStartSwitch", 99),
            0u);
  EXPECT_NE(outcome.log.find("install comps success"), std::string::npos) << outcome.log;
}

TEST_F(InstallEngineTest, ArchiveOnDiskIsNotDownloadedAgain) {
  const std::string url = FaultUrl("engine-test-client", "");
  AnswerComponents(json::array({Component("client", 1, "engine-test-client", url)}));
  fs::copy_file(RigArchive("engine-test-client"), ComponentDir() / "client.7z");
  const Outcome outcome = Run(L"");
  ASSERT_EQ(outcome.exit_code, 0) << outcome.log;
  EXPECT_NE(outcome.log.find("client already download md5"), std::string::npos) << outcome.log;
  EXPECT_EQ(FaultStats(Marker()), "") << "no request reached the server";
  EXPECT_TRUE(fs::exists(ClientFolder() / "Uninstall.exe"));
}

// An earlier installer made "Component" plainly, open to the machine's
// users, and left in it the archive, the folder it unpacked it into and the
// resume index of a download it did not finish. Whichever stage finds it
// first, it is taken over: made anew, admin-only, with the archive that
// matches the list moved over and used as it is, and nothing else of the
// folder found. So too where that installer was given a folder below
// "Component" for its archives, and the run is given it again.
struct OpenArchiveFolderCase {
  const char* name;
  const wchar_t* options;
  bool cached_list;     // an install-only run's list, cached by a download-only one
  const wchar_t* below;  // the archive folder below "Component" given to both installers; null: none
};

void PrintTo(const OpenArchiveFolderCase& c, std::ostream* os) { *os << c.name; }

class OpenArchiveFolderTest : public InstallEngineTest,
                              public testing::WithParamInterface<OpenArchiveFolderCase> {};

TEST_P(OpenArchiveFolderTest, TheArchiveThatMatchesIsUsedFromTheFolderTakenOver) {
  const OpenArchiveFolderCase& c = GetParam();
  const json client = Component("client", 1, "engine-test-client", FaultUrl("engine-test-client", ""));
  // The maker's list; an install-only run's cached list is the one a
  // download-only run kept from it.
  AnswerComponents(json::array({client}));
  if (c.cached_list) PlantCachedList(json::array({client}));
  const fs::path archives = c.below ? ComponentDir() / c.below : ComponentDir();
  fs::create_directories(archives);
  fs::copy_file(RigArchive("engine-test-client"), archives / "client.7z");
  { std::ofstream(archives / "client.7z.dlindex") << "an earlier run's resume index"; }
  fs::create_directories(ClientFolder());
  { std::ofstream(ClientFolder() / "Setup.exe") << "unpacked by the earlier run"; }
  for (const fs::path& path : {ComponentDir(), archives, archives / "client.7z", ClientFolder()}) {
    ASSERT_TRUE(base::testing::OpenUp(path.wstring())) << path;
  }
  ASSERT_FALSE(base::testing::OtherWriters(ComponentDir().wstring()).empty());
  std::wstring options = c.options;
  if (c.below) options += L" --download-directory \"" + archives.wstring() + L"\"";

  const Outcome outcome = Run(options);

  ASSERT_EQ(outcome.exit_code, 0) << outcome.log;
  EXPECT_NE(outcome.log.find("file moved into the folder made anew"), std::string::npos) << outcome.log;
  EXPECT_EQ(FaultStats(Marker()), "") << "no request reached the server";
  EXPECT_TRUE(fs::exists(ClientFolder() / "Uninstall.exe"));
  if (c.below) {
    EXPECT_EQ(Entries(ComponentDir()), (std::vector<std::wstring>{L"client", c.below}));
    EXPECT_EQ(Entries(archives), (std::vector<std::wstring>{L"client.7z"}));
  } else {
    EXPECT_EQ(Entries(ComponentDir()), (std::vector<std::wstring>{L"client", L"client.7z"}));
  }
  EXPECT_EQ(Entries(dir_ / "data"), std::vector<std::wstring>{L"Component"}) << "the folder found stays";
  for (const fs::path& path : {ComponentDir(), archives, archives / "client.7z"}) {
    EXPECT_EQ(base::testing::OtherWriters(path.wstring()), std::vector<std::wstring>{}) << path;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Roads, OpenArchiveFolderTest,
    testing::Values(OpenArchiveFolderCase{"DownloadAndInstall", L"", false, nullptr},
                    OpenArchiveFolderCase{"InstallOnly", L"--install-action 2 --sdk-product enginetest", true, nullptr},
                    OpenArchiveFolderCase{"InstallOnlyFromAFolderBelow", L"--install-action 2 --sdk-product enginetest",
                                          true, L"downloads"}),
    [](const testing::TestParamInfo<OpenArchiveFolderCase>& info) { return std::string(info.param.name); });

// An install-only run after an earlier installer's download-only run into a
// folder given on the command line: that installer made the folder plainly,
// with what its parent hands down, and left the archive in it, as the option
// has it. The folder is somebody's and stays exactly as found (owner, list,
// name, content), but the archive the list names, with the MD5 it names, is
// copied into the installer's own archive folder, and installed; so on the
// road that downloads, which then downloads nothing. What is no plain file of
// its one name there, held unchanged (a second name of another file, a
// junction, a file a handle may still write), or has another MD5, is not
// copied: nothing is unpacked or run from anywhere, and the run fails as
// without an archive.
enum class GivenArchive { kPlain, kOtherMd5, kSecondName, kJunction, kHeldForWriting };

struct GivenFolderCopyCase {
  const char* name;
  GivenArchive archive;
  bool install_only;  // else download and install
  const char* refused;  // why the log says the archive was not copied; null: copied
};

void PrintTo(const GivenFolderCopyCase& c, std::ostream* os) { *os << c.name; }

class GivenFolderCopyTest : public InstallEngineTest, public testing::WithParamInterface<GivenFolderCopyCase> {};

TEST_P(GivenFolderCopyTest, OnlyAVerifiedPlainArchiveIsCopied) {
  const GivenFolderCopyCase& c = GetParam();
  const json client = Component("client", 1, "engine-test-client", FaultUrl("engine-test-client", ""));
  // The maker's list; an install-only run's cached list is the one the
  // earlier download-only run kept from it.
  AnswerComponents(json::array({client}));
  if (c.install_only) PlantCachedList(json::array({client}));
  const fs::path given = dir_ / L"given";
  ASSERT_TRUE(::CreateDirectoryW(given.c_str(), nullptr)) << ::GetLastError();
  const fs::path archive = given / "client.7z";
  const fs::path victim = dir_ / "victim";
  base::ScopedKernelHandle writer;
  base::testing::LinkMade link = base::testing::LinkMade::kNone;
  switch (c.archive) {
    case GivenArchive::kPlain:
      fs::copy_file(RigArchive("engine-test-client"), archive);
      break;
    case GivenArchive::kOtherMd5:
      fs::copy_file(RigArchive("engine-test-engine"), archive);
      break;
    case GivenArchive::kSecondName:
      // The very bytes listed, under a second name of a file elsewhere.
      fs::copy_file(RigArchive("engine-test-client"), victim.wstring() + L".7z");
      ASSERT_TRUE(::CreateHardLinkW(archive.c_str(), (victim.wstring() + L".7z").c_str(), nullptr))
          << ::GetLastError();
      break;
    case GivenArchive::kJunction:
      fs::create_directories(victim);
      { std::ofstream(victim / "precious") << "precious"; }
      link = base::testing::MakeJunction(archive.wstring(), victim.wstring());
      ASSERT_NE(link, base::testing::LinkMade::kNone);
      break;
    case GivenArchive::kHeldForWriting:
      fs::copy_file(RigArchive("engine-test-client"), archive);
      writer.Reset(::CreateFileW(archive.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
      ASSERT_TRUE(writer) << ::GetLastError();
      break;
  }
  const std::wstring list_before = OwnerAndList(given);
  const std::string identity_before = Identity(given);
  const std::vector<std::wstring> entries_before = Entries(given);
  const std::string bytes_before = c.archive == GivenArchive::kJunction ? "" : base::FileMd5Hex(archive);
  ASSERT_FALSE(list_before.empty());
  ASSERT_FALSE(identity_before.empty());

  const Outcome outcome = Run(std::wstring(c.install_only ? L"--install-action 2 --sdk-product enginetest" : L"") +
                              L" --download-directory \"" + given.wstring() + L"\"");
  writer.Close();

  EXPECT_EQ(OwnerAndList(given), list_before);
  EXPECT_EQ(Identity(given), identity_before);
  EXPECT_EQ(Entries(given), entries_before);
  if (c.archive == GivenArchive::kJunction) {
    EXPECT_TRUE(base::testing::HoldsOnlyPrecious(victim.wstring()));
    if (link == base::testing::LinkMade::kHost) {
      ASSERT_TRUE(base::testing::RemoveTreeOnHost(archive.wstring()));
    }
  } else {
    EXPECT_EQ(base::FileMd5Hex(archive), bytes_before);
  }
  EXPECT_EQ(FaultStats(Marker()), "") << "no request reached the server";
  if (c.refused == nullptr) {
    ASSERT_EQ(outcome.exit_code, 0) << outcome.log;
    EXPECT_NE(outcome.log.find("file copied from the folder given"), std::string::npos) << outcome.log;
    EXPECT_EQ(base::FileMd5Hex(ComponentDir() / "client.7z"), base::FileMd5Hex(RigArchive("engine-test-client")));
    EXPECT_EQ(base::testing::OtherWriters((ComponentDir() / "client.7z").wstring()), std::vector<std::wstring>{});
    EXPECT_TRUE(fs::exists(ClientFolder() / "Uninstall.exe"));
    return;
  }
  EXPECT_EQ(outcome.exit_code, 7) << outcome.log;
  EXPECT_NE(outcome.log.find(std::string("file not copied from the folder given, ") + c.refused), std::string::npos)
      << outcome.log;
  EXPECT_FALSE(fs::exists(ComponentDir() / "client.7z")) << outcome.log;
  EXPECT_FALSE(fs::exists(ClientFolder())) << "unpacked";
  EXPECT_FALSE(fs::exists(dir_ / "setup_ran.txt")) << ReadFile(dir_ / "setup_ran.txt");
  EXPECT_EQ(MachineString(L"InstallPath"), L"<absent>");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GivenFolderCopyTest,
    testing::Values(GivenFolderCopyCase{"InstallOnly", GivenArchive::kPlain, true, nullptr},
                    GivenFolderCopyCase{"DownloadAndInstall", GivenArchive::kPlain, false, nullptr},
                    GivenFolderCopyCase{"AnotherMd5", GivenArchive::kOtherMd5, true, "not verified"},
                    GivenFolderCopyCase{"ASecondName", GivenArchive::kSecondName, true, "a link or a file"},
                    GivenFolderCopyCase{"AJunction", GivenArchive::kJunction, true, "a link or a file"},
                    GivenFolderCopyCase{"HeldForWriting", GivenArchive::kHeldForWriting, true, "not held unchanged"}),
    [](const testing::TestParamInfo<GivenFolderCopyCase>& info) { return std::string(info.param.name); });

// A takeover that could not remove the "Component" it renamed away (a file
// in it was held open) leaves it beside the new one; the next run removes
// it. Beside it, folders of other names stay with what they hold, and so
// does a junction of that very name form, with what it leads to.
TEST_F(InstallEngineTest, AFolderATakeoverLeftAsideGoesInTheNextRun) {
  AnswerComponents(json::array({Component("client", 1, "engine-test-client")}));
  const fs::path data = dir_ / "data";
  { std::ofstream(ComponentDir() / "client.7z.dlindex") << "an earlier run's resume index"; }
  ASSERT_TRUE(base::testing::OpenUp(ComponentDir().wstring()));
  base::ScopedKernelHandle held(::CreateFileW((ComponentDir() / "client.7z.dlindex").c_str(), GENERIC_READ,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                              FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(held) << ::GetLastError();
  const Outcome first = Run(L"--install-action 1");
  held.Close();
  ASSERT_EQ(first.exit_code, 0) << first.log;
  std::vector<std::wstring> left;
  for (const std::wstring& name : Entries(data)) {
    if (name.starts_with(L"Component.replaced-")) left.push_back(name);
  }
  ASSERT_EQ(left.size(), 1u) << first.log;

  const std::vector<std::wstring> others = {L"Component.old", L"Component.replaced-1", L"app"};
  for (const std::wstring& other : others) {
    fs::create_directories(data / other);
    std::ofstream(data / other / "kept.txt") << "kept";
  }
  const fs::path victim = dir_ / "victim";
  fs::create_directories(victim);
  { std::ofstream(victim / "precious") << "precious"; }
  const std::wstring junction = L"Component.replaced-00000000-0000-0000-0000-000000000000";
  const base::testing::LinkMade link = base::testing::MakeJunction((data / junction).wstring(), victim.wstring());
  ASSERT_NE(link, base::testing::LinkMade::kNone);

  const Outcome second = Run(L"--install-action 1");

  ASSERT_EQ(second.exit_code, 0) << second.log;
  std::vector<std::wstring> expected = others;
  expected.push_back(L"Component");
  expected.push_back(junction);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Entries(data), expected) << second.log;
  for (const std::wstring& other : others) EXPECT_EQ(ReadFile(data / other / "kept.txt"), "kept") << other;
  EXPECT_TRUE(base::testing::HoldsOnlyPrecious(victim.wstring()));
  if (link == base::testing::LinkMade::kHost) {
    ASSERT_TRUE(base::testing::RemoveTreeOnHost((data / junction).wstring()));
  }
}

TEST_F(InstallEngineTest, PauseThenResumeFinishes) {
  AnswerComponents(
      json::array({Component("client", 1, "engine-test-big", RateUrl("engine-test-big", "512k"))}));
  const Outcome outcome = Run(L"", L"pause-on-download");
  ASSERT_EQ(outcome.exit_code, 0) << outcome.log;
  EXPECT_NE(outcome.log.find("Pause"), std::string::npos) << outcome.log;
  EXPECT_NE(outcome.log.find("Resume"), std::string::npos) << outcome.log;
  EXPECT_EQ(outcome.StatusCodes().back(), 8);
  EXPECT_TRUE(fs::exists(ClientFolder() / "payload.bin"));
}

// The client beside 160 MiB of zeros, an archive that unpacks to about 180
// times its size: its listing is refused before a byte is unpacked, the
// component's folder goes, no setup runs and the run fails with the
// setup-failed code. The client alone (its programs and files, about 3.5
// times its archive) installs: FullInstallLeavesFilesAndRegistration.
TEST_F(InstallEngineTest, AnArchiveThatUnpacksFarBeyondItsSizeIsRefused) {
  AnswerComponents(json::array({Component("client", 1, "engine-test-zeros")}));
  const Outcome outcome = Run(L"");
  EXPECT_EQ(outcome.exit_code, 3) << outcome.log;
  EXPECT_EQ(outcome.StatusCodes().back(), 100) << outcome.out.dump();
  EXPECT_EQ(outcome.out["detail_code_0"], static_cast<int32_t>(0x800700DF)) << outcome.out.dump();
  EXPECT_EQ(outcome.out["current_component"], "client") << outcome.out.dump();
  EXPECT_NE(outcome.log.find("extract file refused"), std::string::npos) << outcome.log;
  EXPECT_EQ(CountOf(outcome.log, "extract file fail"), 0u) << "no further attempt: " << outcome.log;
  EXPECT_EQ(outcome.log.find("execute setup"), std::string::npos) << outcome.log;
  EXPECT_FALSE(fs::exists(ClientFolder())) << "the component's folder stays";
  EXPECT_EQ(MachineString(L"InstallPath"), L"<absent>");
}

TEST_F(InstallEngineTest, InstallOnlyUsesTheListCachedByADownloadOnlyRun) {
  AnswerComponents(json::array({Component("client", 1, "engine-test-client")}));
  const Outcome download = Run(L"--install-action 1 --sdk-product enginetest");
  ASSERT_EQ(download.exit_code, 0) << download.log;
  std::vector<int> codes = download.StatusCodes();
  std::erase(codes, 3);
  EXPECT_EQ(codes, (std::vector<int>{1, 8}));
  EXPECT_FALSE(fs::exists(ClientFolder())) << "a download-only run unpacks nothing";

  // The web API now fails: the list can only come from the cache.
  SetMode("error_code");
  const Outcome install = Run(L"--install-action 2 --sdk-product enginetest");
  ASSERT_EQ(install.exit_code, 0) << install.log;
  EXPECT_EQ(install.StatusCodes(), (std::vector<int>{1, 5, 6, 7, 8}));
  EXPECT_EQ(CountOf(install.log, "retry update api"), 0u) << install.log;
  EXPECT_TRUE(fs::exists(ClientFolder() / "Uninstall.exe"));

  // A successful install from the cache uses the entry up.
  const Outcome again = Run(L"--install-action 2 --sdk-product enginetest");
  EXPECT_EQ(again.exit_code, 1) << again.log;
}

// An install-only run has no list without a cached one: it fails with 1 and
// stops there, instead of reporting success after its error.
TEST_F(InstallEngineTest, InstallOnlyWithoutAListFails) {
  const Outcome outcome = Run(L"--install-action 2");
  EXPECT_EQ(outcome.exit_code, 1) << outcome.log;
  EXPECT_EQ(outcome.StatusCodes(), (std::vector<int>{1, 5, 100}));
}

// An archive that changed on disk after its download is not unpacked.
TEST_F(InstallEngineTest, ArchiveChangedSinceTheDownloadIsNotExtracted) {
  const json client = Component("client", 1, "engine-test-client");
  AnswerComponents(json::array({client}));
  ASSERT_EQ(Run(L"--install-action 1 --sdk-product enginetest").exit_code, 0);
  fs::copy_file(RigArchive("engine-test-engine"), ComponentDir() / "client.7z", fs::copy_options::overwrite_existing);

  const Outcome outcome = Run(L"--install-action 2 --sdk-product enginetest");
  EXPECT_EQ(outcome.exit_code, 7) << outcome.log;
  EXPECT_EQ(outcome.out["detail_code_0"], 1);
  EXPECT_EQ(outcome.out["error_message"], client["url"]);
  EXPECT_EQ(outcome.out["error_message_1"], base::FileMd5Hex(RigArchive("engine-test-engine")));
  EXPECT_EQ(outcome.out["current_component"], "client") << outcome.out.dump();
  EXPECT_FALSE(fs::exists(ClientFolder())) << "nothing unpacked";
  EXPECT_EQ(outcome.StatusCodes().back(), 100);
}

// An install-only run takes its archives from the folder the download stage
// writes, held and admin-only: a given folder that is a junction fails the
// run as it fails a download, and an archive that a handle may still write while it is
// checked is not unpacked.
TEST_F(InstallEngineTest, InstallOnlyUnpacksNothingThroughAGivenLink) {
  const fs::path victim = dir_ / "victim";
  fs::create_directories(victim);
  fs::copy_file(RigArchive("engine-test-client"), victim / "client.7z");
  const fs::path given = dir_ / "given";
  const base::testing::LinkMade made = base::testing::MakeJunction(given.wstring(), victim.wstring());
  ASSERT_NE(made, base::testing::LinkMade::kNone);
  // The maker's list holds the cached one: only the folder stands in the way.
  AnswerComponents(json::array({Component("client", 1, "engine-test-client")}));
  PlantCachedList(json::array({Component("client", 1, "engine-test-client")}));

  const Outcome outcome =
      Run(L"--install-action 2 --sdk-product enginetest --download-directory \"" + given.wstring() + L"\"");
  // The host removes the link it made; rm does not follow it.
  if (made == base::testing::LinkMade::kHost) {
    ASSERT_TRUE(base::testing::RemoveTreeOnHost(given.wstring()));
  }
  EXPECT_EQ(outcome.exit_code, 5) << outcome.log;
  EXPECT_EQ(outcome.out["detail_code_0"], ERROR_DIRECTORY);
  // Before the components' loop: no component is named.
  EXPECT_EQ(outcome.out["current_component"], "") << outcome.out.dump();
  EXPECT_FALSE(fs::exists(ClientFolder())) << "unpacked through the link";
  EXPECT_TRUE(fs::exists(victim / "client.7z"));
  EXPECT_NE(outcome.log.find("archive folder not made safe"), std::string::npos) << outcome.log;
}

// An install-only run given the folder of `--download-directory` again
// takes the archives from the folder the download stage wrote: the one an
// earlier download-only run made there, admin-only, is the installer's own
// and is used again. One of that name that the user made, with a file of
// theirs at the archive's name, is somebody's: it is left exactly as found
// (owner, list, name, content) and nothing of it is unpacked; the archives
// come from the data folder's own, where the download stage then put them.
struct InstallOnlyGivenFolderCase {
  const char* name;
  bool users_folder;
};

void PrintTo(const InstallOnlyGivenFolderCase& c, std::ostream* os) { *os << c.name; }

class InstallOnlyGivenFolderTest : public InstallEngineTest,
                                   public testing::WithParamInterface<InstallOnlyGivenFolderCase> {};

TEST_P(InstallOnlyGivenFolderTest, UnpacksOnlyWhatTheDownloadStageWrote) {
  const InstallOnlyGivenFolderCase& c = GetParam();
  const fs::path given = dir_ / L"given";
  const std::wstring given_option = L" --download-directory \"" + given.wstring() + L"\"";
  AnswerComponents(json::array({Component("client", 1, "engine-test-client")}));
  std::wstring list_before;
  std::string identity_before;
  std::vector<std::wstring> entries_before;
  if (c.users_folder) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;WD)", SDDL_REVISION_1,
                                                                       &descriptor, nullptr));
    const base::ScopedLocalMemory owned(descriptor);
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
    ASSERT_TRUE(::CreateDirectoryW(given.c_str(), &attributes)) << ::GetLastError();
    // Not the archive the list names: unpacked, it would fail the run.
    fs::copy_file(RigArchive("engine-test-engine"), given / "client.7z");
    list_before = OwnerAndList(given);
    identity_before = Identity(given);
    entries_before = Entries(given);
    ASSERT_FALSE(list_before.empty());
    ASSERT_FALSE(identity_before.empty());
    ASSERT_EQ(Run(L"--install-action 1 --sdk-product enginetest" + given_option).exit_code, 0);
    ASSERT_TRUE(fs::exists(ComponentDir() / "client.7z"));
  } else {
    ASSERT_EQ(Run(L"--install-action 1 --sdk-product enginetest" + given_option).exit_code, 0);
    ASSERT_TRUE(fs::exists(given / "client.7z"));
    ASSERT_FALSE(fs::exists(ComponentDir() / "client.7z"));
  }

  // The web API now fails: the list can only come from the cache.
  SetMode("error_code");
  const Outcome install = Run(L"--install-action 2 --sdk-product enginetest" + given_option);
  ASSERT_EQ(install.exit_code, 0) << install.log;
  EXPECT_EQ(install.StatusCodes(), (std::vector<int>{1, 5, 6, 7, 8}));
  EXPECT_TRUE(fs::exists(ClientFolder() / "Uninstall.exe"));
  EXPECT_EQ(install.log.find("archive folder given exists") != std::string::npos, c.users_folder) << install.log;
  if (c.users_folder) {
    EXPECT_EQ(OwnerAndList(given), list_before) << "taken over";
    EXPECT_EQ(Identity(given), identity_before) << "renamed away and made anew";
    EXPECT_EQ(Entries(given), entries_before);
    EXPECT_EQ(base::FileMd5Hex(given / "client.7z"), base::FileMd5Hex(RigArchive("engine-test-engine")));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, InstallOnlyGivenFolderTest,
                         testing::Values(InstallOnlyGivenFolderCase{"MadeByAnEarlierRun", false},
                                         InstallOnlyGivenFolderCase{"MadeByTheUser", true}),
                         [](const testing::TestParamInfo<InstallOnlyGivenFolderCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(InstallEngineTest, AnArchiveAHandleMayStillWriteIsNotUnpacked) {
  AnswerComponents(json::array({Component("client", 1, "engine-test-client")}));
  ASSERT_EQ(Run(L"--install-action 1 --sdk-product enginetest").exit_code, 0);
  const fs::path archive = ComponentDir() / "client.7z";
  const base::ScopedKernelHandle writer(::CreateFileW(archive.c_str(), GENERIC_READ | GENERIC_WRITE,
                                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(writer) << ::GetLastError();

  const Outcome outcome = Run(L"--install-action 2 --sdk-product enginetest");
  EXPECT_EQ(outcome.exit_code, 7) << outcome.log;
  EXPECT_EQ(outcome.out["detail_code_0"], 1);
  EXPECT_FALSE(fs::exists(ClientFolder())) << "unpacked while it could still change";
  EXPECT_NE(outcome.log.find("archive not held unchanged"), std::string::npos) << outcome.log;
}

// A folder link that a user planted at "Component\<name>" and that cannot
// be removed (Wine cannot remove one) ends the install as a failed
// extraction: nothing is unpacked through it and no setup runs from it. A
// link that can be removed (a junction, on Windows) goes as itself.
TEST_F(InstallEngineTest, ComponentLinkThatStaysFailsTheExtraction) {
  const fs::path victim = dir_ / "victim";
  fs::create_directories(victim);
  { std::ofstream(victim / "precious.txt") << "precious"; }
  const base::testing::LinkMade made = base::testing::MakeJunction(ClientFolder().wstring(), victim.wstring());
  ASSERT_NE(made, base::testing::LinkMade::kNone) << "the link was not made";
  AnswerComponents(json::array({Component("client", 1, "engine-test-client")}));

  const Outcome outcome = Run(L"");

  std::vector<fs::path> in_victim;
  for (const auto& entry : fs::directory_iterator(victim)) in_victim.push_back(entry.path().filename());
  EXPECT_EQ(in_victim, std::vector<fs::path>{"precious.txt"}) << "nothing unpacked through the link";
  if (made == base::testing::LinkMade::kHost) {
    EXPECT_EQ(outcome.exit_code, 5) << outcome.log;
    EXPECT_EQ(outcome.StatusCodes().back(), 100);
    EXPECT_NE(outcome.log.find("component folder not made safe"), std::string::npos) << outcome.log;
    ASSERT_TRUE(base::testing::RemoveTreeOnHost(ClientFolder().wstring()));
  } else {
    EXPECT_EQ(outcome.exit_code, 0) << outcome.log;
    EXPECT_FALSE(base::testing::IsReparsePoint(ClientFolder().wstring()));
  }
}

// The download stage writes archives into, and deletes them from, the
// component folder before the install stage makes it admin-only: a link a
// user planted at it, or at the data folder above it, must neither lose a
// file of the folder it leads to nor get an archive written there.
struct ArchiveFolderLinkCase {
  const char* link;       // below the test's folder
  const char* in_victim;  // where the archive folder's content would land
};

void PrintTo(const ArchiveFolderLinkCase& c, std::ostream* os) { *os << c.link; }

class ArchiveFolderLinkTest : public InstallEngineTest, public testing::WithParamInterface<ArchiveFolderLinkCase> {};

TEST_P(ArchiveFolderLinkTest, ALinkAtTheArchiveFolderStopsTheDownloadStage) {
  const ArchiveFolderLinkCase& c = GetParam();
  AnswerComponents(json::array({Component("client", 1, "engine-test-client")}));
  const fs::path victim = dir_ / "victim";
  const fs::path stale = victim / c.in_victim / "client.7z";
  fs::create_directories(stale.parent_path());
  { std::ofstream(stale) << "not the archive: the stage would delete it"; }
  fs::remove_all(dir_ / "data");  // the rig's plain folders, no link yet
  const fs::path link = dir_ / c.link;
  fs::create_directories(link.parent_path());
  ASSERT_NE(base::testing::MakeJunction(link.wstring(), victim.wstring()), base::testing::LinkMade::kNone);

  const Outcome outcome = Run(L"");

  EXPECT_NE(outcome.exit_code, 0) << outcome.log;
  EXPECT_NE(outcome.log.find("archive folder not made safe"), std::string::npos) << outcome.log;
  std::ifstream in(stale, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not the archive: the stage would delete it");
  std::vector<fs::path> in_victim;
  for (const auto& entry : fs::directory_iterator(stale.parent_path())) in_victim.push_back(entry.path().filename());
  EXPECT_EQ(in_victim, std::vector<fs::path>{"client.7z"}) << "nothing written through the link";
  // The host removes the link; rm does not follow it.
  ASSERT_TRUE(base::testing::RemoveTreeOnHost((dir_ / "data").wstring()));
}

INSTANTIATE_TEST_SUITE_P(Levels, ArchiveFolderLinkTest,
                         testing::Values(ArchiveFolderLinkCase{"data", "Component"},
                                         ArchiveFolderLinkCase{"data/Component", ""}));

// The archive folder may have been made by a user before the installer took
// it over, with second names of files the user could not write planted in
// it under the names the downloader writes (its temporary file, its resume
// index, the archive). Taking the folder over does not change what it holds:
// writing by such a name would write the other file.
class PlantedHardLinkTest : public InstallEngineTest, public testing::WithParamInterface<const char*> {};

TEST_P(PlantedHardLinkTest, TheDownloadWritesNoOtherFileThroughASecondName) {
  AnswerComponents(json::array({Component("client", 1, "engine-test-client")}));
  const fs::path victim = dir_ / "victim.dat";
  { std::ofstream(victim, std::ios::binary) << "admin-only bytes"; }
  const fs::path planted = ComponentDir() / GetParam();
  ASSERT_TRUE(::CreateHardLinkW(planted.c_str(), victim.c_str(), nullptr)) << ::GetLastError();

  const Outcome outcome = Run(L"");

  EXPECT_EQ(outcome.exit_code, 0) << outcome.log;
  EXPECT_TRUE(ReadFile(victim) == "admin-only bytes") << "written through " << GetParam();
  EXPECT_TRUE(fs::exists(ClientFolder() / "Setup.exe")) << outcome.log;
}

INSTANTIATE_TEST_SUITE_P(Names, PlantedHardLinkTest,
                         testing::Values("client.7z.courier", "client.7z.dlindex", "client.7z"));

// A junction left at the archive's name in the archive folder a user made
// before the installer took it over, leading to an empty folder of
// anybody's, stays a link: nothing is removed through it, and the download
// stage stops.
TEST_F(InstallEngineTest, AJunctionAtTheArchivesNameLeadsNoRemovalIntoItsTarget) {
  AnswerComponents(json::array({Component("client", 1, "engine-test-client")}));
  const fs::path victim = dir_ / "empty-victim";
  fs::create_directories(victim);
  { std::ofstream(ComponentDir() / "kept.txt") << "a file: the folder is kept as found"; }
  const fs::path planted = ComponentDir() / "client.7z";
  ASSERT_NE(base::testing::MakeJunction(planted.wstring(), victim.wstring()), base::testing::LinkMade::kNone);

  const Outcome outcome = Run(L"");

  EXPECT_NE(outcome.exit_code, 0) << outcome.log;
  // Stopped by the junction, not by any earlier failure.
  EXPECT_NE(outcome.log.find("archive folder entry not removed"), std::string::npos) << outcome.log;
  EXPECT_TRUE(fs::is_directory(victim)) << "the folder behind the junction was removed";
  ASSERT_TRUE(base::testing::RemoveTreeOnHost(planted.wstring()));
}

// The list cached in the user's own files is as hostile as anything the user
// can write: a name that climbs out of the component folder must not make
// this elevated engine empty, unpack into or run anything there, whichever
// stage reads the list.
struct HostileCacheCase {
  const char* name;
  const wchar_t* options;
};

void PrintTo(const HostileCacheCase& c, std::ostream* os) { *os << c.name; }

class HostileCacheTest : public InstallEngineTest, public testing::WithParamInterface<HostileCacheCase> {};

TEST_P(HostileCacheTest, NameOutsideTheComponentFolderIsRefused) {
  // The archive lies where the name leads the engine, with the MD5 the row
  // names, so that nothing but the name check stands in the way.
  const fs::path victim = dir_ / "victim";
  fs::create_directories(victim);
  { std::ofstream(victim / "precious.txt") << "precious"; }
  fs::copy_file(RigArchive("engine-test-client"), dir_ / "victim.7z");
  json component = Component("..\\..\\victim", 1, "engine-test-client");
  component["url"] = "http://127.0.0.1:9/files/victim.7z";
  PlantCachedList(json::array({component}));

  const Outcome outcome = Run(GetParam().options);
  EXPECT_EQ(outcome.exit_code, 6) << outcome.log;
  EXPECT_EQ(outcome.StatusCodes().back(), 100) << outcome.out.dump();
  EXPECT_NE(outcome.log.find("component name refused"), std::string::npos) << outcome.log;
  EXPECT_EQ(CountOf(outcome.log, "retry update api"), 0u) << "a refused cache is no reason to ask the web API";
  EXPECT_EQ(ReadFile(victim / "precious.txt"), "precious");
  EXPECT_FALSE(fs::exists(victim / "Setup.exe")) << "nothing unpacked outside the component folder";
  EXPECT_FALSE(fs::exists(victim / "setup_args.txt")) << "no setup run outside the component folder";
  EXPECT_TRUE(fs::exists(dir_ / "victim.7z"));
  EXPECT_EQ(MachineString(L"InstallPath"), L"<absent>");
}

// The cached list's version becomes the product's version in HKLM and in the
// uninstall entry: a text that is no version fails the run before anything is
// downloaded, unpacked or registered.
TEST_P(HostileCacheTest, VersionThatIsNoVersionIsRefused) {
  for (const std::string& version : {std::string("..\\..\\x"), std::string("5.0.0.1 planted"), std::string(),
                                     std::string(4096, '7') + ".x"}) {
    SCOPED_TRACE(version.substr(0, 32));
    PlantCachedList(json::array({Component("client", 1, "engine-test-client")}), version);
    const Outcome outcome = Run(GetParam().options);
    EXPECT_EQ(outcome.exit_code, 6) << outcome.log;
    EXPECT_NE(outcome.log.find("component list version refused"), std::string::npos) << outcome.log;
    EXPECT_EQ(CountOf(outcome.log, "retry update api"), 0u) << "a refused cache is no reason to ask the web API";
    EXPECT_EQ(MachineString(L"Version"), L"<absent>");
    EXPECT_EQ(MachineString(L"InstallPath"), L"<absent>");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileCacheTest,
    testing::Values(HostileCacheCase{"InstallOnly", L"--install-action 2 --sdk-product enginetest"},
                    HostileCacheCase{"DownloadOnly", L"--install-action 1 --sdk-product enginetest"},
                    HostileCacheCase{"DownloadAndInstall", L"--sdk-product enginetest"}),
    [](const testing::TestParamInfo<HostileCacheCase>& info) { return std::string(info.param.name); });

// The experiment id the maker's list names becomes HKLM's ExperimentId, which
// every telemetry event then carries: any printable text is written as it
// came. One with a control character, or longer than the bound, is taken as
// none (one log line) and the install goes on. A list cached in the user's
// files is taken with the maker's id, never its own.
struct ExperimentIdCase {
  const char* name;
  std::string exp_id;  // the maker's
  bool written;
  std::optional<std::string> cached_exp_id = std::nullopt;  // a list of the user's files, naming its own
};

void PrintTo(const ExperimentIdCase& c, std::ostream* os) { *os << c.name; }

class ExperimentIdTest : public InstallEngineTest, public testing::WithParamInterface<ExperimentIdCase> {};

TEST_P(ExperimentIdTest, IsWrittenWhenPrintableAndTheInstallGoesOnEither) {
  const ExperimentIdCase& c = GetParam();
  const json components = json::array({Component("client", 1, "engine-test-client")});
  AnswerComponents(components, "2.0.0.1", c.exp_id);
  std::wstring options;
  if (c.cached_exp_id) {
    PlantCachedList(components, "2.0.0.1", c.cached_exp_id);
    options = L"--sdk-product enginetest";
  }
  const Outcome outcome = Run(options);
  ASSERT_EQ(outcome.exit_code, 0) << outcome.log;
  // One not written is taken as none, as a list without one.
  EXPECT_EQ(MachineString(L"ExperimentId"), c.written ? base::Utf8ToWide(c.exp_id) : L"");
  EXPECT_EQ(outcome.log.find("experiment id not written") != std::string::npos, !c.written) << outcome.log;
  EXPECT_EQ(MachineString(L"Version"), L"2.0.0.1");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExperimentIdTest,
    testing::Values(ExperimentIdCase{"Punctuation", "..\\..\\x;%PATH%", true},
                    ExperimentIdCase{"BlanksAndCjkLetters", "exp 1 实验", true},
                    ExperimentIdCase{"AsLongAsTheBound", std::string(1024, 'e'), true},
                    ExperimentIdCase{"LongerThanTheBound", std::string(1025, 'e'), false},
                    ExperimentIdCase{"LineBreak", "a\r\nb", false},
                    ExperimentIdCase{"Nul", std::string("a\0b", 3), false},
                    ExperimentIdCase{"TheCachedListsOwn", "makers-42", true, "users-own"}),
    [](const testing::TestParamInfo<ExperimentIdCase>& info) { return std::string(info.param.name); });

// A setup that this installer's signer did not sign is never run, whichever
// road brought its archive: the web API's list, a list cached in the user's
// files, or an archive found at "Component\<name>.7z" by an install-only run.
// The archive's MD5 may well be the maker's (a build signed with the wrong key
// or not at all, sent by mistake): the signature still decides. Its folder
// goes, the run fails with the setup-failed code, and the log names the file
// and why.
enum class Road {
  kWebApi,
  // A list cached in the user's files whose rows the maker's answer holds too
  // (asked again: no record of the maker's list is kept yet, as after a
  // failed fresh install took the product's keys away).
  kCachedRow,
  kPlantedArchive,  // with a cached list as kCachedRow
  // A cached row the maker's answer does not hold: it names the rig's signed
  // client instead, in a list of the same version.
  kCachedUsersRow,
};

struct RefusedSetupCase {
  const char* name;
  Road road;
  const char* archive;
  const char* reason;
};

void PrintTo(const RefusedSetupCase& c, std::ostream* os) { *os << c.name; }

class RefusedSetupTest : public InstallEngineTest, public testing::WithParamInterface<RefusedSetupCase> {};

TEST_P(RefusedSetupTest, NothingRunsAndTheFolderGoes) {
  const RefusedSetupCase& c = GetParam();
  std::wstring options;
  switch (c.road) {
    case Road::kWebApi:
      AnswerComponents(json::array({Component("client", 1, c.archive)}));
      break;
    case Road::kCachedRow:
      AnswerComponents(json::array({Component("client", 1, c.archive)}));
      PlantCachedList(json::array({Component("client", 1, c.archive)}));
      options = L"--sdk-product enginetest";
      break;
    case Road::kPlantedArchive:
      AnswerComponents(json::array({Component("client", 1, c.archive)}));
      PlantCachedList(json::array({Component("client", 1, c.archive)}));
      fs::copy_file(RigArchive(c.archive), ComponentDir() / "client.7z");
      options = L"--install-action 2 --sdk-product enginetest";
      break;
    case Road::kCachedUsersRow:
      FAIL() << "not a road of this test";
  }
  const Outcome outcome = Run(options);

  EXPECT_EQ(outcome.exit_code, 3) << outcome.log;
  EXPECT_EQ(outcome.out["install_result_code"], 3);
  EXPECT_EQ(outcome.StatusCodes().back(), 100) << outcome.out.dump();
  EXPECT_FALSE(fs::exists(dir_ / "setup_ran.txt")) << ReadFile(dir_ / "setup_ran.txt");
  EXPECT_FALSE(fs::exists(ClientFolder())) << "the refused setup's folder stays";
  const std::string setup = base::WideToUtf8((ClientFolder() / "Setup.exe").wstring());
  EXPECT_NE(outcome.log.find("component setup refused: " + setup + ": " + c.reason), std::string::npos)
      << outcome.log;
  EXPECT_EQ(outcome.out["error_message"], setup);
  EXPECT_EQ(outcome.log.find("install comps success"), std::string::npos) << outcome.log;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedSetupTest,
    testing::Values(
        RefusedSetupCase{"WebApiUnsigned", Road::kWebApi, "engine-test-unsigned", "not signed"},
        RefusedSetupCase{"WebApiForeign", Road::kWebApi, "engine-test-foreign", "another signer"},
        RefusedSetupCase{"WebApiAltered", Road::kWebApi, "engine-test-altered", "signature invalid"},
        RefusedSetupCase{"CachedRowUnsigned", Road::kCachedRow, "engine-test-unsigned", "not signed"},
        RefusedSetupCase{"CachedRowForeign", Road::kCachedRow, "engine-test-foreign", "another signer"},
        RefusedSetupCase{"CachedRowAltered", Road::kCachedRow, "engine-test-altered", "signature invalid"},
        RefusedSetupCase{"PlantedArchiveUnsigned", Road::kPlantedArchive, "engine-test-unsigned", "not signed"},
        RefusedSetupCase{"PlantedArchiveForeign", Road::kPlantedArchive, "engine-test-foreign", "another signer"},
        RefusedSetupCase{"PlantedArchiveAltered", Road::kPlantedArchive, "engine-test-altered",
                         "signature invalid"}),
    [](const testing::TestParamInfo<RefusedSetupCase>& info) { return std::string(info.param.name); });

// How old a component may be, and whose list may say so. A list cached in
// the user's files is taken only with rows (name, type, MD5, version, size)
// and a version the maker's own list holds; one the maker never sent fails
// before anything is downloaded (result 6, one line naming the row): an old
// signed archive listed with a newer version than the maker gave, an archive
// of the user's (its setup stating no kind, or another), a row of a type
// without a floor. Even the maker's list may be an old one, kept for a
// channel since: on that road the machine's own HKLM record of the installed
// component (never the user's HKCU copy) and of the product is its floor.
// The web API's list may step back (the maker's rollback). Neither a setup's
// own file version, nor the kind it states, nor the versions of what lies
// beside it count: the maker's archives carry what their makers gave them.
struct VersionFloorCase {
  const char* name;
  Road road;  // kWebApi, kCachedRow or kCachedUsersRow
  const wchar_t* machine_product;  // HKLM "Version" of the product; null: none
  const wchar_t* machine_client;   // HKLM "Version" of the client's key; null: none
  const wchar_t* user_client;      // HKCU "Version" of the client's key; null: none
  const char* list_version;
  const char* client_version;  // the version the list names for the client
  int exit_code;
  const char* refusal;  // the log's refusal: after "refused: <setup>: " for a setup, else whole
  const char* archive = "engine-test-client";
  int type = 1;                // the listed type
  const wchar_t* options = L"";  // more of the run's options
};

void PrintTo(const VersionFloorCase& c, std::ostream* os) { *os << c.name; }

class VersionFloorTest : public InstallEngineTest, public testing::WithParamInterface<VersionFloorCase> {};

TEST_P(VersionFloorTest, OnlyAsOldAsAllowedRuns) {
  const VersionFloorCase& c = GetParam();
  const std::wstring client_key = ProductKey() + L"\\QuilloraneEmulator";
  if (c.machine_product) {
    ASSERT_TRUE(base::WriteRegString(HKEY_LOCAL_MACHINE, ProductKey(), L"Version", c.machine_product));
  }
  if (c.machine_client) {
    ASSERT_TRUE(base::WriteRegString(HKEY_LOCAL_MACHINE, client_key, L"Version", c.machine_client));
  }
  if (c.user_client) {
    ASSERT_TRUE(base::WriteRegString(HKEY_CURRENT_USER, client_key, L"Version", c.user_client));
  }
  json listed = Component("client", c.type, c.archive);
  listed["version"] = c.client_version;
  std::wstring options = c.options;
  switch (c.road) {
    case Road::kWebApi:
      AnswerComponents(json::array({listed}), c.list_version);
      break;
    case Road::kCachedRow:
      AnswerComponents(json::array({listed}), c.list_version);
      PlantCachedList(json::array({listed}), c.list_version);
      options += L" --sdk-product enginetest";
      break;
    case Road::kCachedUsersRow:
      AnswerComponents(json::array({Component("client", 1, "engine-test-client")}), c.list_version);
      PlantCachedList(json::array({listed}), c.list_version);
      options += L" --sdk-product enginetest";
      break;
    case Road::kPlantedArchive:
      FAIL() << "not a road of this test";
  }
  const Outcome outcome = Run(options);

  EXPECT_EQ(outcome.exit_code, c.exit_code) << outcome.log;
  const std::string setup = base::WideToUtf8((ClientFolder() / "Setup.exe").wstring());
  if (c.exit_code == 0) {
    EXPECT_NE(ReadFile(dir_ / "setup_ran.txt").find(base::WideToUtf8(ClientFolder().wstring())), std::string::npos);
    EXPECT_EQ(MachineString(L"Version"), base::Utf8ToWide(c.list_version));
    return;
  }
  EXPECT_EQ(outcome.StatusCodes().back(), 100) << outcome.out.dump();
  EXPECT_FALSE(fs::exists(dir_ / "setup_ran.txt")) << ReadFile(dir_ / "setup_ran.txt");
  EXPECT_FALSE(fs::exists(ClientFolder())) << "the refused setup's folder stays";
  // (A failed fresh install takes the product's keys away, the version set
  // up for the case with them.)
  EXPECT_NE(MachineString(L"Version"), base::Utf8ToWide(c.list_version)) << "the list's version was written";
  if (c.exit_code == 3) {
    EXPECT_NE(outcome.log.find("component setup refused: " + setup + ": " + c.refusal), std::string::npos)
        << outcome.log;
    EXPECT_EQ(outcome.out["error_message"], setup);
  } else {
    EXPECT_NE(outcome.log.find(c.refusal), std::string::npos) << outcome.log;
    EXPECT_FALSE(fs::exists(ComponentDir() / "client.7z")) << "downloaded before the list was refused";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VersionFloorTest,
    testing::Values(
        // The maker's list, cached, below the machine's client: refused.
        VersionFloorCase{"CachedBelowInstalled", Road::kCachedRow, nullptr, L"2.0.0.5", nullptr, "2.0.0.1", "2.0.0.1",
                         3, "listed version 2.0.0.1 below the installed 2.0.0.5"},
        VersionFloorCase{"CachedEqualToInstalled", Road::kCachedRow, nullptr, L"2.0.0.5", nullptr, "2.0.0.5",
                         "2.0.0.5", 0, nullptr},
        VersionFloorCase{"CachedAboveInstalled", Road::kCachedRow, L"2.0.0.5", L"2.0.0.5", nullptr, "2.0.0.7",
                         "2.0.0.7", 0, nullptr},
        // Only HKLM counts: the user's own value is no floor, and no
        // machine value (or the "1.0.0.0" of none) is none.
        VersionFloorCase{"CachedBelowTheUsersOwnOnly", Road::kCachedRow, nullptr, nullptr, L"9.0.0.0", "2.0.0.1",
                         "2.0.0.1", 0, nullptr},
        VersionFloorCase{"CachedOnAMachineOfNone", Road::kCachedRow, L"1.0.0.0", L"1.0.0.0", nullptr, "0.9.0.0",
                         "0.9.0.0", 0, nullptr},
        // The cached list below the machine's product: refused before
        // anything is downloaded.
        VersionFloorCase{"CachedListBelowInstalledProduct", Road::kCachedRow, L"3.0.0.0", nullptr, nullptr, "2.0.0.1",
                         "2.0.0.1", 6, "component list version refused: 2.0.0.1: below the installed 3.0.0.0"},
        VersionFloorCase{"CachedListEqualToInstalledProduct", Road::kCachedRow, L"3.0.0.0", nullptr, nullptr,
                         "3.0.0.0", "2.0.0.1", 0, nullptr},
        // The maker's own answer may step back.
        VersionFloorCase{"WebApiBelowInstalled", Road::kWebApi, L"3.0.0.0", L"2.0.0.5", nullptr, "2.0.0.1",
                         "2.0.0.1", 0, nullptr},
        // A listed new version wrapping an older setup: the user's list
        // cannot say so; the maker's may (its setups keep numbers of their
        // own).
        VersionFloorCase{"WebApiSetupBelowListed", Road::kWebApi, nullptr, nullptr, nullptr, "2.0.1.1", "2.0.1.1", 0,
                         nullptr},
        VersionFloorCase{"CachedSetupBelowListed", Road::kCachedUsersRow, nullptr, nullptr, nullptr, "2.0.1.1",
                         "2.0.1.1", 6, "component list row refused: client"},
        VersionFloorCase{"CachedMakersSetupBelowListed", Road::kCachedRow, nullptr, nullptr, nullptr, "2.0.1.1",
                         "2.0.1.1", 0, nullptr},
        VersionFloorCase{"WebApiSetupEqualToListed", Road::kWebApi, nullptr, nullptr, nullptr,
                         QL_ENGINE_TEST_SETUP_VERSION, QL_ENGINE_TEST_SETUP_VERSION, 0, nullptr},
        VersionFloorCase{"WebApiListedNoVersion", Road::kWebApi, nullptr, nullptr, nullptr, "2.0.0.1", "2.0.0.x", 0,
                         nullptr},
        // The user's row naming an archive of a setup that states no kind,
        // or another (here the box's, whose installed version the client's
        // floor would not see): not the maker's.
        VersionFloorCase{"CachedSetupStatesNoKind", Road::kCachedUsersRow, nullptr, nullptr, nullptr, "2.0.0.1",
                         "2.0.0.1", 6, "component list row refused: client", "engine-test-nameless"},
        VersionFloorCase{"CachedSetupStatesAnotherKind", Road::kCachedUsersRow, nullptr, L"2.0.0.1", nullptr,
                         "2.0.0.1", "2.0.0.1", 6, "component list row refused: client", "engine-test-box-in-client"},
        // The maker's setups state what they like.
        VersionFloorCase{"CachedMakersSetupStatesNoKind", Road::kCachedRow, nullptr, nullptr, nullptr, "2.0.0.1",
                         "2.0.0.1", 0, nullptr, "engine-test-nameless"},
        // A type without a key of its own has no floor: not from the user.
        VersionFloorCase{"CachedTypeOtherWithFullInstall", Road::kCachedUsersRow, nullptr, nullptr, nullptr,
                         "2.0.0.1", "2.0.0.1", 6, "component list row refused: client", "engine-test-client", 0,
                         L"--full-install 1"},
        VersionFloorCase{"CachedTypeNineWithFullInstall", Road::kCachedUsersRow, nullptr, nullptr, nullptr,
                         "2.0.0.1", "2.0.0.1", 6, "component list row refused: client", "engine-test-client", 9,
                         L"--full-install 1"},
        VersionFloorCase{"CachedMakersTypeOtherWithFullInstall", Road::kCachedRow, nullptr, nullptr, nullptr,
                         "2.0.0.1", "2.0.0.1", 0, nullptr, "engine-test-client", 0, L"--full-install 1"},
        // The maker's row may name another kind than its setup states.
        VersionFloorCase{"WebApiMislabelledRow", Road::kWebApi, nullptr, nullptr, nullptr, "2.0.0.1", "2.0.0.1", 0,
                         nullptr, "engine-test-box-in-client"},
        VersionFloorCase{"WebApiMislabelledEngineRow", Road::kWebApi, nullptr, nullptr, nullptr, "2.0.0.1", "2.0.0.2",
                         0, nullptr, "engine-test-client", 2, L"--engine-type 1"},
        // A maker's setup that states no kind still runs from its answer.
        VersionFloorCase{"WebApiSetupStatesNoKind", Road::kWebApi, nullptr, nullptr, nullptr, "2.0.0.1", "2.0.0.1", 0,
                         nullptr, "engine-test-nameless"},
        // A setup of its row's kind, on either road.
        VersionFloorCase{"CachedEngineOfItsKind", Road::kCachedRow, nullptr, nullptr, nullptr, "2.0.0.1", "2.0.0.2", 0,
                         nullptr, "engine-test-engine", 2, L"--engine-type 1"},
        VersionFloorCase{"WebApiEngineOfItsKind", Road::kWebApi, nullptr, nullptr, nullptr, "2.0.0.1", "2.0.0.2", 0,
                         nullptr, "engine-test-engine", 2, L"--engine-type 1"},
        // An older signed build beside a current setup: in the user's
        // archive, refused with the row; in the maker's, the maker's.
        VersionFloorCase{"CachedOlderImageBesideTheSetup", Road::kCachedUsersRow, nullptr, nullptr, nullptr, "2.0.0.1",
                         "2.0.0.1", 6, "component list row refused: client", "engine-test-old-beside"},
        VersionFloorCase{"CachedMakersOlderImageBesideTheSetup", Road::kCachedRow, nullptr, nullptr, nullptr,
                         "2.0.0.1", "2.0.0.1", 0, nullptr, "engine-test-old-beside"},
        VersionFloorCase{"WebApiOlderImageBesideTheSetup", Road::kWebApi, nullptr, nullptr, nullptr, "2.0.0.1",
                         "2.0.0.1", 0, nullptr, "engine-test-old-beside"}),
    [](const testing::TestParamInfo<VersionFloorCase>& info) { return std::string(info.param.name); });

// The signed setup of the same roads runs, and leaves its mark.
TEST_F(InstallEngineTest, SignedSetupRunsAndLeavesItsMark) {
  AnswerComponents(json::array({Component("client", 1, "engine-test-client")}));
  const Outcome outcome = Run(L"");
  ASSERT_EQ(outcome.exit_code, 0) << outcome.log;
  EXPECT_NE(ReadFile(dir_ / "setup_ran.txt").find(base::WideToUtf8(ClientFolder().wstring())), std::string::npos);
}

// An archive of the user's own, which a list cached in the user's files
// names with its MD5, carrying the maker's signed setup beside libraries of
// the user's: the setup would load them from its own folder before the
// system's and install the programs beside it. Only an archive whose MD5 the
// maker sent is unpacked and its setup run; then whatever lies beside the
// setup is the maker's too, whoever signed it. A row the maker never sent
// fails the run before anything is downloaded.
class HostileArchiveTest : public InstallEngineTest {
 protected:
  Outcome RunCached(const char* archive) {
    // The maker's answer names the rig's signed client.
    AnswerComponents(json::array({Component("client", 1, "engine-test-client")}));
    PlantCachedList(json::array({Component("client", 1, archive)}));
    return Run(L"--sdk-product enginetest");
  }

  // Nothing was downloaded or ran, the run failed with the invalid-answer
  // code and one line of the log names the row.
  void ExpectRefused(const Outcome& outcome) {
    EXPECT_EQ(outcome.exit_code, 6) << outcome.log;
    EXPECT_EQ(outcome.out["install_result_code"], 6);
    EXPECT_EQ(outcome.StatusCodes().back(), 100) << outcome.out.dump();
    EXPECT_FALSE(fs::exists(dir_ / "setup_ran.txt")) << ReadFile(dir_ / "setup_ran.txt");
    EXPECT_FALSE(fs::exists(ClientFolder())) << "the refused archive was unpacked\n" << outcome.log;
    EXPECT_FALSE(fs::exists(ComponentDir() / "client.7z")) << "the refused archive was downloaded";
    EXPECT_EQ(CountOf(outcome.log, "refused: "), 1u) << outcome.log;
    EXPECT_NE(outcome.log.find("component list row refused: client"), std::string::npos) << outcome.log;
    EXPECT_EQ(outcome.log.find("install comps success"), std::string::npos) << outcome.log;
  }
};

TEST_F(HostileArchiveTest, ASignedSetupDoesNotRunBesideUnsignedLibraries) {
  ExpectRefused(RunCached("engine-test-beside-crypt32"));
}

TEST_F(HostileArchiveTest, AnUnsignedImageUnderAnotherNameIsRefusedToo) {
  ExpectRefused(RunCached("engine-test-mz-data"));
}

// The installer was started in a folder of the user's choosing (the
// engine's here is the test's own): a setup started there would find the
// user's libraries and programs by bare name.
TEST_F(HostileArchiveTest, TheSetupDoesNotStartInTheUsersCurrentFolder) {
  const Outcome outcome = RunCached("engine-test-client");
  ASSERT_EQ(outcome.exit_code, 0) << outcome.log;
  EXPECT_EQ(ReadFile(ClientFolder() / "setup_cwd.txt"), base::WideToUtf8(ClientFolder().wstring()));
}

// A download-only run kept the maker's list beside the one it cached in the
// user's files; the user then made the cached row name an archive of theirs.
// The kept list no longer holds the row, nor does the maker's answer.
TEST_F(HostileArchiveTest, ARowChangedAfterTheDownloadOnlyRunIsRefused) {
  AnswerComponents(json::array({Component("client", 1, "engine-test-client")}));
  ASSERT_EQ(Run(L"--install-action 1 --sdk-product enginetest").exit_code, 0);
  ASSERT_TRUE(fs::remove(ComponentDir() / "client.7z"));
  PlantCachedList(json::array({Component("client", 1, "engine-test-beside-crypt32")}));

  const Outcome outcome = Run(L"--sdk-product enginetest");
  ExpectRefused(outcome);
  EXPECT_EQ(CountOf(outcome.log, "retry update api"), 1u) << "the maker was asked again\n" << outcome.log;
}

// The user's row holds the maker's archive but an address of the user's
// choosing: the archive is fetched where the maker's list says.
TEST_F(HostileArchiveTest, TheMakersRowIsFetchedFromTheMakersAddress) {
  AnswerComponents(json::array({Component("client", 1, "engine-test-client")}));
  PlantCachedList(json::array({Component("client", 1, "engine-test-client", FaultUrl("engine-test-client", ""))}));
  const Outcome outcome = Run(L"--sdk-product enginetest");
  ASSERT_EQ(outcome.exit_code, 0) << outcome.log;
  EXPECT_EQ(FaultStats(Marker()), "") << "fetched from the cached row's address";
  EXPECT_TRUE(fs::exists(ClientFolder() / "Uninstall.exe"));
}

struct InstallFailureCase {
  const char* name;
  const char* archive;
  int result;
  int detail_code_0;
  const char* error_message;
};

void PrintTo(const InstallFailureCase& c, std::ostream* os) { *os << c.name; }

class InstallFailureTest : public InstallEngineTest, public testing::WithParamInterface<InstallFailureCase> {};

TEST_P(InstallFailureTest, EndsWithItsResultCode) {
  const InstallFailureCase& c = GetParam();
  AnswerComponents(json::array({Component("client", 1, c.archive)}));
  const Outcome outcome = Run(L"");
  EXPECT_EQ(outcome.exit_code, c.result) << outcome.log;
  EXPECT_EQ(outcome.out["detail_code_0"], c.detail_code_0);
  EXPECT_EQ(outcome.out["error_message"], c.error_message);
  EXPECT_EQ(outcome.StatusCodes().back(), 100);
  EXPECT_EQ(MachineString(L"InstallPath"), L"<absent>") << "a failed fresh install leaves no product key";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstallFailureTest,
    testing::Values(InstallFailureCase{"SetupExitsNonZero", "engine-test-setup-fails", 3, 7, ""},
                    InstallFailureCase{"KeyFileMissing", "engine-test-no-uninstall", 9, 0, "Uninstall.exe"}),
    [](const testing::TestParamInfo<InstallFailureCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace engine_testing
