#include "base/file_entry.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "base/file_bytes.h"
#include "base/text_conversion.h"

namespace base {
namespace {

namespace fs = std::filesystem;

class FileEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = (fs::temp_directory_path() /
            (L"ql-file-entry-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
             Utf8ToWide(::testing::UnitTest::GetInstance()->current_test_info()->name())))
               .wstring();
    fs::create_directories(dir_);
    file_ = dir_ + L"\\file.bin";
    ASSERT_TRUE(WriteFileBytes(file_, "12345"));
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  std::wstring dir_;
  std::wstring file_;
};

TEST_F(FileEntryTest, TellsFilesFromFoldersAndNothing) {
  const struct {
    std::wstring path;
    bool exists;
    bool file;
  } cases[] = {
      {file_, true, true},
      {dir_, true, false},
      {dir_ + L"\\", true, false},
      {dir_ + L"\\missing", false, false},
      {dir_ + L"\\missing\\deeper", false, false},
      {L"", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.path));
    EXPECT_EQ(EntryExists(c.path), c.exists);
    EXPECT_EQ(IsFileAt(c.path), c.file);
  }
}

TEST_F(FileEntryTest, RemovesFilesAndEmptyFoldersOnly) {
  const std::wstring empty = dir_ + L"\\empty";
  const std::wstring full = dir_ + L"\\full";
  ASSERT_TRUE(::CreateDirectoryW(empty.c_str(), nullptr));
  ASSERT_TRUE(::CreateDirectoryW(full.c_str(), nullptr));
  ASSERT_TRUE(WriteFileBytes(full + L"\\x", "x"));
  EXPECT_TRUE(RemoveEntry(file_));
  EXPECT_FALSE(EntryExists(file_));
  EXPECT_FALSE(RemoveEntry(file_));
  EXPECT_TRUE(RemoveEntry(empty));
  EXPECT_FALSE(EntryExists(empty));
  EXPECT_FALSE(RemoveEntry(full));
  EXPECT_TRUE(IsFileAt(full + L"\\x"));
  EXPECT_FALSE(RemoveEntry(L""));
}

TEST_F(FileEntryTest, CreatesEveryMissingFolder) {
  const struct {
    std::wstring path;
    std::wstring made;
  } cases[] = {
      {dir_ + L"\\a", dir_ + L"\\a"},
      {dir_ + L"\\b\\c\\d", dir_ + L"\\b\\c\\d"},
      {dir_ + L"\\e\\f\\", dir_ + L"\\e\\f"},
      {dir_ + L"/g//h", dir_ + L"\\g\\h"},
      {dir_ + L"\\i\\.\\j\\..\\k", dir_ + L"\\i\\k"},
      {dir_ + L"\\b\\c\\d", dir_ + L"\\b\\c\\d"},  // there already
      {dir_, dir_},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.path));
    EXPECT_TRUE(CreateFolderChain(c.path));
    EXPECT_TRUE(fs::is_directory(c.made));
  }
}

TEST_F(FileEntryTest, CreatesFoldersBeyondMaxPathWithThePrefix) {
  std::wstring deep = L"\\\\?\\" + dir_;
  for (int i = 0; i < 30; ++i) deep += L"\\folder-" + std::to_wstring(i);
  ASSERT_GT(deep.size(), static_cast<size_t>(MAX_PATH));
  EXPECT_TRUE(CreateFolderChain(deep));
  const DWORD attributes = ::GetFileAttributesW(deep.c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_TRUE(EntryExists(deep));
  EXPECT_FALSE(IsFileAt(deep));
}

TEST_F(FileEntryTest, RefusesAFileOnTheWay) {
  EXPECT_FALSE(CreateFolderChain(file_));
  EXPECT_FALSE(CreateFolderChain(file_ + L"\\below"));
  EXPECT_FALSE(CreateFolderChain(file_ + L"\\below\\deeper"));
  EXPECT_FALSE(EntryExists(file_ + L"\\below"));
  EXPECT_FALSE(CreateFolderChain(L""));
}

TEST_F(FileEntryTest, SizesFilesNotFolders) {
  EXPECT_EQ(FileSizeAt(file_), 5u);
  ASSERT_TRUE(WriteFileBytes(file_, ""));
  EXPECT_EQ(FileSizeAt(file_), 0u);
  EXPECT_EQ(FileSizeAt(dir_), std::nullopt);
  EXPECT_EQ(FileSizeAt(dir_ + L"\\missing"), std::nullopt);
  EXPECT_EQ(FileSizeAt(L""), std::nullopt);
}

}  // namespace
}  // namespace base
