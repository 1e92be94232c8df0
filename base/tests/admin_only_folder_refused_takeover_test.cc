// A takeover refused deep in a user's folder: the folders it had already
// taken over beside the one that refused it go back to their maker too. The
// user's folder is not the installer's once refused, and a folder in it left
// with administrators' list would look trusted to a later look that started
// there.
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/admin_only_folder.h"
#include "base/folder.h"
#include "base/scoped_handle.h"
#include "base/tests/access_lists.h"

namespace base {
namespace {

namespace fs = std::filesystem;

class RefusedTakeOverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / (L"ql-refused-" + std::to_wstring(::GetCurrentProcessId()));
    fs::create_directories(root_);
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(testing::kOpenSddl, SDDL_REVISION_1,
                                                                       open_.Receive(), nullptr));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // A folder of the user's, open to everyone. Wine takes a list given at
  // creation as none of its own, so it is set again.
  void MakeOpenFolder(const fs::path& path) const {
    ASSERT_TRUE(::CreateDirectoryW(path.c_str(), nullptr)) << path.string();
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(::GetSecurityDescriptorDacl(open_.Get(), &present, &dacl, &defaulted));
    ASSERT_EQ(::SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
                                      DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                      nullptr, dacl, nullptr),
              static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_FALSE(testing::OtherWriters(path.wstring()).empty()) << path.string();
  }

  fs::path root_;
  ScopedLocalMemory open_;
};

TEST_F(RefusedTakeOverTest, FoldersBesideTheRefusalAreGivenBack) {
  const fs::path product = root_ / L"Quillorane";
  MakeOpenFolder(product);
  // Enough empty folders that some are looked at before the one that
  // refuses the takeover, whatever order the listing gives.
  std::vector<fs::path> empty;
  for (int i = 0; i < 20; ++i) {
    empty.push_back(product / (L"e" + std::to_wstring(i)));
    MakeOpenFolder(empty.back());
  }
  MakeOpenFolder(product / L"f");
  {
    const ScopedKernelHandle library(::CreateFileW((product / L"f" / L"planted.dll").c_str(), GENERIC_WRITE, 0,
                                                   nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(library.IsValid());
  }

  EXPECT_FALSE(TakeOverFolder(product.wstring(), kProgramFilesOwnedFolderSddl).IsValid());

  EXPECT_FALSE(testing::OtherWriters(product.wstring()).empty());
  EXPECT_FALSE(testing::OtherWriters((product / L"f").wstring()).empty());
  for (const fs::path& folder : empty) {
    EXPECT_FALSE(testing::OtherWriters(folder.wstring()).empty()) << folder.string() << " kept the takeover's list";
  }
}

// Every folder taken over stays open until the look ends: a user's folder of
// more folders than any install makes is refused rather than held, and given
// back whole.
TEST_F(RefusedTakeOverTest, ATreeOfMoreFoldersThanAnInstallMakesIsRefused) {
  const fs::path product = root_ / L"Quillorane";
  MakeOpenFolder(product);
  std::vector<fs::path> folders;
  for (int i = 0; i < 260; ++i) {
    folders.push_back(product / (L"w" + std::to_wstring(i)));
    ASSERT_TRUE(::CreateDirectoryW(folders.back().c_str(), nullptr));
  }

  EXPECT_FALSE(TakeOverFolder(product.wstring(), kProgramFilesOwnedFolderSddl).IsValid());

  EXPECT_FALSE(testing::OtherWriters(product.wstring()).empty()) << "kept as its maker left it";
}

}  // namespace
}  // namespace base
