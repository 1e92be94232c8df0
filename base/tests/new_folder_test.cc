// A folder made and held in one step: made by the call or refused, never
// found and used, and never made through a link in place of its parent.
#include "base/new_folder.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/admin_only_folder.h"
#include "base/delete_tree.h"
#include "base/scoped_handle.h"
#include "base/tests/access_lists.h"
#include "base/tests/case_folder_test.h"
#include "base/tests/reparse_points.h"
#include "base/text_conversion.h"

namespace base {
namespace {

namespace fs = std::filesystem;
using testing::LinkMade;
using testing::MakeJunction;
using testing::OpenUp;
using testing::OtherWriters;
using testing::FolderListing;
using testing::RemoveTreeOnHost;

class NewFolderTest : public testing::CaseFolderTest {
 protected:
  NewFolderTest() : CaseFolderTest(L"ql-new-folder-") {}
};

// Made with its list, through the parent's path or its handle, and held:
// nobody can rename it away or remove it while the handle lives.
TEST_F(NewFolderTest, MadeWithItsListAndHeld) {
  const ScopedKernelHandle parent(::CreateFileW(dir_.c_str(), FILE_READ_ATTRIBUTES | FILE_TRAVERSE,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  ASSERT_TRUE(parent.IsValid());
  for (const bool by_handle : {false, true}) {
    SCOPED_TRACE(by_handle ? "by the parent's handle" : "by the parent's path");
    const fs::path folder = dir_ / L"made";
    {
      const ScopedKernelHandle made = by_handle ? CreateFolderHeld(parent.Get(), L"made", kAdminOnlyFolderSddl)
                                                : CreateFolderHeld(dir_.wstring(), L"made", kAdminOnlyFolderSddl);
      ASSERT_TRUE(made.IsValid()) << ::GetLastError();
      EXPECT_TRUE(fs::is_directory(folder));
      EXPECT_EQ(OtherWriters(folder.wstring()), std::vector<std::wstring>{});
      EXPECT_FALSE(::MoveFileW(folder.c_str(), (dir_ / L"moved").c_str()));
      EXPECT_FALSE(::RemoveDirectoryW(folder.c_str()));
    }
    EXPECT_TRUE(::RemoveDirectoryW(folder.c_str())) << "let go with its handle";
  }
}

// Whatever stands at the name already is refused and left as it is: a
// folder (the user's, open to everyone, with a file), a file, a junction.
TEST_F(NewFolderTest, WhatStandsThereAlreadyIsRefused) {
  const fs::path victim = dir_ / L"victim";
  fs::create_directories(victim);
  std::ofstream(victim / L"precious.txt") << "precious";

  const fs::path folder = dir_ / L"folder";
  fs::create_directories(folder);
  std::ofstream(folder / L"planted.dll") << "planted";
  ASSERT_TRUE(OpenUp(folder.wstring()));
  const std::vector<std::wstring> folder_writers = OtherWriters(folder.wstring());
  ASSERT_FALSE(folder_writers.empty());
  std::ofstream(dir_ / L"file") << "a file";
  const bool linked = MakeJunction((dir_ / L"link").wstring(), victim.wstring()) != LinkMade::kNone;

  for (const wchar_t* name : {L"folder", L"file", L"link"}) {
    if (std::wstring(name) == L"link" && !linked) {
      std::printf("no junction could be made here: the link case checks nothing\n");
      continue;
    }
    SCOPED_TRACE(WideToUtf8(name));
    const ScopedKernelHandle made = CreateFolderHeld(dir_.wstring(), name, kAdminOnlyFolderSddl);
    EXPECT_FALSE(made.IsValid());
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  }
  EXPECT_EQ(OtherWriters(folder.wstring()), folder_writers);
  EXPECT_EQ(FolderListing(folder), std::vector<std::wstring>{L"planted.dll"});
  EXPECT_TRUE(fs::is_regular_file(dir_ / L"file"));
  EXPECT_EQ(FolderListing(victim), std::vector<std::wstring>{L"precious.txt"});
}

// A junction in place of the parent is refused: nothing is made in the
// folder it leads to.
TEST_F(NewFolderTest, AParentThatIsAJunctionIsRefused) {
  const fs::path victim = dir_ / L"victim";
  fs::create_directories(victim);
  std::ofstream(victim / L"precious.txt") << "precious";
  const fs::path link = dir_ / L"link";
  ASSERT_NE(MakeJunction(link.wstring(), victim.wstring()), LinkMade::kNone) << "the link was not made";

  const ScopedKernelHandle made = CreateFolderHeld(link.wstring(), L"made", kAdminOnlyFolderSddl);

  EXPECT_FALSE(made.IsValid());
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
  EXPECT_EQ(FolderListing(victim), std::vector<std::wstring>{L"precious.txt"});
}

}  // namespace
}  // namespace base
