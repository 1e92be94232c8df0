#include "base/delete_tree.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "base/product_log.h"
#include "base/product_log_file.h"
#include "base/scoped_handle.h"
#include "base/tests/reparse_points.h"
#include "base/text_conversion.h"

namespace base {
namespace {

namespace fs = std::filesystem;
using testing::IsReparsePoint;
using testing::LinkMade;
using testing::MakeFileSymlink;
using testing::MakeJunction;
using testing::OwnAttributes;
using testing::QuotedHostPath;
using testing::RemoveTreeOnHost;
using testing::RunHostProgram;

void Write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `count` small files in a new folder.
void MakeFiles(const fs::path& folder, int count) {
  fs::create_directories(folder);
  for (int i = 0; i < count; ++i) {
    ScopedKernelHandle file(::CreateFileW((folder / (L"f" + std::to_wstring(i))).c_str(), GENERIC_WRITE, 0, nullptr,
                                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file.IsValid()) << i;
  }
}

int FileCount(const fs::path& folder) {
  int count = 0;
  WIN32_FIND_DATAW data;
  ScopedFindHandle find(::FindFirstFileW((folder / L"*").c_str(), &data));
  if (!find.IsValid()) return 0;
  do {
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) ++count;
  } while (::FindNextFileW(find.Get(), &data));
  return count;
}

// The folder's last change, as its own entry shows it.
std::uint64_t LastWrite(const fs::path& folder) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(folder.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
}

// What the product log got while `body` ran.
template <typename Body>
std::string LoggedWhile(const std::wstring& name, Body body) {
  ProductLogger& log = ProductLogger::GetInstance();
  EXPECT_EQ(base::StartProductLog(WideToUtf8(name), std::ios::trunc), LogStartResult::kStarted);
  const fs::path log_path = log.path();
  body();
  log.Stop();
  const std::string text = Read(log_path);
  std::error_code ignored;
  fs::remove(log_path, ignored);
  return text;
}

// A folder to delete next to a folder that must survive it.
class DeleteTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           (L"ql-delete-tree-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
            Utf8ToWide(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(dir_);
    Write(precious_file(), "precious");
  }
  void TearDown() override {
    // Wine cannot remove a planted folder link; the host can.
    if (!DeleteTree(dir_.wstring()).Succeeded()) RemoveTreeOnHost(dir_.wstring());
  }

 public:
  fs::path doomed() const { return dir_ / L"doomed"; }
  fs::path precious() const { return dir_ / L"precious"; }
  fs::path precious_file() const { return precious() / L"keep.txt"; }

 protected:
  fs::path dir_;
};

TEST_F(DeleteTreeTest, LinksGoAsThemselvesAndTheirTargetsStay) {
  struct Case {
    const char* what;
    // Plants the case's entries under (or as) the doomed folder and gives
    // the link it made.
    std::function<fs::path(const DeleteTreeTest&, LinkMade&)> plant;
    bool folder_link;
  };
  const Case cases[] = {
      {"junction deep inside the tree",
       [](const DeleteTreeTest& t, LinkMade& made) {
         Write(t.doomed() / L"a" / L"own.txt", "own");
         const fs::path link = t.doomed() / L"a" / L"link";
         made = MakeJunction(link.wstring(), t.precious().wstring());
         return link;
       },
       true},
      {"junction as the root itself",
       [](const DeleteTreeTest& t, LinkMade& made) {
         made = MakeJunction(t.doomed().wstring(), t.precious().wstring());
         return t.doomed();
       },
       true},
      {"symbolic link to a file",
       [](const DeleteTreeTest& t, LinkMade& made) {
         Write(t.doomed() / L"own.txt", "own");
         const fs::path link = t.doomed() / L"keep.txt";
         made = MakeFileSymlink(link.wstring(), t.precious_file().wstring());
         return link;
       },
       false},
      {"symbolic link to a file as the root itself",
       [](const DeleteTreeTest& t, LinkMade& made) {
         made = MakeFileSymlink(t.doomed().wstring(), t.precious_file().wstring());
         return t.doomed();
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LinkMade made = LinkMade::kNone;
    const fs::path link = c.plant(*this, made);
    if (made == LinkMade::kNone && !c.folder_link) {
      // Wine 8 makes no file links, and one made on the host is not a
      // reparse point to it: its DeleteFileW then removes the target.
      std::printf("no file symbolic link on this system: case left out\n");
      ASSERT_TRUE(DeleteTree(doomed().wstring()).Succeeded());
      continue;
    }
    ASSERT_NE(made, LinkMade::kNone) << "the link was not made";

    const DeleteTreeResult result = DeleteTree(doomed().wstring());

    EXPECT_EQ(Read(precious_file()), "precious");
    EXPECT_FALSE(IsReparsePoint(precious().wstring()));
    if (made == LinkMade::kHost && c.folder_link) {
      // Wine cannot remove this link: it is reported, and left as a link.
      EXPECT_FALSE(result.Succeeded());
      EXPECT_TRUE(IsReparsePoint(link.wstring()));
      ASSERT_TRUE(RemoveTreeOnHost(doomed().wstring()));
    } else {
      EXPECT_TRUE(result.Succeeded());
      EXPECT_EQ(OwnAttributes(doomed().wstring()), 0u) << "something is left of the doomed tree";
    }
    Write(precious_file(), "precious");  // for the next case, should this one have failed
  }
}

TEST_F(DeleteTreeTest, ReadOnlyEntriesAreRemoved) {
  Write(doomed() / L"ro.txt", "read-only");
  Write(doomed() / L"ro-folder" / L"ro-inner.txt", "read-only");
  for (const fs::path& p : {doomed() / L"ro.txt", doomed() / L"ro-folder" / L"ro-inner.txt", doomed() / L"ro-folder"}) {
    ASSERT_TRUE(::SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_READONLY | OwnAttributes(p.wstring())));
  }

  EXPECT_TRUE(DeleteTree(doomed().wstring()).Succeeded());

  EXPECT_EQ(OwnAttributes(doomed().wstring()), 0u);
}

TEST_F(DeleteTreeTest, NothingThereIsSuccess) {
  EXPECT_TRUE(DeleteTree(doomed().wstring()).Succeeded());
  EXPECT_TRUE(DeleteTree(L"").Succeeded());
}

TEST_F(DeleteTreeTest, AnEntryInUseIsCountedAndTheRestStillGoes) {
  Write(doomed() / L"busy.txt", "busy");
  Write(doomed() / L"free" / L"free.txt", "free");
  ScopedKernelHandle busy(::CreateFileW((doomed() / L"busy.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(busy.IsValid());

  const DeleteTreeResult result = DeleteTree(doomed().wstring());

  EXPECT_FALSE(result.Succeeded());
  EXPECT_EQ(result.failures, 2u);  // the file and its folder
  EXPECT_TRUE(fs::exists(doomed() / L"busy.txt"));
  EXPECT_FALSE(fs::exists(doomed() / L"free"));
}

// The folder in use cannot go, but what it holds does, and so does
// everything beside it.
TEST_F(DeleteTreeTest, AFolderInUseIsEmptiedAndCounted) {
  Write(doomed() / L"busy" / L"inner" / L"a.txt", "a");
  Write(doomed() / L"busy" / L"b.txt", "b");
  Write(doomed() / L"free" / L"c.txt", "c");
  // Held the way a program holds its current folder: no delete sharing.
  ScopedKernelHandle busy(::CreateFileW((doomed() / L"busy").c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  ASSERT_TRUE(busy.IsValid());

  const DeleteTreeResult result = DeleteTree(doomed().wstring());

  EXPECT_EQ(result.failures, 2u);  // the folder in use and the one holding it
  EXPECT_TRUE(fs::is_directory(doomed() / L"busy"));
  EXPECT_TRUE(fs::is_empty(doomed() / L"busy"));
  EXPECT_FALSE(fs::exists(doomed() / L"free"));
}

// Deeper than a path of MAX_PATH characters reaches.
TEST_F(DeleteTreeTest, ATreeFortyLevelsDeepGoesWhole) {
  std::wstring path = L"\\\\?\\" + doomed().wstring();
  ASSERT_TRUE(::CreateDirectoryW(path.c_str(), nullptr));
  for (int level = 0; level < 40; ++level) {
    path += L"\\level-" + std::to_wstring(level) + L"-of-a-deep-tree";
    ASSERT_TRUE(::CreateDirectoryW(path.c_str(), nullptr)) << level << " error " << ::GetLastError();
    ScopedKernelHandle file(::CreateFileW((path + L"\\file.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_READONLY, nullptr));
    ASSERT_TRUE(file.IsValid()) << level << " error " << ::GetLastError();
  }
  ASSERT_GT(path.size(), 2u * MAX_PATH);

  EXPECT_TRUE(DeleteTree(doomed().wstring()).Succeeded());

  EXPECT_EQ(OwnAttributes(doomed().wstring()), 0u);
}

// The product's trees are a few levels deep; a chain of folders far deeper
// is a user's, and each level is one more folder the walk holds.
TEST_F(DeleteTreeTest, ARemovalGoesOnlySoDeep) {
  struct Case {
    int levels;  // of folders below the removed one
    bool removed;
  };
  for (const Case& c : {Case{128, true}, Case{129, false}}) {
    SCOPED_TRACE(c.levels);
    std::wstring path = L"\\\\?\\" + doomed().wstring();
    ASSERT_TRUE(::CreateDirectoryW(path.c_str(), nullptr)) << ::GetLastError();
    for (int level = 0; level < c.levels; ++level) {
      path += L"\\d";
      ASSERT_TRUE(::CreateDirectoryW(path.c_str(), nullptr)) << level << " error " << ::GetLastError();
    }
    ScopedKernelHandle bottom(::CreateFileW((path + L"\\bottom.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(bottom.IsValid()) << ::GetLastError();
    bottom.Close();

    DeleteTreeResult result;
    const std::string text = LoggedWhile(dir_.filename().wstring(), [&] { result = DeleteTree(doomed().wstring()); });

    EXPECT_EQ(result.Succeeded(), c.removed);
    EXPECT_EQ(OwnAttributes(doomed().wstring()) == 0, c.removed);
    EXPECT_EQ(text.find("more than 128 levels") != std::string::npos, !c.removed) << text;
    EXPECT_EQ(Read(precious_file()), "precious");
    if (!c.removed) {
      ASSERT_TRUE(RemoveTreeOnHost(doomed().wstring()));
    }
  }
}

// Every folder a user adds to a tree brings listings of its own: the whole
// removal meets only so many entries, one more than that here. Made by the
// host, where a file costs far less than under Wine; a tree of just as many
// as the removal takes would double the time that this takes.
TEST_F(DeleteTreeTest, ARemovalMeetsOnlySoManyEntries) {
  constexpr int kFiles = 65537;
  ASSERT_TRUE(fs::create_directories(doomed()));
  const std::wstring last = (doomed() / (L"f" + std::to_wstring(kFiles))).wstring();
  std::wstring host_path = QuotedHostPath(doomed().wstring());
  ASSERT_GT(host_path.size(), 2u);
  host_path = host_path.substr(1, host_path.size() - 2);
  ASSERT_TRUE(RunHostProgram(L"Z:\\bin\\sh -c \"cd '" + host_path + L"' && seq 1 " + std::to_wstring(kFiles) +
                                 L" | sed s/^/f/ | xargs touch\"",
                             [&] { return OwnAttributes(last) != 0; }));

  DeleteTreeResult result;
  const std::string text = LoggedWhile(dir_.filename().wstring(), [&] { result = DeleteTree(doomed().wstring()); });

  EXPECT_FALSE(result.Succeeded());
  EXPECT_NE(OwnAttributes(doomed().wstring()), 0u);
  EXPECT_NE(text.find("more than 65536 entries"), std::string::npos) << text;
  EXPECT_TRUE(RemoveTreeOnHost(doomed().wstring()));
}

// A folder the installer renamed away may hold more (a "Component" full of
// unpacked components), but users could change it and may keep adding to it:
// its removal too meets only so many entries, one more than that here. Made
// by the host in parts, each its own wait.
TEST_F(DeleteTreeTest, ARenamedAsideRemovalMeetsOnlySoManyEntriesToo) {
  constexpr std::size_t kFiles = kMaxRenamedAsideEntries + 1;
  constexpr std::size_t kPart = 65536;
  ASSERT_TRUE(fs::create_directories(doomed()));
  std::wstring host_path = QuotedHostPath(doomed().wstring());
  ASSERT_GT(host_path.size(), 2u);
  host_path = host_path.substr(1, host_path.size() - 2);
  for (std::size_t first = 1; first <= kFiles; first += kPart) {
    const std::size_t last = std::min(first + kPart - 1, kFiles);
    const std::wstring last_file = (doomed() / (L"f" + std::to_wstring(last))).wstring();
    ASSERT_TRUE(RunHostProgram(L"Z:\\bin\\sh -c \"cd '" + host_path + L"' && seq " + std::to_wstring(first) + L" " +
                                   std::to_wstring(last) + L" | sed s/^/f/ | xargs touch\"",
                               [&] { return OwnAttributes(last_file) != 0; }))
        << first;
  }

  DeleteTreeResult result;
  const std::string text =
      LoggedWhile(dir_.filename().wstring(), [&] { result = DeleteRenamedAsideTree(doomed().wstring()); });

  EXPECT_FALSE(result.Succeeded());
  EXPECT_NE(OwnAttributes(doomed().wstring()), 0u);
  EXPECT_NE(text.find("more than " + std::to_string(kMaxRenamedAsideEntries) + " entries"), std::string::npos)
      << text;
  EXPECT_TRUE(RemoveTreeOnHost(doomed().wstring()));
}

// A user renames a folder of the tree away before the walk comes to it and
// puts a junction to another folder in its place: nothing in that folder
// goes. Which of the two folders the walk empties first is the file
// system's order; the other is the one swapped.
// A removal asked of each entry before it goes leaves the entries refused,
// and the folders that hold them, and removes the rest.
TEST_F(DeleteTreeTest, ARenamedAsideRemovalLeavesWhatItMayNotRemove) {
  Write(doomed() / L"client" / L"client.exe", "MZ earlier");
  Write(doomed() / L"client" / L"planted.dll", "MZ planted");
  Write(doomed() / L"moved-in" / L"bin" / L"kept.dll", "MZ another program's");
  Write(doomed() / L"moved-in" / L"readme.txt", "text");
  int asked = 0;
  const std::function<bool(HANDLE)> removable = [&asked](HANDLE entry) {
    ++asked;
    wchar_t name[MAX_PATH] = {};
    if (::GetFinalPathNameByHandleW(entry, name, MAX_PATH, FILE_NAME_NORMALIZED) == 0) return false;
    return std::wstring_view(name).find(L"kept.dll") == std::wstring_view::npos;
  };
  const DeleteTreeResult result = DeleteRenamedAsideTree(doomed().wstring(), removable);
  EXPECT_FALSE(result.Succeeded());
  EXPECT_FALSE(fs::exists(doomed() / L"client"));
  EXPECT_FALSE(fs::exists(doomed() / L"moved-in" / L"readme.txt"));
  EXPECT_EQ(Read(doomed() / L"moved-in" / L"bin" / L"kept.dll"), "MZ another program's");
  EXPECT_GE(asked, 5);
  EXPECT_EQ(Read(precious_file()), "precious");
}

TEST_F(DeleteTreeTest, FolderSwappedForAJunctionWhileEmptiedLeadsNoDeleteIntoItsTarget) {
  constexpr int kVictimFiles = 4000;
  // Enough that emptying one outlasts planting a junction (a host program
  // under Wine).
  constexpr int kFilesEach = 1500;
  const fs::path victim = dir_ / L"victim";
  MakeFiles(victim, kVictimFiles);
  const fs::path folders[2] = {doomed() / L"one", doomed() / L"two"};
  for (const fs::path& folder : folders) MakeFiles(folder, kFilesEach);
  ASSERT_FALSE(HasFatalFailure());

  std::atomic<bool> walk_done{false};
  int swapped = -1;
  LinkMade made = LinkMade::kNone;
  std::thread racer([&] {
    const std::uint64_t before[2] = {LastWrite(folders[0]), LastWrite(folders[1])};
    while (!walk_done) {
      for (int i = 0; i < 2; ++i) {
        // The walk has removed the first file of folder i.
        if (LastWrite(folders[i]) == before[i]) continue;
        const fs::path& other = folders[1 - i];
        while (!walk_done) {
          if (::MoveFileExW(other.c_str(), (doomed() / L"aside").c_str(), 0)) {
            made = MakeJunction(other.wstring(), victim.wstring());
            swapped = 1 - i;
            return;
          }
        }
        return;
      }
      std::this_thread::yield();
    }
  });

  const DeleteTreeResult result = DeleteTree(doomed().wstring());
  walk_done = true;
  racer.join();

  ASSERT_NE(swapped, -1) << "the walk went on past both folders before one was swapped";
  ASSERT_NE(made, LinkMade::kNone) << "no junction made";
  EXPECT_EQ(FileCount(victim), kVictimFiles);
  EXPECT_FALSE(IsReparsePoint(victim.wstring()));
  EXPECT_FALSE(fs::exists(folders[1 - swapped])) << "the folder emptied first is left";
  if (made == LinkMade::kHost) {
    // Wine opens this link only as its target: it is left, and counted.
    EXPECT_FALSE(result.Succeeded());
    EXPECT_TRUE(IsReparsePoint(folders[swapped].wstring()));
    EXPECT_TRUE(RemoveTreeOnHost(dir_.wstring()));  // at once, rather than victim's files one by one
  }
}

}  // namespace
}  // namespace base
