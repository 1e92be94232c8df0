// Names a folder may hold that a path cannot reach: the file system keeps a
// trailing dot or space, which every path without the "\\?\" prefix trims.
// A user who made the product's folder first can make such a folder in it
// with that prefix; a takeover that reaches each folder by a trimmed path
// looks into another folder, or makes one, and never into the user's.
#include <windows.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "base/admin_only_folder.h"
#include "base/folder.h"
#include "base/scoped_handle.h"
#include "base/tests/access_lists.h"

namespace base {
namespace {

namespace fs = std::filesystem;

std::wstring Verbatim(const std::wstring& path) { return L"\\\\?\\" + path; }

class TrimmedNameTest : public ::testing::TestWithParam<const wchar_t*> {
 protected:
  void SetUp() override {
    root_ = (fs::temp_directory_path() / (L"ql-trimmed-" + std::to_wstring(::GetCurrentProcessId()))).wstring();
    fs::create_directories(root_);
  }
  void TearDown() override {
    // The trimmed names go only by their verbatim paths.
    const std::wstring planted = Verbatim(product() + L"\\" + GetParam());
    ::DeleteFileW((planted + L"\\planted.dll").c_str());
    ::RemoveDirectoryW(planted.c_str());
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  std::wstring product() const { return root_ + L"\\Quillorane"; }

  std::wstring root_;
};

TEST_P(TrimmedNameTest, AFolderOfATrimmedNameIsNotLeftAsItsMakerMadeIt) {
  ScopedLocalMemory open;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(testing::kOpenSddl, SDDL_REVISION_1,
                                                                     open.Receive(), nullptr));
  SECURITY_ATTRIBUTES everyone{sizeof(everyone), open.Get(), FALSE};
  ASSERT_TRUE(::CreateDirectoryW(product().c_str(), &everyone));
  // Wine takes a list given at creation as no list of its own: set again.
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(::GetSecurityDescriptorDacl(open.Get(), &present, &dacl, &defaulted));
  ASSERT_EQ(::SetNamedSecurityInfoW(product().data(), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                    nullptr, dacl, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_FALSE(testing::OtherWriters(product()).empty()) << "the folder must look like anybody's";
  const std::wstring planted = Verbatim(product() + L"\\" + GetParam());
  ASSERT_TRUE(::CreateDirectoryW(planted.c_str(), &everyone)) << ::GetLastError();
  {
    const ScopedKernelHandle library(::CreateFileW((planted + L"\\planted.dll").c_str(), GENERIC_WRITE, 0, nullptr,
                                                   CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(library.IsValid()) << ::GetLastError();
  }

  const ScopedKernelHandle taken = TakeOverFolder(product(), kProgramFilesOwnedFolderSddl);

  // Taken over, the folder would hold a library its maker left, in a folder
  // that still has its maker's list: only a refusal is sound.
  EXPECT_FALSE(taken.IsValid());
  EXPECT_NE(::GetFileAttributesW((planted + L"\\planted.dll").c_str()), INVALID_FILE_ATTRIBUTES)
      << "nothing of the user's is removed";
}

INSTANTIATE_TEST_SUITE_P(Names, TrimmedNameTest, ::testing::Values(L"Application.", L"Application ", L"x..", L"y. ."));

}  // namespace
}  // namespace base
