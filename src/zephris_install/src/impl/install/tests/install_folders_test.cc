// The folders the elevated install stage unpacks into, runs from and loads
// the 7-Zip engine from, against what a less trusted user plants there
// beforehand: folders and files open to everyone, and links.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/delete_tree.h"
#include "base/path_manager.h"
#include "base/process_util.h"
#include "base/scoped_handle.h"
#include "base/system_folders.h"
#include "base/tests/access_lists.h"
#include "base/tests/reparse_points.h"
#include "base/text_conversion.h"
#include "src/zephris_install/src/impl/install/component_folder.h"
#include "src/zephris_install/src/impl/install/install.h"
#include "src/zephris_install/src/impl/install/unzip_tool.h"
#include "src/zephris_install/src/tool/tests/log_capture.h"
#include "testing/process/child_process.h"

namespace {

namespace fs = std::filesystem;
using base::testing::IsReparsePoint;
using base::testing::LinkMade;
using base::testing::MakeJunction;
using base::testing::OpenUp;
using base::testing::OtherWriters;
using base::testing::RemoveTreeOnHost;

const std::vector<std::wstring> kNobody;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::wstring> Names(const fs::path& folder) {
  std::vector<std::wstring> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().wstring());
  return names;
}

class InstallFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           (L"ql-install-folders-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
            base::Utf8ToWide(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(dir_);
    // Where the link of a case leads: a user's folder, open to everyone.
    fs::create_directories(victim());
    std::ofstream(victim() / L"precious.txt") << "precious";
    ASSERT_TRUE(OpenUp(victim().wstring()));
    victim_writers_ = OtherWriters(victim().wstring());
    ASSERT_NE(victim_writers_, kNobody);
  }
  void TearDown() override {
    // Wine cannot remove a planted folder link; the host can.
    if (!base::DeleteTree(dir_.wstring()).Succeeded()) RemoveTreeOnHost(dir_.wstring());
  }

  fs::path victim() const { return dir_ / L"victim"; }
  // The link's target has its own list and content still.
  void ExpectVictimUntouched() const {
    EXPECT_EQ(OtherWriters(victim().wstring()), victim_writers_);
    EXPECT_EQ(Names(victim()), std::vector<std::wstring>{L"precious.txt"});
    EXPECT_EQ(ReadFile(victim() / L"precious.txt"), "precious");
  }

  fs::path dir_;
  std::vector<std::wstring> victim_writers_;
};

// A handle of the user's opened on `path` beforehand, that may change its
// list: one that shares deleting, or one that does not. It may list the
// folder too: a handle that may only read attributes and lists takes no part
// in sharing.
base::ScopedKernelHandle UsersHandle(const fs::path& path, bool share_delete) {
  return base::ScopedKernelHandle(::CreateFileW(
      path.c_str(), FILE_LIST_DIRECTORY | READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | (share_delete ? FILE_SHARE_DELETE : 0), nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// Gives the folder the user's handle holds a list open to everyone.
void OpenUpThrough(HANDLE handle) {
  base::ScopedLocalMemory open;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(base::testing::kOpenSddl, SDDL_REVISION_1,
                                                                     open.Receive(), nullptr));
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(::GetSecurityDescriptorDacl(open.Get(), &present, &dacl, &defaulted));
  (void)::SetSecurityInfo(handle, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                          nullptr, nullptr, dacl, nullptr);
}

// Whatever a user left at "Component" and "Component\<name>", both end up
// admin-only, and the component's folder empty, or the folder is refused: a
// handle the user opened on either beforehand changes nothing of what is
// handed out.
TEST_F(InstallFoldersTest, ComponentFoldersAreTakenOver) {
  struct Case {
    const char* what;
    // Returns the user's handle kept open, if any.
    std::function<base::ScopedKernelHandle(const fs::path& components, const fs::path& folder)> plant;
    bool handed_out;
  };
  const Case cases[] = {
      {"nothing there", [](const fs::path&, const fs::path&) { return base::ScopedKernelHandle(); }, true},
      {"the user's own folders, open to everyone, with a library planted",
       [](const fs::path& components, const fs::path& folder) {
         fs::create_directories(folder);
         std::ofstream(folder / L"version.dll") << "planted";
         EXPECT_TRUE(OpenUp(components.wstring()));
         EXPECT_TRUE(OpenUp(folder.wstring()));
         EXPECT_TRUE(OpenUp((folder / L"version.dll").wstring()));
         return base::ScopedKernelHandle();
       },
       true},
      {"the user's \"Component\", reading as an administrator's, held by the user",
       [](const fs::path& components, const fs::path& folder) {
         fs::create_directories(folder);
         EXPECT_TRUE(OpenUp(components.wstring(), base::testing::kReadableSddl));
         return UsersHandle(components, true);
       },
       true},
      {"the user's component folder in the installer's own \"Component\", held so that it cannot be removed",
       [](const fs::path& components, const fs::path& folder) {
         // An earlier install's: admin-only, with another component's files.
         base::FolderCreation admin_only;
         admin_only.leaf = base::FolderLeaf::kAdminOnly;
         EXPECT_TRUE(base::HoldFolder(base::VolumeRootOf(components.wstring()), components.wstring(), admin_only));
         fs::create_directories(components / L"other");
         std::ofstream(components / L"other" / L"Setup.exe") << "an earlier component";
         fs::create_directories(folder);
         EXPECT_TRUE(OpenUp(folder.wstring(), base::testing::kReadableSddl));
         return UsersHandle(folder, false);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path components = dir_ / L"data" / L"Component";
    const fs::path folder = components / L"engine";
    fs::create_directories(components);
    base::ScopedKernelHandle users = c.plant(components, folder);

    HeldComponentFolder held = PrepareComponentFolder(folder.wstring());

    if (c.handed_out) {
      ASSERT_TRUE(held.IsValid()) << ::GetLastError();
      if (users) OpenUpThrough(users.Get());
      EXPECT_EQ(OtherWriters(components.wstring()), kNobody);
      EXPECT_EQ(OtherWriters(folder.wstring()), kNobody);
      EXPECT_EQ(Names(folder), std::vector<std::wstring>{});
    } else {
      EXPECT_FALSE(held.IsValid());
      EXPECT_TRUE(fs::is_directory(folder)) << "the user's folder stays theirs";
    }
    users.Reset();
    held = {};
    ASSERT_TRUE(base::DeleteTree((dir_ / L"data").wstring()).Succeeded());
  }
}

// The owner and list of `path` as the file system reads them back, as text.
std::wstring ListText(const fs::path& path) {
  PSECURITY_DESCRIPTOR raw = nullptr;
  constexpr SECURITY_INFORMATION kWhat = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, kWhat, nullptr, nullptr, nullptr, nullptr, &raw) !=
      ERROR_SUCCESS) {
    return L"<unreadable>";
  }
  const base::ScopedLocalMemory descriptor(raw);
  wchar_t* text = nullptr;
  if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(raw, SDDL_REVISION_1, kWhat, &text, nullptr)) {
    return L"<unreadable>";
  }
  const base::ScopedLocalMemory owned(text);
  return text;
}

// The data folder is the archive folder's parent. Made by the install, it
// gets what its parent hands down, as a folder made there plainly does: the
// product's other programs make and write their own folders in it without
// elevation (the client's logs in "app\logs"). Only "Component", whose
// setups run elevated, and the folders in it are admin-only, during the run
// and after it.
TEST_F(InstallFoldersTest, TheDataFolderMadeIsTheUsersProgramsToWriteInButNotItsComponent) {
  const fs::path data = dir_ / L"data";
  const fs::path components = data / L"Component";
  install_testing::LogCapture log("install_folders_data_folder");
  ASSERT_TRUE(log.started());
  HeldComponentFolder held = PrepareComponentFolder((components / L"engine").wstring());
  ASSERT_TRUE(held.IsValid()) << ::GetLastError();
  EXPECT_EQ(log.Text().find("folder made with its own access list"), std::string::npos) << log.Text();
  const fs::path plain = dir_ / L"plain";
  ASSERT_TRUE(::CreateDirectoryW(plain.c_str(), nullptr));
  EXPECT_EQ(ListText(data), ListText(plain));

  wchar_t system[MAX_PATH] = {};
  ASSERT_NE(::GetSystemDirectoryW(system, MAX_PATH), 0u);
  const fs::path log_file = data / L"app" / L"logs" / L"client.log";
  for (const bool run_ended : {false, true}) {
    SCOPED_TRACE(run_ended ? "after the run" : "during the run");
    if (run_ended) held = {};
    EXPECT_EQ(OtherWriters(components.wstring()), kNobody);
    EXPECT_EQ(OtherWriters((components / L"engine").wstring()), kNobody);
    // A program of the user's, unelevated, makes the folders it writes in
    // (found made the second time).
    std::error_code ignored;
    fs::remove(log_file, ignored);
    const std::wstring command =
        L"/c mkdir \"" + log_file.parent_path().wstring() + L"\" & echo log> \"" + log_file.wstring() + L"\"";
    (void)base::RunUnelevated(std::wstring(system) + L"\\cmd.exe", command, true, L"", SW_HIDE);
    EXPECT_TRUE(fs::is_regular_file(log_file));
  }
}

// A link at "Component\<name>" that cannot be removed (Wine cannot remove a
// folder link) stops the component there: nothing is unpacked through it,
// and its target keeps its list.
TEST_F(InstallFoldersTest, ComponentLinkThatStaysIsRefused) {
  const fs::path components = dir_ / L"data" / L"Component";
  const fs::path folder = components / L"engine";
  fs::create_directories(components);
  const LinkMade made = MakeJunction(folder.wstring(), victim().wstring());
  ASSERT_NE(made, LinkMade::kNone) << "the link was not made";

  const HeldComponentFolder held = PrepareComponentFolder(folder.wstring());

  if (made == LinkMade::kHost) {
    EXPECT_FALSE(held.IsValid());
    EXPECT_TRUE(IsReparsePoint(folder.wstring()));
  } else {
    // A junction goes as itself; the folder is made anew in its place.
    EXPECT_TRUE(held.IsValid());
    EXPECT_FALSE(IsReparsePoint(folder.wstring()));
  }
  ExpectVictimUntouched();
}

// The engine lands in a folder only administrators can write to, as a file
// of its own: one a user left there before, open to everyone, is replaced.
TEST_F(InstallFoldersTest, EngineIsWrittenAnewIntoAnAdminOnlyFolder) {
  const fs::path engine_dir = dir_ / L"engine";
  const fs::path engine = engine_dir / L"7za.dll";
  fs::create_directories(engine_dir);
  std::ofstream(engine) << "planted";
  ASSERT_TRUE(OpenUp(engine_dir.wstring()));
  ASSERT_TRUE(OpenUp(engine.wstring()));
  ASSERT_NE(OtherWriters(engine.wstring()), kNobody);

  ASSERT_EQ(WriteUnzipTool(HoldUnzipToolFolder(engine.parent_path().wstring()), kUnzipToolName), 0u);

  EXPECT_EQ(ReadFile(engine), ReadFile(testing_process::DosPath(QL_SEVENZIP_DLL)));
  EXPECT_EQ(OtherWriters(engine_dir.wstring()), kNobody);
  EXPECT_EQ(OtherWriters(engine.wstring()), kNobody);
}

// The engine's folder is admin-only, but a folder above it that others could
// change would let them rename it away and put their own library there: no
// engine is written, and no folder made, below such a folder.
TEST_F(InstallFoldersTest, EngineFolderUnderAFolderOthersCouldChangeIsNotUsed) {
  const fs::path open = dir_ / L"open";
  fs::create_directories(open);
  ASSERT_TRUE(OpenUp(open.wstring()));
  const fs::path engine = open / L"engine" / L"7za.dll";

  // The install stage reports the refusal as access denied.
  EXPECT_EQ(WriteUnzipTool(HoldUnzipToolFolder(engine.parent_path().wstring()), kUnzipToolName),
            static_cast<DWORD>(ERROR_ACCESS_DENIED));

  EXPECT_FALSE(fs::exists(engine.parent_path()));
}

// A link in place of the engine's folder is refused: nothing is written
// through it.
TEST_F(InstallFoldersTest, LinkInPlaceOfTheEngineFolderIsRefused) {
  const fs::path engine_dir = dir_ / L"engine";
  ASSERT_NE(MakeJunction(engine_dir.wstring(), victim().wstring()), LinkMade::kNone) << "the link was not made";

  EXPECT_NE(WriteUnzipTool(HoldUnzipToolFolder(engine_dir.wstring()), kUnzipToolName), 0u);

  ExpectVictimUntouched();
}

// The install stage writes the engine into the product's folder under the
// maker's Program Files folder, not under the user's temporary folder.
TEST_F(InstallFoldersTest, EngineGoesUnderProgramFiles) {
  base::PathManager::GetInstance().Init(L"QlInstallFoldersTest");
  const Install install(nullptr);
  const fs::path engine(install.unzip_tool_path());
  const std::optional<std::wstring> program_files = base::GetFolderPath(CSIDL_PROGRAM_FILES);
  ASSERT_TRUE(program_files);
  EXPECT_EQ(engine, fs::path(*program_files) / L"Orvalis" / L"ArchiveEngine" / L"QlInstallFoldersTest" / L"7za.dll");
  std::error_code ignored;
  fs::remove_all(engine.parent_path(), ignored);
}

}  // namespace
