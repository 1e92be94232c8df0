// A user may give a file of a tree the installer cleans a second name (a
// hard link), or give a file of theirs a name in that tree. The read-only
// attribute belongs to the file, not to one name: clearing it to delete the
// name in the tree would change the file under every other name too.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/delete_tree.h"
#include "base/tests/reparse_points.h"
#include "base/text_conversion.h"

namespace base {
namespace {
namespace second_name {  // apart from the unity build's other test sources

namespace fs = std::filesystem;
using testing::OwnAttributes;

void Write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

class DeleteTreeSecondNameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           (L"ql-delete-tree-second-name-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
            Utf8ToWide(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(outside());
  }
  void TearDown() override {
    for (const fs::path& name : {in_tree(), outside_name()}) {
      ::SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    (void)DeleteTree(dir_.wstring());
  }

  fs::path doomed() const { return dir_ / L"doomed"; }
  fs::path outside() const { return dir_ / L"outside"; }
  fs::path in_tree() const { return doomed() / L"sub" / L"held.txt"; }
  fs::path outside_name() const { return outside() / L"second-name.txt"; }

  fs::path dir_;
};

TEST_F(DeleteTreeSecondNameTest, AReadOnlyFileGivenASecondNameInTheTreeKeepsItsAttribute) {
  struct Case {
    const char* what;
    bool made_in_tree;  // the file first had its name in the tree; else outside
  };
  const Case cases[] = {
      {"a file of the tree given a name outside", true},
      {"a file from outside given a name in the tree", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path& first = c.made_in_tree ? in_tree() : outside_name();
    const fs::path& second = c.made_in_tree ? outside_name() : in_tree();
    Write(first, "one file, two names");
    Write(doomed() / L"sub" / L"plain.txt", "plain");
    fs::create_directories(second.parent_path());
    ASSERT_TRUE(::SetFileAttributesW(first.c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(::CreateHardLinkW(second.c_str(), first.c_str(), nullptr)) << ::GetLastError();

    const DeleteTreeResult result = DeleteTree(doomed().wstring());

    EXPECT_NE(OwnAttributes(outside_name().wstring()) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_EQ(result.failures, 3u);  // the name in the tree, its folder and the root
    EXPECT_TRUE(fs::exists(in_tree()));
    EXPECT_FALSE(fs::exists(doomed() / L"sub" / L"plain.txt"));

    for (const fs::path& name : {in_tree(), outside_name()}) {
      ::SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL);
      fs::remove(name);
    }
    ASSERT_TRUE(DeleteTree(doomed().wstring()).Succeeded());
  }
}

}  // namespace second_name
}  // namespace
}  // namespace base
