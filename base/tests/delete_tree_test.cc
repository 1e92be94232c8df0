#include "base/delete_tree.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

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
using testing::RemoveTreeOnHost;

void Write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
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

}  // namespace
}  // namespace base
