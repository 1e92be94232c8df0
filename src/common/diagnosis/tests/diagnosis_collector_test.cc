// The collector on a machine of the test's own: component logs planted where
// the path manager puts each component, the package written by the archive
// layer and read back by Debian's 7zz.
#include "src/common/diagnosis/diagnosis_collector.h"

#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "archive/seven_zip_library.h"
#include "base/held_library.h"
#include "base/path_manager.h"
#include "base/path_text.h"
#include "base/product_log.h"
#include "base/product_log_file.h"
#include "base/registry.h"
#include "base/scoped_handle.h"
#include "base/system_probe.h"
#include "base/tests/reparse_points.h"
#include "base/text_conversion.h"
#include "base/user_profile_root.h"
#include "probes/system_info.h"
#include "src/common/diagnosis/tests/diagnosis_rig.h"
#include "src/zephris_install/src/impl/install/unzip_tool.h"
#include "vireon_sdk/src/report/vireon_client.h"

namespace diagnosis {
namespace {

using namespace diagnosis::testing;

std::set<std::string> AsSet(const std::vector<std::string>& entries) { return {entries.begin(), entries.end()}; }

class CollectorTest : public ::testing::Test {
 protected:
  fs::path client_dir() const { return machine_.install_dir() / L"Application"; }
  fs::path package(const wchar_t* name = L"QuilloraneDiagnosis-1.7z") const { return machine_.product_temp() / name; }

  // One log (or non-log) of every source the collector reads.
  void PlantComponentLogs() const {
    const fs::path version = client_dir() / L"2.1.0.15";
    WriteFile(version / L"logs" / L"client.log", "client log");
    WriteFile(version / L"logs" / L"deep" / L"trace.xlog", "xlog");
    WriteFile(version / L"logs" / L"notes.txt", "not a log");
    WriteFile(version / L"render" / L"render.log", "render");
    WriteFile(version / L"kesmo_main.log", "engine");
    WriteFile(version / L"zephris_drv01.log", "driver");
    WriteFile(version / L"other.log", "not an engine log");
    // Not version folders: three parts, or no number at all.
    WriteFile(client_dir() / L"2.1.0" / L"logs" / L"old.log", "skipped");
    WriteFile(client_dir() / L"cache" / L"logs" / L"cache.log", "skipped");

    const fs::path data = machine_.data_root();
    WriteFile(data / L"Component" / L"Box" / L"logs" / L"setup.log", "setup");
    WriteFile(data / L"app" / L"logs" / L"kesmo.log", "kesmo");
    WriteFile(data / L"app" / L"logs" / L"журнал.log", "not in the ANSI code page");
    WriteFile(data / L"app" / L"logs" / L"tombstone_old" / L"tombstone_7", "tombstone");
    WriteFile(data / L"app" / L"logs" / L"a" / L"dup.log", "first");
    WriteFile(data / L"app" / L"logs" / L"b" / L"dup.log", "second");
    WriteFile(data / L"app" / L"logcatd_1.txt", "android");
    WriteFile(data / L"minaro_data" / L"log" / L"minaro.log", "minaro");

    WriteFile(machine_.product_temp() / L"zephris_install.log", "installer");
    WriteFile(machine_.product_temp() / L"CEF_Zephris.log", "cef");
    WriteFile(machine_.user_temp() / L"AndroidEmulator" / L"emu.log", "render temp");
    WriteFile(machine_.user_temp() / L"tarvenul" / L"cloud.log", "cloud");
  }

  TestMachine machine_;
};

TEST_F(CollectorTest, PackageIsFlatAndHoldsEverySourceUnderItsTag) {
  PlantComponentLogs();
  const fs::path extra_small = machine_.root() / L"extra" / L"small.bin";
  const fs::path extra_limit = machine_.root() / L"extra" / L"limit.bin";
  WriteSizedFile(extra_small, kMaxExtraFileBytes - 1);
  WriteSizedFile(extra_limit, kMaxExtraFileBytes);

  ASSERT_EQ(CollectInto(package(), {extra_small.wstring(), extra_limit.wstring(),
      (machine_.root() / L"absent").wstring(),
                                machine_.root().wstring()}), CollectResult::kWritten);

  const std::set<std::string> expected = {
      "diagnosis.log",
      "[zephris-2.1.0.15]client.log",
      "[zephris-2.1.0.15]trace.xlog",
      "[kesmo-2.1.0.15]render.log",
      "[kesmo-2.1.0.15]kesmo_main.log",
      "[kesmo-2.1.0.15]zephris_drv01.log",
      "[setup-Box]setup.log",
      "[kesmo]kesmo.log",
      "[kesmo]журнал.log",
      "[kesmo]tombstone_7",
      "[kesmo]dup.log",
      "[kesmo_android]logcatd_1.txt",
      "[minaro]minaro.log",
      "[temp-install]zephris_install.log",
      "[temp-cef]CEF_Zephris.log",
      "[render]emu.log",
      "[cloud_sdk]cloud.log",
      "small.bin",
  };
  const std::vector<std::string> entries = ListPackage(package());
  // Flat: no folder entries (the tombstone_old folder stays out), one entry per name.
  EXPECT_EQ(AsSet(entries), expected);
  EXPECT_EQ(entries.size(), expected.size());
  // The work folder is gone; the package stays.
  EXPECT_FALSE(fs::exists(machine_.product_temp() / L"QuilloraneDiagnosis"));

  const fs::path out = machine_.root() / L"out";
  ExtractPackage(package(), out);
  EXPECT_EQ(ReadFile(out / L"[zephris-2.1.0.15]client.log"), "client log");
  EXPECT_EQ(ReadFile(out / L"[kesmo]журнал.log"), "not in the ANSI code page");
  EXPECT_EQ(fs::file_size(out / L"small.bin"), kMaxExtraFileBytes - 1);
  const std::string dup = ReadFile(out / L"[kesmo]dup.log");
  EXPECT_TRUE(dup == "first" || dup == "second") << dup;
}

// The log folders are the user's to shape. A chain of folders far deeper
// than any log tree is walked only so far down: the log folder is one walk,
// each folder below it one more, and a collection goes 64 walks deep. The
// sources after it are still collected, and the package says it is no full
// collection.
TEST_F(CollectorTest, AWalkGoesOnlySoDeep) {
  constexpr int kLevels = 70;
  constexpr int kLevelsKept = 63;
  fs::path folder = machine_.data_root() / L"app" / L"logs";
  for (int level = 1; level <= kLevels; ++level) {
    folder /= L"d";
    WriteFile(folder / (L"at" + std::to_wstring(level) + L".log"), "deep");
  }
  WriteFile(machine_.product_temp() / L"zephris_install.log", "installer");

  ASSERT_EQ(CollectInto(package(), {}), CollectResult::kWrittenCutShort);

  const std::set<std::string> entries = AsSet(ListPackage(package()));
  for (int level = 1; level <= kLevels; ++level) {
    EXPECT_EQ(entries.contains("[kesmo]at" + std::to_string(level) + ".log"), level <= kLevelsKept) << level;
  }
  EXPECT_TRUE(entries.contains("[temp-install]zephris_install.log"));
}

// A log folder of more entries than the walks of a whole collection list:
// the sources before it are whole, and the package says it is no full
// collection. The host makes the files, where each costs far less than
// under Wine.
TEST_F(CollectorTest, TheWalksListOnlySoManyEntries) {
  WriteFile(machine_.data_root() / L"app" / L"logs" / L"kesmo.log", "kesmo");
  const fs::path crowded = machine_.data_root() / L"minaro_data" / L"log";
  fs::create_directories(crowded);
  const ShellResult made = RunShell("cd '" + UnixPath(crowded) + "' && seq 1 16385 | sed 's/^/n/' | xargs touch");
  ASSERT_EQ(made.exit_code, 0) << made.output;

  ASSERT_EQ(CollectInto(package(), {}), CollectResult::kWrittenCutShort);

  const std::set<std::string> entries = AsSet(ListPackage(package()));
  EXPECT_TRUE(entries.contains("[kesmo]kesmo.log"));
  EXPECT_EQ(RunShell("rm -rf '" + UnixPath(crowded) + "'").exit_code, 0);
}

// A log file of `size` bytes (zeros, made without writing them) that
// begins with "oldest" and ends with "newest".
void WriteMarkedLog(const fs::path& path, uint64_t size) {
  WriteSizedFile(path, size);
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file << "oldest";
  file.seekp(static_cast<std::streamoff>(size - 6));
  file << "newest";
  ASSERT_TRUE(file.good()) << path;
}

// A log file is the user's to make as large as they like: the elevated
// collection copies no more of one than its newest kMaxLogFileBytes, read
// from its end as it was when opened, and says the package is cut short.
TEST_F(CollectorTest, ALogLargerThanACollectionCopiesIsCutToItsNewestBytes) {
  struct Case {
    const wchar_t* name;
    uint64_t size;
    uint64_t kept;
  };
  const Case cases[] = {
      {L"small.log", 4096, 4096},
      {L"at_bound.log", kMaxLogFileBytes, kMaxLogFileBytes},
      {L"beyond.log", kMaxLogFileBytes + 4096, kMaxLogFileBytes},
  };
  const fs::path logs = machine_.data_root() / L"app" / L"logs";
  for (const Case& c : cases) WriteMarkedLog(logs / c.name, c.size);

  ASSERT_EQ(CollectInto(package(), {}), CollectResult::kWrittenCutShort);

  const std::map<std::string, uint64_t> sizes = PackageSizes(package());
  const fs::path out = machine_.root() / L"out";
  ExtractPackage(package(), out);
  for (const Case& c : cases) {
    const std::string entry = "[kesmo]" + base::WideToUtf8(c.name);
    SCOPED_TRACE(entry);
    ASSERT_TRUE(sizes.contains(entry));
    EXPECT_EQ(sizes.at(entry), c.kept);
    const std::string copied = ReadFile(out / (L"[kesmo]" + std::wstring(c.name)));
    ASSERT_EQ(copied.size(), c.kept);
    EXPECT_EQ(copied.substr(copied.size() - 6), "newest");
    EXPECT_EQ(copied.substr(0, 6) == "oldest", c.kept == c.size);
  }
}

// Nor do the files of a collection together take more than kMaxCopiedBytes
// of the disk: a log folder of many files at that bound gives as many whole
// as fit, the newest bytes of the next one, and nothing of the rest.
TEST_F(CollectorTest, TheFilesOfACollectionAreCopiedOnlySoFar) {
  constexpr uint64_t kWhole = kMaxCopiedBytes / kMaxLogFileBytes;
  constexpr uint64_t kFiles = kWhole + 2;
  const fs::path logs = machine_.data_root() / L"app" / L"logs";
  for (uint64_t i = 0; i < kFiles; ++i) WriteMarkedLog(logs / (L"l" + std::to_wstring(i) + L".log"), kMaxLogFileBytes);

  ASSERT_EQ(CollectInto(package(), {}), CollectResult::kWrittenCutShort);

  std::vector<uint64_t> copied;
  uint64_t total = 0;
  for (const auto& [entry, size] : PackageSizes(package())) {
    if (entry.rfind("[kesmo]l", 0) != 0) continue;
    copied.push_back(size);
    total += size;
  }
  std::sort(copied.rbegin(), copied.rend());
  std::vector<uint64_t> expected(kWhole, kMaxLogFileBytes);
  expected.push_back(kMaxCopiedBytes - kWhole * kMaxLogFileBytes);
  EXPECT_EQ(copied, expected);
  EXPECT_EQ(total, kMaxCopiedBytes);
}

TEST_F(CollectorTest, DiagnosisLogHasItsLinesInOrder) {
  auto& paths = base::PathManager::GetInstance();
  ASSERT_TRUE(base::WriteRegString(HKEY_LOCAL_MACHINE, machine_.product_key(), L"Version", L"3.2.1.0"));
  // Stored as a QWORD; the report shows its low 32 bits without a sign.
  ASSERT_TRUE(base::WriteRegQword(HKEY_LOCAL_MACHINE, machine_.product_key(), L"ChannelId", 0x1FFFFFFF0ull));
  const fs::path work = machine_.root() / L"work";
  fs::create_directories(work);
  WriteFile(work / L"diagnosis.log", std::string(10000, 'x'));  // truncated, not appended to

  WriteDiagnosisLog(work);

  const std::string text = ReadFile(work / L"diagnosis.log");
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
  ASSERT_GE(lines.size(), 11u) << text;
  EXPECT_EQ(lines[0].rfind("CPU: ", 0), 0u);
  EXPECT_EQ(lines[1], "windows version: " + base::GetOsVersionString());
  EXPECT_EQ(lines[2], "GPU: ");
  const auto main_version = std::find(lines.begin(), lines.end(), "MainVersion: 3.2.1.0");
  ASSERT_NE(main_version, lines.end()) << text;
  auto next = main_version + 1;
  EXPECT_EQ(*next++, "ZephrisVersion: " + base::WideToUtf8(paths.GetComponentVersion(base::ComponentKind::kClient)));
  EXPECT_EQ(*next++, "ImageVersion: " + base::WideToUtf8(paths.GetComponentVersion(base::ComponentKind::kImage)));
  EXPECT_EQ(*next++, "AboxVersion: " + base::WideToUtf8(paths.GetComponentVersion(base::ComponentKind::kBox)));
  EXPECT_EQ(*next++, "GUID: " + VireonClient::VireonDeviceId());
  EXPECT_EQ(*next++, "ChannelId: 4294967280");
  EXPECT_EQ(*next++, "env detect desc: ");
  // The system section: one "label: value" line per pair of the system probes.
  const probes::SystemInfoList system = probes::BuildSystemInfoText("");
  ASSERT_FALSE(system.empty());
  for (const auto& [label, value] : system) {
    ASSERT_NE(next, lines.end());
    EXPECT_EQ(next->rfind(base::WideToAnsi(label) + ": ", 0), 0u) << *next;
    ++next;
  }
  // The product's processes: none of this name runs on a test machine.
  ASSERT_NE(next, lines.end());
  EXPECT_EQ(*next++, "TuvoBoxHeadless.exe cpu:-1 private memory:0");
  for (const char* name : {"QuilloraneEmulator.exe cpu:", "Quillorane.exe cpu:"}) {
    ASSERT_NE(next, lines.end());
    EXPECT_EQ(next->rfind(name, 0), 0u) << *next;
    EXPECT_NE(next->find(" private memory:"), std::string::npos) << *next;
    ++next;
  }
  ASSERT_NE(next, lines.end());
  EXPECT_EQ(next->rfind("system cpu usage:", 0), 0u) << *next;
  const int usage = std::stoi(next->substr(17));
  EXPECT_GE(usage, 0);
  EXPECT_LE(usage, 100);
}

// Wine cannot export event logs: the failure is printed for each channel and
// the package is still written with everything else.
TEST_F(CollectorTest, FailedEventLogExportIsPrintedAndThePackageStillWritten) {
  const fs::path work = machine_.root() / L"work";
  fs::create_directories(work);
  ::testing::internal::CaptureStdout();
  ExportEventLogs(work);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  if (fs::exists(work / L"Application.evtx")) GTEST_SKIP() << "this system exports event logs";
  EXPECT_EQ(printed,
            "EvtExportLog failed for initial export with 120.\n"
            "EvtExportLog failed for initial export with 120.\n");

  ASSERT_EQ(CollectInto(package(), {}), CollectResult::kWritten);
  EXPECT_EQ(ListPackage(package()), std::vector<std::string>{"diagnosis.log"});
}

// The engine's folder is the installer's, in the maker's Program Files
// folder. Found with a list that lets everybody write there (another library
// could stand in it), it is made anew, admin-only, before the engine is
// written into it; found admin-only, it is kept. Either way what packs is the
// engine this program carries, never a library found there: one that marks
// its own loading stands at the engine's name, and the install's 7za.dll
// beside it is no 7-Zip engine.
TEST_F(CollectorTest, AnEngineFolderOthersCouldWriteIsMadeAnew) {
  PlantComponentLogs();
  const fs::path engine_dir = machine_.archive_engine_dir();
  const auto set_list = [&](const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr)) {
      return false;
    }
    const base::ScopedLocalMemory held(descriptor);
    return ::SetFileSecurityW(engine_dir.c_str(), DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                              descriptor) != FALSE;
  };
  struct Case {
    const char* what;
    const wchar_t* list;
  };
  for (const Case c : {Case{"everybody may write", L"D:PAI(A;OICI;FA;;;WD)"},
                       Case{"administrators and the system alone write", L"D:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)"
                            L"(A;OICI;0x1200a9;;;BU)"}}) {
    SCOPED_TRACE(c.what);
    fs::create_directories(engine_dir);
    fs::copy_file(fs::path(L"Z:") / base::Utf8ToWide(QL_PLANTED_LIBRARY), engine_dir / kEngineFileName,
                  fs::copy_options::overwrite_existing);
    WriteFile(engine_dir / L"7za.dll", "MZ but nothing else");
    ASSERT_TRUE(set_list(c.list)) << ::GetLastError();

    EXPECT_EQ(CollectInto(package(), {}), CollectResult::kWritten);

    EXPECT_TRUE(AsSet(ListPackage(package())).contains("[zephris-2.1.0.15]client.log"));
    EXPECT_FALSE(fs::exists(machine_.product_temp() / L"QuilloraneDiagnosis"));
    EXPECT_FALSE(fs::exists(engine_dir / (std::wstring(kEngineFileName) + L".ran"))) << "the planted library ran";
    EXPECT_TRUE(ReadFile(engine_dir / kEngineFileName) ==
                ReadFile(fs::path(L"Z:") / base::Utf8ToWide(std::getenv("QL_SEVENZIP_DLL"))))
        << "another library than the carried engine stands at the engine's name";
  }
}

// The collection only reads the product's folders: on a machine where none
// of them stands yet (the client's versions named in the registry, the
// user's own among them), it makes none, in the install folder or elsewhere.
// The one folder it makes is the installer's own, for the engine it packs
// with.
TEST_F(CollectorTest, TheCollectionMakesNoFolderItOnlyReads) {
  const std::wstring client_key = base::PathManager::GetInstance().GetRegistryKey(base::ComponentKind::kClient);
  ASSERT_TRUE(base::WriteRegString(HKEY_LOCAL_MACHINE, client_key, L"Version", L"4.4.4.5"));
  ASSERT_TRUE(base::WriteRegString(HKEY_CURRENT_USER, client_key, L"Version", L"4.4.4.4"));
  WriteFile(machine_.product_temp() / L"zephris_install.log", "installer");

  EXPECT_EQ(CollectInto(package(), {}), CollectResult::kWritten);

  EXPECT_FALSE(fs::exists(machine_.install_dir())) << "the install folder was made";
  EXPECT_FALSE(fs::exists(machine_.data_root())) << "the data folder was made";
  EXPECT_TRUE(fs::exists(machine_.archive_engine_dir() / kEngineFileName));
}

// Folders the collector reads from are open to the user, who may plant links
// there to admin-only logs; the folder the links point at must neither reach
// the package nor lose anything.
class PlantedLinkTest : public CollectorTest {
 protected:
  fs::path secret() const { return machine_.root() / L"admin"; }
  fs::path data_file() const { return machine_.root() / L"extra" / L"data.bin"; }

  void SetUp() override {
    WriteFile(secret() / L"secret.log", "admin only");
    WriteFile(secret() / L"logs" / L"secret_deep.log", "admin only");
  }
  void TearDown() override {
    // The host removes a link Wine cannot remove; rm does not follow it.
    for (const fs::path& link : links_) base::testing::RemoveTreeOnHost(link.wstring());
  }

  base::testing::LinkMade Plant(const fs::path& link) {
    fs::create_directories(link.parent_path());
    const base::testing::LinkMade made = base::testing::MakeJunction(link.wstring(), secret().wstring());
    EXPECT_NE(made, base::testing::LinkMade::kNone) << base::WideToUtf8(link.wstring());
    links_.push_back(link);
    return made;
  }

  // The collection with a link planted: the installer's own log is packed,
  // nothing the link leads to is, and the package is no full collection.
  void ExpectAPackageWithoutWhatTheLinkLeadsTo() const {
    EXPECT_EQ(CollectInto(package(), {}), CollectResult::kWrittenWithoutLinks);
    const std::vector<std::string> entries = ListPackage(package());
    EXPECT_NE(std::find(entries.begin(), entries.end(), "[temp-install]zephris_install.log"), entries.end());
    for (const std::string& entry : entries) EXPECT_EQ(entry.find("secret"), std::string::npos) << entry;
    ExpectSecretUntouched();
  }

  void ExpectSecretUntouched() const {
    EXPECT_EQ(ReadFile(secret() / L"secret.log"), "admin only");
    EXPECT_EQ(ReadFile(secret() / L"logs" / L"secret_deep.log"), "admin only");
  }

  std::vector<fs::path> links_;
};

TEST_F(PlantedLinkTest, LinksUnderCollectedFoldersAreNotFollowed) {
  const fs::path data = machine_.data_root();
  const fs::path links[] = {
      client_dir() / L"9.9.9.9",                           // a version folder
      data / L"Component" / L"Planted" / L"logs",          // a component's log folder
      machine_.user_temp() / L"AndroidEmulator",           // a fixed source folder itself
      data / L"app" / L"logs" / L"planted.log",            // an entry whose name passes the filter
      data / L"app" / L"logs" / L"tombstone_dir" / L"in",  // inside a folder that is copied whole
  };
  WriteFile(data / L"app" / L"logs" / L"kesmo.log", "kesmo");
  for (const fs::path& link : links) Plant(link);

  ASSERT_EQ(CollectInto(package(), {}), CollectResult::kWrittenWithoutLinks);

  const std::vector<std::string> entries = ListPackage(package());
  EXPECT_NE(std::find(entries.begin(), entries.end(), "[kesmo]kesmo.log"), entries.end());
  for (const std::string& entry : entries) {
    EXPECT_EQ(entry.find("secret"), std::string::npos) << entry;
  }
  ExpectSecretUntouched();
}

TEST_F(PlantedLinkTest, AWorkFolderLinkIsNotEmptied) {
  Plant(machine_.product_temp() / L"QuilloraneDiagnosis");

  EXPECT_EQ(CollectInto(package(), {}), CollectResult::kNotWritten);

  ExpectSecretUntouched();
  EXPECT_FALSE(fs::exists(package()));
  EXPECT_FALSE(fs::exists(secret() / L"diagnosis.log"));
}

// A link at the maker's or the product's folder in the user's temporary
// folder would take the work folder's clean-up and the package into the
// folder it leads to: nothing is collected.
TEST_F(PlantedLinkTest, ALinkAboveThePackageStopsTheCollection) {
  const fs::path victim_work = secret() / L"Quillorane" / L"QuilloraneDiagnosis";
  WriteFile(victim_work / L"kept.log", "kept");
  WriteFile(secret() / L"QuilloraneDiagnosis" / L"kept.log", "kept");
  const struct {
    const wchar_t* what;
    fs::path link;
  } cases[] = {
      {L"maker folder", machine_.user_temp() / L"Orvalis"},
      {L"product folder", machine_.product_temp()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(base::WideToUtf8(c.what));
    Plant(c.link);

    EXPECT_EQ(CollectInto(package(), {}), CollectResult::kNotWritten);

    ExpectSecretUntouched();
    EXPECT_EQ(ReadFile(victim_work / L"kept.log"), "kept");
    EXPECT_EQ(ReadFile(secret() / L"QuilloraneDiagnosis" / L"kept.log"), "kept");
    EXPECT_FALSE(fs::exists(secret() / L"Quillorane" / package().filename()));
    EXPECT_FALSE(fs::exists(secret() / package().filename()));
    ASSERT_TRUE(base::testing::RemoveTreeOnHost((machine_.user_temp() / L"Orvalis").wstring()));
    links_.clear();
  }
}

// The engine is written only where nobody but administrators can put
// another: a link in place of its folder is refused, nothing is written where
// it leads, and no package is made. The collection fails cleanly: the package
// an earlier one left is gone, and so is the work folder.
TEST_F(PlantedLinkTest, ALinkInPlaceOfTheEngineFolderFailsCleanlyAndRemovesTheOldPackage) {
  base::ProductLogger& log = base::ProductLogger::GetInstance();
  base::StartProductLog("diagnosis_collector_test_" + std::to_string(::GetCurrentProcessId()), std::ios::trunc);
  WriteFile(package(), "an older package");
  PlantComponentLogs();
  Plant(machine_.archive_engine_dir());

  EXPECT_EQ(CollectInto(package(), {}), CollectResult::kNotWritten);

  const fs::path log_path = log.path();
  log.Stop();
  EXPECT_FALSE(fs::exists(package()));
  EXPECT_FALSE(fs::exists(machine_.product_temp() / L"QuilloraneDiagnosis"));
  std::set<std::wstring> in_secret;
  for (const fs::directory_entry& entry : fs::directory_iterator(secret())) in_secret.insert(entry.path().filename());
  EXPECT_EQ(in_secret, (std::set<std::wstring>{L"logs", L"secret.log"}));
  ExpectSecretUntouched();
  const std::string logged = ReadFile(log_path);
  std::error_code ec;
  fs::remove(log_path, ec);
  EXPECT_NE(logged.find("diagnosis package not written: no 7-Zip engine written at "), std::string::npos) << logged;
}

// TMP and TEMP are the user's to set. Pointed outside their profile at a
// folder others could change (here one of the administrators' below the
// host's /tmp, which everyone may write in, as another user's or the
// system's would be), they name no temporary folder of theirs: the product's
// temporary folder is the profile's own default one, the collection into a
// package where they point does not run, and nothing is made or written
// there.
TEST_F(PlantedLinkTest, ATemporaryFolderOutsideTheProfileStopsTheCollection) {
  const fs::path outside = secret();
  const fs::path package = outside / L"Orvalis" / L"Quillorane" / L"QuilloraneDiagnosis-1.7z";
  std::wstring product_temp;
  CollectResult result = CollectResult::kWritten;
  for (const wchar_t* name : {L"TMP", L"TEMP"}) ASSERT_TRUE(::SetEnvironmentVariableW(name, outside.c_str()));
  product_temp = base::PathManager::GetInstance().HoldTempDir(base::TempDirKind::kRoot).path();
  result = CollectInto(package, {});
  for (const wchar_t* name : {L"TMP", L"TEMP"}) ::SetEnvironmentVariableW(name, machine_.user_temp().c_str());

  EXPECT_EQ(product_temp, base::TokenProfileFolder() + L"\\AppData\\Local\\Temp\\Orvalis\\Quillorane");
  EXPECT_EQ(result, CollectResult::kNotWritten);
  EXPECT_FALSE(fs::exists(outside / L"Orvalis"));
  EXPECT_FALSE(fs::exists(package));
  ExpectSecretUntouched();
}

// Links in place of the data folder's sources, the component root included,
// keep the admin-only logs they lead to out of the package, and the package
// says it is no full collection.
TEST_F(PlantedLinkTest, LinksAtTheDataFoldersAreNotFollowed) {
  const fs::path data = machine_.data_root();
  const fs::path cases[] = {data / L"minaro_data", data / L"app", data / L"Component"};
  WriteFile(machine_.product_temp() / L"zephris_install.log", "installer");
  for (const fs::path& link : cases) {
    SCOPED_TRACE(link.string());
    Plant(link);

    ExpectAPackageWithoutWhatTheLinkLeadsTo();
    ASSERT_TRUE(base::testing::RemoveTreeOnHost(link.wstring()));
    links_.clear();
  }
}

// A link at the install folder or at the data folder itself: the path
// manager hands out no folder below it, so no log of the folder it leads to
// reaches the package, and the package says it is no full collection.
TEST_F(PlantedLinkTest, ALinkAtTheInstallOrDataFolderKeepsWhatItLeadsToOut) {
  const fs::path version = secret() / L"Application" / L"2.1.0.15";
  WriteFile(version / L"logs" / L"secret_client.log", "admin only");
  WriteFile(version / L"kesmo_secret.log", "admin only");
  WriteFile(secret() / L"app" / L"logs" / L"secret_kesmo.log", "admin only");
  WriteFile(secret() / L"Component" / L"Box" / L"logs" / L"secret_setup.log", "admin only");
  WriteFile(machine_.product_temp() / L"zephris_install.log", "installer");
  for (const fs::path& link : {machine_.install_dir(), machine_.data_root()}) {
    SCOPED_TRACE(link.string());
    std::error_code ec;
    fs::remove_all(link, ec);
    Plant(link);

    ExpectAPackageWithoutWhatTheLinkLeadsTo();
    EXPECT_EQ(ReadFile(version / L"logs" / L"secret_client.log"), "admin only");
    ASSERT_TRUE(base::testing::RemoveTreeOnHost(link.wstring()));
    links_.clear();
  }
}

// The client ships the 7-Zip project's library, unsigned or signed by its
// author: on a machine installed earlier, or where this run failed before its
// install stage wrote the engine, it is the only 7za.dll there is. The package
// is written all the same, with the engine this program carries, and the
// client's library never loads into the elevated process, whoever signed it
// (a library that marks its own loading, "7za.dll.ran" beside it, stands for
// it; as does one that would fail to load).
TEST_F(CollectorTest, TheClientsSevenZipLibraryIsNeverLoaded) {
  const std::wstring client_key = base::PathManager::GetInstance().GetRegistryKey(base::ComponentKind::kClient);
  ASSERT_TRUE(base::WriteRegString(HKEY_LOCAL_MACHINE, client_key, L"Version", L"2.1.0.15"));
  PlantComponentLogs();
  const fs::path client = client_dir() / L"2.1.0.15";
  const auto built = [](const char* path) { return ReadFile(fs::path(L"Z:") / base::Utf8ToWide(path)); };
  struct Case {
    const char* what;
    std::string library;
  };
  const Case cases[] = {
      {"the 7-Zip project's library, unsigned", built(std::getenv("QL_SEVENZIP_DLL"))},
      {"a file that is no library", "MZ but nothing else"},
      {"a library that marks its loading, unsigned", built(QL_PLANTED_LIBRARY)},
      {"the same signed by another signer", built(QL_PLANTED_LIBRARY_FOREIGN)},
      {"the same signed by the installer's signer", built(QL_PLANTED_LIBRARY_OURS)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_GT(c.library.size(), 10u);
    WriteFile(client / L"7za.dll", c.library);
    std::error_code ec;
    fs::remove_all(machine_.archive_engine_dir(), ec);
    ASSERT_FALSE(fs::exists(machine_.archive_engine_dir())) << "an engine is written already";

    EXPECT_EQ(CollectInto(package(), {}), CollectResult::kWritten);

    EXPECT_TRUE(AsSet(ListPackage(package())).contains("[zephris-2.1.0.15]client.log"));
    EXPECT_FALSE(fs::exists(client / L"7za.dll.ran")) << "the client's library was loaded";
    EXPECT_TRUE(ReadFile(client / L"7za.dll") == c.library) << "the client's library was changed";
  }
}

// A collection runs on a thread of its own at any moment of an install, whose
// stage loads its engine, component after component, only as the very file
// it wrote: the collection packs with an engine of its own, also while the
// install's is loaded, and the install's stays the file it wrote.
TEST_F(CollectorTest, TheInstallsEngineStaysTheFileItWrote) {
  // Held as the install stage holds it from the engine's writing on.
  const base::Folder engine_folder = base::PathManager::GetInstance().HoldArchiveEngineDir();
  const std::wstring install_engine = base::PathIn(engine_folder.path(), L"7za.dll");
  ASSERT_FALSE(install_engine.empty());
  base::FileIdentity written;
  ASSERT_EQ(WriteUnzipTool(engine_folder, L"7za.dll", &written), 0u);
  {
    const arc::SevenZipLibrary extracting(install_engine, base::IsTheFile(written));

    EXPECT_EQ(CollectInto(package(), {}), CollectResult::kWritten);
  }
  EXPECT_NO_THROW({ const arc::SevenZipLibrary next(install_engine, base::IsTheFile(written)); });
}

// Two collections into one folder share the work folder's name; neither may
// remove the other's work while it is being filled.
TEST_F(CollectorTest, OverlappingCollectionsEachWriteAWholePackage) {
  PlantComponentLogs();
  // Enough files that the collections' copying overlaps.
  for (int i = 0; i < 300; ++i) {
    WriteFile(machine_.data_root() / L"app" / L"logs" / L"many" / (L"m" + std::to_wstring(i) + L".log"), "many");
  }
  // The collections take turns at the work folder, each waiting for the one
  // before: on a loaded machine the last one's turn came after the product's
  // wait of a minute. What this case shows is that each gets a whole package.
  SetWorkFolderWaitForTesting(std::chrono::minutes(10));
  bool written[4] = {};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      written[i] = CollectInto(package((L"QuilloraneDiagnosis-" + std::to_wstring(i) + L".7z").c_str()),
          {}) == CollectResult::kWritten;
    });
  }
  for (auto& t : threads) t.join();
  SetWorkFolderWaitForTesting(std::chrono::milliseconds(0));
  std::set<std::string> first;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(written[i]) << i;
    const std::set<std::string> entries =
        AsSet(ListPackage(package((L"QuilloraneDiagnosis-" + std::to_wstring(i) + L".7z").c_str())));
    EXPECT_TRUE(entries.count("diagnosis.log")) << i;
    EXPECT_TRUE(entries.count("[zephris-2.1.0.15]client.log")) << i;
    EXPECT_TRUE(entries.count("[kesmo]m299.log")) << i;
    if (i == 0) first = entries;
    EXPECT_EQ(entries, first) << i;
  }
}

// Any program of the user may take the lock the collections share and keep
// it: a collection waits for it a while, then gives up without a package,
// and collects once it is let go.
TEST_F(CollectorTest, ALockKeptByAnotherProgramStopsTheCollectionInTime) {
  SetWorkFolderWaitForTesting(std::chrono::milliseconds(300));
  const base::ScopedKernelHandle taken(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const base::ScopedKernelHandle let_go(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::thread keeper([&] {
    const base::ScopedKernelHandle lock(::CreateMutexW(nullptr, FALSE, L"Local\\QuilloraneDiagnosisWorkFolder"));
    ::WaitForSingleObject(lock.Get(), INFINITE);
    ::SetEvent(taken.Get());
    ::WaitForSingleObject(let_go.Get(), INFINITE);
    ::ReleaseMutex(lock.Get());
  });
  ASSERT_EQ(::WaitForSingleObject(taken.Get(), 10000), WAIT_OBJECT_0);

  EXPECT_EQ(CollectInto(package(), {}), CollectResult::kNotWritten);
  EXPECT_FALSE(fs::exists(package()));

  ::SetEvent(let_go.Get());
  keeper.join();
  EXPECT_EQ(CollectInto(package(), {}), CollectResult::kWritten);
  SetWorkFolderWaitForTesting(std::chrono::milliseconds(0));
}

// The work folder lies in the user's temporary folder: a second name of a
// file only administrators may read, put there while the collection runs,
// must not take that file into the user's package.
TEST_F(PlantedLinkTest, ASecondNameAddedToTheWorkFolderIsNotPacked) {
  const fs::path work = machine_.product_temp() / L"QuilloraneDiagnosis";
  // Enough to copy that the collection takes a while.
  for (int i = 0; i < 300; ++i) {
    WriteFile(machine_.data_root() / L"app" / L"logs" / L"many" / (L"m" + std::to_wstring(i) + L".log"), "many");
  }
  std::atomic<bool> done{false};
  std::atomic<int> planted{0};
  std::thread planter([&] {
    const std::wstring name = (work / L"planted.log").wstring();
    const std::wstring target = (secret() / L"secret.log").wstring();
    while (!done.load()) {
      if (::CreateHardLinkW(name.c_str(), target.c_str(), nullptr)) ++planted;
      std::this_thread::yield();
    }
  });
  const CollectResult result = CollectInto(package(), {});
  done = true;
  planter.join();

  ASSERT_GT(planted.load(), 0) << "the second name was never put there";
  ASSERT_NE(result, CollectResult::kNotWritten);
  for (const std::string& entry : ListPackage(package())) {
    EXPECT_EQ(entry.find("planted"), std::string::npos) << entry;
  }
  ExpectSecretUntouched();
}

// A caller names each extra file, but the user may own the folders on its
// way: a junction at any of them leads the collector to a file that is not
// the user's to read, and it is left out.
TEST_F(PlantedLinkTest, ALinkAboveAnExtraFileKeepsItOut) {
  WriteFile(data_file(), "data");
  const fs::path link = machine_.root() / L"extra" / L"planted";
  Plant(link);
  const std::wstring extra_files[] = {
      (link / L"secret.log").wstring(),              // the link holds the file
      (link / L"logs" / L"secret_deep.log").wstring(),  // the link lies further up
  };
  for (const std::wstring& extra : extra_files) {
    SCOPED_TRACE(base::WideToUtf8(extra));
    EXPECT_EQ(CollectInto(package(), {data_file().wstring(), extra}),
              CollectResult::kWrittenWithoutLinks);
    const std::vector<std::string> entries = ListPackage(package());
    EXPECT_NE(std::find(entries.begin(), entries.end(), "data.bin"), entries.end());
    for (const std::string& entry : entries) EXPECT_EQ(entry.find("secret"), std::string::npos) << entry;
  }
  ExpectSecretUntouched();
}

// The folders collected from are the user's: a second name they give there
// to a file only administrators may read is a plain file to a walk, and its
// copy in the work folder is a new file of one name. Each kind of source
// (a fixed temporary folder, a named log in the product's temporary folder,
// a component's log folder, a folder copied whole, the client's version
// folder) must leave it out.
TEST_F(PlantedLinkTest, SecondNamesInCollectedFoldersAreNotCopied) {
  const fs::path data = machine_.data_root();
  const fs::path second_names[] = {
      machine_.user_temp() / L"AndroidEmulator" / L"second_name.log",
      machine_.product_temp() / L"zephris_install.log",
      data / L"Component" / L"Box" / L"logs" / L"second_name.log",
      data / L"app" / L"logs" / L"tombstone_dir" / L"second_name",
      client_dir() / L"2.1.0.15" / L"kesmo_second_name.log",
  };
  WriteFile(data / L"app" / L"logs" / L"kesmo.log", "kesmo");
  for (const fs::path& name : second_names) {
    fs::create_directories(name.parent_path());
    ASSERT_TRUE(::CreateHardLinkW(name.c_str(), (secret() / L"secret.log").c_str(), nullptr))
        << base::WideToUtf8(name.wstring());
  }

  const CollectResult result = CollectInto(package(), {});
  ASSERT_NE(result, CollectResult::kNotWritten);
  EXPECT_EQ(result, CollectResult::kWrittenWithoutLinks);

  const std::vector<std::string> entries = ListPackage(package());
  EXPECT_NE(std::find(entries.begin(), entries.end(), "[kesmo]kesmo.log"), entries.end());
  const fs::path out = machine_.root() / L"out";
  ExtractPackage(package(), out);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(out)) {
    if (entry.is_regular_file()) {
      EXPECT_NE(ReadFile(entry.path()), "admin only") << entry.path().string();
    }
  }
  ExpectSecretUntouched();
}

TEST(LogFilterTest, NamesThatPass) {
  const std::pair<const char*, bool> cases[] = {
      {"render.log", true},       {"trace.xlog", true},        {"logcatd", true},         {"logcatd_2024.txt", true},
      {"tombstone_01", true},     {"context_menu.txt", true},  {".log", true},            {"render.LOG", false},
      {"render.log.1", false},    {"render.txt", false},       {"Logcatd_1", false},      {"my_tombstone", false},
      {"log", false},             {"", false},                 {"xlog", false},           {"context_men", false},
  };
  for (const auto& [name, passes] : cases) EXPECT_EQ(IsLogFileName(name), passes) << name;
}

TEST(VersionFolderTest, FourNumbersOnly) {
  const std::pair<const char*, bool> cases[] = {
      {"2.1.0.15", true},  {"0.0.0.0", true},    {"10.20.30.40", true}, {"2.1.0", false},  {"2.1.0.15.1", false},
      {"2.1.0.a", false},  {"v2.1.0.15", false}, {"2.1.0.15 ", false},  {"cache", false},  {"", false},
      {"2..0.15", false},  {"2.1.0.", false},
  };
  for (const auto& [name, is_version] : cases) EXPECT_EQ(IsVersionString(name), is_version) << name;
}

}  // namespace
}  // namespace diagnosis
