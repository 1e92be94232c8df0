#include "base/admin_only_folder.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/delete_tree.h"
#include "base/folder.h"
#include "base/scoped_handle.h"
#include "base/tests/access_lists.h"
#include "base/tests/case_folder_test.h"
#include "base/tests/reparse_points.h"
#include "base/text_conversion.h"

namespace base {
namespace {

namespace fs = std::filesystem;
using testing::IsReparsePoint;
using testing::LinkMade;
using testing::MakeJunction;
using testing::OpenUp;
using testing::OtherWriters;
using testing::OwnedByAdministrators;
using testing::RemoveTreeOnHost;
using testing::UnderWine;

class AdminOnlyFolderTest : public testing::CaseFolderTest {
 protected:
  AdminOnlyFolderTest() : CaseFolderTest(L"ql-admin-only-") {}
};

// Made, or found holding nothing but folders, the folder ends with the
// protected list, as the file system reads it back: nobody but the system and
// administrators may write there. A user's folder open to everyone that holds
// a file is refused instead, with its list and its file as the user left
// them: nothing in it is the installer's to use or to remove.
TEST_F(AdminOnlyFolderTest, FolderGetsTheOwnerAndProtectedList) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> plant;
    bool refused;
  };
  const Case cases[] = {
      {"nothing there", [](const fs::path&) {}, false},
      {"a user's folder with an open list, and a folder in it",
       [](const fs::path& folder) {
         fs::create_directories(folder / L"sub");
         ASSERT_TRUE(OpenUp(folder.wstring()));
         ASSERT_FALSE(OtherWriters(folder.wstring()).empty()) << "the planted folder is open to everyone";
       },
       false},
      {"a user's folder with an open list, and a file in it",
       [](const fs::path& folder) {
         fs::create_directories(folder);
         std::ofstream(folder / L"planted.txt") << "planted";
         ASSERT_TRUE(OpenUp(folder.wstring()));
         ASSERT_FALSE(OtherWriters(folder.wstring()).empty()) << "the planted folder is open to everyone";
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = dir_ / L"target";
    c.plant(folder);
    const std::vector<std::wstring> writers = fs::exists(folder) ? OtherWriters(folder.wstring())
                                                                 : std::vector<std::wstring>{};

    {
      const ScopedKernelHandle held = MakeAdminOnlyFolder(folder.wstring());
      ASSERT_EQ(held.IsValid(), !c.refused);
      if (c.refused) {
        EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
      }
    }

    EXPECT_TRUE(fs::is_directory(folder));
    if (c.refused) {
      EXPECT_EQ(OtherWriters(folder.wstring()), writers);
      EXPECT_TRUE(fs::is_regular_file(folder / L"planted.txt"));
    } else {
      EXPECT_EQ(OtherWriters(folder.wstring()), std::vector<std::wstring>{});
      if (UnderWine()) {
        std::printf("Wine shows the calling user as every file's owner: owner not checked\n");
      } else {
        EXPECT_TRUE(OwnedByAdministrators(folder.wstring()));
      }
    }
    ASSERT_TRUE(DeleteTree(folder.wstring()).Succeeded());
  }
}

// What is not a plain folder is refused, and whatever it leads to keeps its
// list and its content.
TEST_F(AdminOnlyFolderTest, LinkOrFileInPlaceOfTheFolderIsRefused) {
  const fs::path victim = dir_ / L"victim";
  fs::create_directories(victim);
  std::ofstream(victim / L"precious.txt") << "precious";
  ASSERT_TRUE(OpenUp(victim.wstring()));
  const std::vector<std::wstring> victim_writers = OtherWriters(victim.wstring());
  ASSERT_FALSE(victim_writers.empty());

  const fs::path link = dir_ / L"link";
  ASSERT_NE(MakeJunction(link.wstring(), victim.wstring()), LinkMade::kNone) << "the link was not made";
  ASSERT_TRUE(IsReparsePoint(link.wstring()));
  const fs::path file = dir_ / L"file";
  std::ofstream(file) << "a file";

  for (const fs::path& path : {link, file}) {
    SCOPED_TRACE(path.filename().string());
    const ScopedKernelHandle held = MakeAdminOnlyFolder(path.wstring());
    EXPECT_FALSE(held.IsValid());
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
  }
  EXPECT_EQ(OtherWriters(victim.wstring()), victim_writers);
  EXPECT_TRUE(IsReparsePoint(link.wstring()));
  EXPECT_TRUE(fs::is_regular_file(victim / L"precious.txt"));
  EXPECT_TRUE(fs::is_regular_file(file));
}

// Access is checked when a handle is opened: one a user opened on their
// folder before it was taken over, with the right to change its list, keeps
// that right. Taken over, the folder at that name is a new one, made with
// its list, and so is each folder it held: whatever the old handle changes
// is not the folder the installer uses.
TEST_F(AdminOnlyFolderTest, AHandleOpenedBeforeATakeoverChangesNothingOfTheFolderThere) {
  const fs::path folder = dir_ / L"Quillorane";
  fs::create_directories(folder / L"Application");
  ASSERT_TRUE(OpenUp(folder.wstring()));
  ASSERT_TRUE(OpenUp((folder / L"Application").wstring()));
  ScopedKernelHandle old(::CreateFileW(folder.c_str(), READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  ASSERT_TRUE(old.IsValid());

  ScopedKernelHandle held = TakeOverFolder(folder.wstring(), kProgramFilesOwnedFolderSddl);
  ASSERT_TRUE(held.IsValid());
  EXPECT_TRUE(fs::is_directory(folder / L"Application"));
  EXPECT_EQ(OtherWriters(folder.wstring()), std::vector<std::wstring>{});
  EXPECT_EQ(OtherWriters((folder / L"Application").wstring()), std::vector<std::wstring>{});

  // The user gives the folder of their handle an open list again.
  ScopedLocalMemory open;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(testing::kOpenSddl, SDDL_REVISION_1,
                                                                     open.Receive(), nullptr));
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(::GetSecurityDescriptorDacl(open.Get(), &present, &dacl, &defaulted));
  (void)::SetSecurityInfo(old.Get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                          nullptr, nullptr, dacl, nullptr);
  EXPECT_EQ(OtherWriters(folder.wstring()), std::vector<std::wstring>{});

  // The folder renamed away is gone once its last handle is.
  old.Reset();
  held.Reset();
  std::vector<std::wstring> names;
  for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().wstring());
  EXPECT_EQ(names, std::vector<std::wstring>{L"Quillorane"});
}

// A handle that keeps the folder from being renamed away keeps it from
// being taken over: it is refused, with the list it had, where it was.
TEST_F(AdminOnlyFolderTest, AFolderThatCannotBeRenamedAwayIsRefused) {
  const fs::path folder = dir_ / L"Quillorane";
  fs::create_directories(folder / L"Application");
  ASSERT_TRUE(OpenUp(folder.wstring()));
  ASSERT_TRUE(OpenUp((folder / L"Application").wstring()));
  const ScopedKernelHandle old(::CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY | READ_CONTROL | WRITE_DAC,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                             FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  ASSERT_TRUE(old.IsValid());

  EXPECT_FALSE(TakeOverFolder(folder.wstring(), kProgramFilesOwnedFolderSddl).IsValid());
  EXPECT_FALSE(OtherWriters(folder.wstring()).empty());
  EXPECT_FALSE(OtherWriters((folder / L"Application").wstring()).empty());
  std::vector<std::wstring> names;
  for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().wstring());
  EXPECT_EQ(names, std::vector<std::wstring>{L"Quillorane"});
}


// A folder found holding only folders is renamed away and emptied after a
// new one is made. The one renamed away is still its maker's: they may put
// a junction at a folder's name in it, or, had it not been held, rename it
// away and put one at its name. The elevated removal reaches only what the
// handle that renamed it holds: an empty folder the junction leads to stays.
// With no link put there, the empty folders go.
TEST_F(AdminOnlyFolderTest, RemovingAFolderRenamedAwayFollowsNoLinkPutInIt) {
  struct Case {
    const char* what;
    // Swaps a link in once the folder is held; returns where the empty
    // folders that must stay are (none: nothing swapped in).
    std::function<fs::path(const fs::path& aside, const fs::path& victim)> swap;
  };
  const Case cases[] = {
      {"no link", [](const fs::path&, const fs::path&) { return fs::path(); }},
      {"a junction at the folder's own name",
       [this](const fs::path& aside, const fs::path& victim) {
         fs::create_directories(victim / L"a" / L"b");
         EXPECT_TRUE(::MoveFileW(aside.c_str(), (dir_ / L"moved").c_str()));
         EXPECT_NE(MakeJunction(aside.wstring(), victim.wstring()), LinkMade::kNone) << "the link was not made";
         return victim / L"a" / L"b";
       }},
      {"a junction at a folder's name in it",
       [](const fs::path& aside, const fs::path& victim) {
         fs::create_directories(victim / L"b");
         fs::remove(aside / L"a" / L"b");
         fs::remove(aside / L"a");
         EXPECT_NE(MakeJunction((aside / L"a").wstring(), victim.wstring()), LinkMade::kNone)
             << "the link was not made";
         return victim / L"b";
       }},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path aside = dir_ / (L"aside" + std::to_wstring(++round));
    const fs::path victim = dir_ / (L"victim" + std::to_wstring(round));
    fs::create_directories(aside / L"a" / L"b");
    // Shared for deletion here only so that the case can rename it away.
    ScopedKernelHandle held(::CreateFileW(aside.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_TRAVERSE | SYNCHRONIZE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    ASSERT_TRUE(held.IsValid());
    const fs::path kept = c.swap(aside, victim);
    if (!kept.empty()) {
      ASSERT_TRUE(fs::is_directory(kept));
      ASSERT_TRUE(IsReparsePoint(aside.wstring()) || IsReparsePoint((aside / L"a").wstring()));
    }

    const size_t left = RemoveEmptyFoldersIn(held.Get(), aside.wstring(), {L"a", L"a\\b"});
    held.Reset();

    if (kept.empty()) {
      EXPECT_EQ(left, 0u);
      EXPECT_FALSE(fs::exists(aside)) << "the empty folders were not removed";
    } else {
      EXPECT_TRUE(fs::is_directory(kept)) << "an empty folder behind the link was removed";
      EXPECT_TRUE(fs::is_directory(victim));
    }
  }
}

}  // namespace
}  // namespace base
