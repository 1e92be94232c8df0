// A folder the installer made with its list, or took over, in this run is
// its own from then on: its threads ask for it again and again, from several
// at once, while others hold it and write into it. Judged again as a folder
// found there, it would be renamed away under them (what they wrote leaving
// with it) or refused because one of them holds it. A folder somebody else
// put in its place is still judged.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/admin_only_folder.h"
#include "base/delete_tree.h"
#include "base/file_entry.h"
#include "base/folder.h"
#include "base/own_folders.h"
#include "base/scoped_handle.h"
#include "base/tests/access_lists.h"
#include "base/tests/case_folder_test.h"
#include "base/tests/start_latch.h"
#include "base/text_conversion.h"

namespace base {
namespace {

namespace fs = std::filesystem;

struct OwnWay {
  const char* what;
  std::function<ScopedKernelHandle(const fs::path&)> make;
  bool found_files_replaced;  // a folder others could change that holds files is replaced, not refused
};

// The last element of a held folder, by a handle of its own: the hold is let
// go at once.
ScopedKernelHandle HeldLeaf(const fs::path& path, const FolderCreation& how) {
  Folder held = HoldFolder(path.parent_path().wstring(), path.wstring(), how);
  HANDLE copy = nullptr;
  if (!held || !::DuplicateHandle(::GetCurrentProcess(), held.Get(), ::GetCurrentProcess(), &copy, 0, FALSE,
                                  DUPLICATE_SAME_ACCESS)) {
    return {};
  }
  return ScopedKernelHandle(copy);
}

std::vector<OwnWay> OwnWays() {
  FolderCreation admin_only;
  admin_only.leaf = FolderLeaf::kAdminOnly;
  FolderCreation work;
  work.leaf = FolderLeaf::kWork;
  FolderCreation taken_over;
  taken_over.leaf = FolderLeaf::kOwnList;
  return {
      {"admin-only folder", [](const fs::path& path) { return MakeAdminOnlyFolder(path.wstring()); }, false},
      {"admin-only work folder", [](const fs::path& path) { return MakeAdminOnlyWorkFolder(path.wstring()); }, true},
      {"folder with its own list",
       [](const fs::path& path) { return MakeFolderWithOwnList(path.wstring(), kProgramFilesOwnedFolderSddl); },
       false},
      {"folder taken over",
       [](const fs::path& path) { return TakeOverFolder(path.wstring(), kProgramFilesOwnedFolderSddl); }, false},
      {"held, admin-only last element", [=](const fs::path& path) { return HeldLeaf(path, admin_only); }, false},
      {"held, work last element", [=](const fs::path& path) { return HeldLeaf(path, work); }, true},
      {"held, last element taken over", [=](const fs::path& path) { return HeldLeaf(path, taken_over); }, false},
  };
}

// Volume and file id of what `handle` holds; 0 when it holds nothing.
uint64_t HeldFolderId(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == nullptr || !::GetFileInformationByHandle(handle, &info)) return 0;
  return (uint64_t{info.dwVolumeSerialNumber} << 40) ^ (uint64_t{info.nFileIndexHigh} << 32) ^ info.nFileIndexLow;
}

uint64_t FolderIdAt(const fs::path& path) {
  const ScopedKernelHandle folder(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return HeldFolderId(folder.Get());
}

// The folders a takeover renamed away beside `folder`'s place and left.
std::vector<std::wstring> RenamedAwayBeside(const fs::path& folder) {
  std::vector<std::wstring> aside;
  for (const std::wstring& name : testing::FolderListing(folder.parent_path())) {
    if (name.find(L".replaced-") != std::wstring::npos) aside.push_back(name);
  }
  return aside;
}

class OwnFolderTest : public testing::CaseFolderTest {
 protected:
  OwnFolderTest() : CaseFolderTest(L"ql-own-") {}
};

// Made, given a folder of the process's own below it, and asked for again:
// the same folder, not one made anew in its place.
TEST_F(OwnFolderTest, AFolderMadeInThisRunIsTheSameFolderWhenAskedForAgain) {
  int n = 0;
  for (const OwnWay& way : OwnWays()) {
    SCOPED_TRACE(way.what);
    const fs::path folder = dir_ / std::to_wstring(++n);
    uint64_t made = 0;
    {
      const ScopedKernelHandle first = way.make(folder);
      ASSERT_TRUE(first.IsValid()) << ::GetLastError();
      made = HeldFolderId(first.Get());
    }
    ASSERT_TRUE(::CreateDirectoryW((folder / L"below").c_str(), nullptr));
    const uint64_t below = FolderIdAt(folder / L"below");

    for (int again = 0; again < 2; ++again) {
      const ScopedKernelHandle asked = way.make(folder);
      ASSERT_TRUE(asked.IsValid()) << ::GetLastError();
      EXPECT_EQ(HeldFolderId(asked.Get()), made);
      EXPECT_EQ(FolderIdAt(folder), made);
      EXPECT_EQ(FolderIdAt(folder / L"below"), below);
    }
    EXPECT_EQ(RenamedAwayBeside(folder), std::vector<std::wstring>{});
  }
}

// One thread holds the folder it made; several others ask for it at once
// and then write into it. None is refused for the hold, each gets that very
// folder, and every file written lands in it.
TEST_F(OwnFolderTest, ThreadsAskingAtOnceGetTheFolderAnotherThreadHolds) {
  constexpr int kThreads = 4;
  int n = 0;
  for (const OwnWay& way : OwnWays()) {
    SCOPED_TRACE(way.what);
    const fs::path folder = dir_ / std::to_wstring(++n);
    const ScopedKernelHandle holder = way.make(folder);
    ASSERT_TRUE(holder.IsValid()) << ::GetLastError();
    const uint64_t made = HeldFolderId(holder.Get());

    test_util::StartLatch start(kThreads);
    test_util::StartLatch looked(kThreads);
    std::vector<uint64_t> got(kThreads, 0);
    std::vector<DWORD> errors(kThreads, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        {
          const ScopedKernelHandle asked = way.make(folder);
          errors[i] = asked ? 0 : ::GetLastError();
          got[i] = HeldFolderId(asked.Get());
        }
        // Every look is over before anything is written: a folder that held
        // a file when it was looked at would have been kept in any case.
        looked.arrive_and_wait();
        std::ofstream(folder / (L"thread-" + std::to_wstring(i) + L".txt")) << i;
      });
    }
    for (std::thread& thread : threads) thread.join();
    std::ofstream(folder / L"holder.txt") << "held";

    for (int i = 0; i < kThreads; ++i) {
      EXPECT_EQ(got[i], made) << "thread " << i << ", error " << errors[i];
      EXPECT_TRUE(fs::is_regular_file(folder / (L"thread-" + std::to_wstring(i) + L".txt"))) << i;
    }
    EXPECT_EQ(FolderIdAt(folder), made);
    EXPECT_TRUE(fs::is_regular_file(folder / L"holder.txt"));
    EXPECT_EQ(RenamedAwayBeside(folder), std::vector<std::wstring>{});
  }
}

// The folder made in this run is put aside (renamed away, or removed) and a
// user puts one of theirs in its place, open to everyone, with a file in it
// and a handle of theirs open on it. That one is judged as any folder found:
// refused with the file left as it was, or, for a folder whose content is
// written anew, replaced by a new one.
TEST_F(OwnFolderTest, AFolderPutInItsPlaceIsJudgedAsAnyFolderFound) {
  const struct {
    const char* what;
    std::function<void(const fs::path&)> put_aside;
  } asides[] = {
      {"renamed away",
       [](const fs::path& path) {
         ASSERT_TRUE(::MoveFileW(path.c_str(), (path.wstring() + L"-away").c_str())) << ::GetLastError();
       }},
      {"removed", [](const fs::path& path) { ASSERT_TRUE(DeleteTree(path.wstring()).Succeeded()); }},
  };
  int n = 0;
  for (const auto& aside : asides) {
    for (const OwnWay& way : OwnWays()) {
      SCOPED_TRACE(std::string(aside.what) + ", " + way.what);
      const fs::path folder = dir_ / std::to_wstring(++n);
      {
        const ScopedKernelHandle first = way.make(folder);
        ASSERT_TRUE(first.IsValid()) << ::GetLastError();
      }
      aside.put_aside(folder);
      ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
      std::ofstream(folder / L"users.dll") << "MZ";
      ASSERT_TRUE(testing::OpenUp(folder.wstring()));
      const uint64_t users = FolderIdAt(folder);
      ScopedKernelHandle users_handle(::CreateFileW(folder.c_str(), READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES,
                                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
      ASSERT_TRUE(users_handle.IsValid());

      const ScopedKernelHandle asked = way.make(folder);

      if (way.found_files_replaced) {
        ASSERT_TRUE(asked.IsValid()) << ::GetLastError();
        EXPECT_NE(HeldFolderId(asked.Get()), users);
        EXPECT_FALSE(fs::exists(folder / L"users.dll"));
        EXPECT_EQ(testing::OtherWriters(folder.wstring()), std::vector<std::wstring>{});
      } else {
        EXPECT_FALSE(asked.IsValid());
        EXPECT_EQ(FolderIdAt(folder), users);
        EXPECT_TRUE(fs::is_regular_file(folder / L"users.dll"));
        EXPECT_TRUE(testing::GrantsEveryone(folder.wstring())) << "kept as the user left it";
      }
    }
  }
}

// A folder made in this run and then removed, by any road, may give its id
// to the next folder made by anybody at its place: Wine's ids are the
// host's inode numbers, which a file system may hand out again at once.
// Such a folder is stood for here by the removed folder itself, held open
// across its removal: found at that place with that id, it is no longer
// taken as the process's own.
TEST_F(OwnFolderTest, AFolderRemovedByAnyRoadIsNoLongerOwn) {
  const struct {
    const char* what;
    std::function<void(const fs::path&)> remove;
  } roads[] = {
      {"removed through the tree's deletion", [](const fs::path& path) {
         ASSERT_TRUE(DeleteTree(path.wstring()).Succeeded());
       }},
      {"removed as an empty entry", [](const fs::path& path) { ASSERT_TRUE(RemoveEntry(path.wstring())); }},
      {"removed as an empty folder", [](const fs::path& path) { ASSERT_TRUE(RemoveEmptyFolder(path.wstring())); }},
      {"renamed away, then removed as an empty entry",
       [](const fs::path& path) {
         const std::wstring away = path.wstring() + L"-away";
         ASSERT_TRUE(::MoveFileW(path.c_str(), away.c_str())) << ::GetLastError();
         ASSERT_TRUE(RemoveEntry(away));
       }},
  };
  const ScopedKernelHandle parent(::CreateFileW(dir_.c_str(), FILE_READ_ATTRIBUTES | FILE_TRAVERSE,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  ASSERT_TRUE(parent.IsValid());
  int n = 0;
  for (const auto& road : roads) {
    SCOPED_TRACE(road.what);
    const fs::path folder = dir_ / std::to_wstring(++n);
    ASSERT_TRUE(MakeAdminOnlyFolder(folder.wstring()).IsValid()) << ::GetLastError();
    const ScopedKernelHandle same(::CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    ASSERT_TRUE(same.IsValid());
    ASSERT_NE(FindOwnFolder(folder.wstring(), same.Get(), parent.Get(), kAdminOnlyFolderSddl),
              OwnFolderMatch::kNotOwn);

    road.remove(folder);

    EXPECT_EQ(FindOwnFolder(folder.wstring(), same.Get(), parent.Get(), kAdminOnlyFolderSddl),
              OwnFolderMatch::kNotOwn);
  }
}

}  // namespace
}  // namespace base
