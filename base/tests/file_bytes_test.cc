#include "base/file_bytes.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

#include "base/scoped_handle.h"
#include "base/text_conversion.h"

namespace base {
namespace {

namespace fs = std::filesystem;

// Bytes a text-mode or a narrow-name open would change or stop at.
std::string AwkwardBytes() {
  std::string bytes("a\r\nb\nc\x1A" "d", 8);
  bytes += std::string("\0\xFF\xE5\xAE\x89", 5);
  return bytes;
}

std::string Big() {
  std::string bytes(3 * 1024 * 1024 + 17, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

std::string ReadWithStream(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FileBytesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           (L"ql-file-bytes-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
            Utf8ToWide(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  fs::path dir_;
};

TEST_F(FileBytesTest, WritesAndReadsEveryByteBack) {
  const struct {
    const wchar_t* name;
    std::string bytes;
  } cases[] = {
      {L"empty.bin", ""},
      {L"awkward.bin", AwkwardBytes()},
      {L"\x5B89\x88C5 \x00E9t\x00E9.log", "named in UTF-16"},
      {L"big.bin", Big()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.name));
    const fs::path path = dir_ / c.name;
    ASSERT_TRUE(WriteFileBytes(path, c.bytes));
    EXPECT_EQ(ReadWithStream(path), c.bytes);
    EXPECT_EQ(ReadFileBytes(path), c.bytes);
  }
}

// A bounded read gives the file up to its bound and nothing beyond, also when
// the file grows past the bound while it is read.
TEST_F(FileBytesTest, ABoundedReadGivesNothingForALargerFile) {
  const fs::path path = dir_ / L"bounded.bin";
  const std::string bytes = Big();
  ASSERT_TRUE(WriteFileBytes(path, bytes));
  EXPECT_EQ(ReadFileBytes(path, bytes.size()), bytes);
  EXPECT_EQ(ReadFileBytes(path, bytes.size() - 1), std::nullopt);
  EXPECT_EQ(ReadFileBytes(path, 0), std::nullopt);
  ASSERT_TRUE(WriteFileBytes(path, ""));
  EXPECT_EQ(ReadFileBytes(path, 0), "");
}

// Through a handle the file is read from its first byte wherever the handle
// stood, within its bound as by name.
TEST_F(FileBytesTest, AHandleIsReadFromItsFirstByteWithinItsBound) {
  const fs::path path = dir_ / L"held.bin";
  const std::string bytes = Big();
  ASSERT_TRUE(WriteFileBytes(path, bytes));
  const ScopedKernelHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                              FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(file);
  LARGE_INTEGER middle = {};
  middle.QuadPart = static_cast<LONGLONG>(bytes.size() / 2);
  ASSERT_TRUE(::SetFilePointerEx(file.Get(), middle, nullptr, FILE_BEGIN));
  EXPECT_EQ(ReadHandleBytes(file.Get(), bytes.size()), bytes);
  EXPECT_EQ(ReadHandleBytes(file.Get(), bytes.size() - 1), std::nullopt);

  const fs::path empty = dir_ / L"empty.bin";
  ASSERT_TRUE(WriteFileBytes(empty, ""));
  const ScopedKernelHandle empty_file(::CreateFileW(empty.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(empty_file);
  EXPECT_EQ(ReadHandleBytes(empty_file.Get(), 0), "");
}

TEST_F(FileBytesTest, WritingEmptiesALongerFileFirst) {
  const fs::path path = dir_ / L"shorter.txt";
  std::ofstream(path, std::ios::binary) << std::string(10000, 'x');
  ASSERT_TRUE(WriteFileBytes(path, "short"));
  EXPECT_EQ(ReadWithStream(path), "short");
}

// A second name of another file left at the name (a hard link) is not
// written through: the other file keeps its bytes.
TEST_F(FileBytesTest, ASecondNameOfAnotherFileIsNotWrittenThrough) {
  const fs::path victim = dir_ / L"victim.dat";
  std::ofstream(victim, std::ios::binary) << "admin-only bytes";
  const fs::path path = dir_ / L"diagnosis.log";
  ASSERT_TRUE(::CreateHardLinkW(path.c_str(), victim.c_str(), nullptr)) << ::GetLastError();
  ASSERT_TRUE(WriteFileBytes(path, "the log"));
  EXPECT_EQ(ReadWithStream(path), "the log");
  EXPECT_EQ(ReadWithStream(victim), "admin-only bytes");
}

// As with the C runtime's open, another process may hold the file open for
// reading and writing meanwhile.
TEST_F(FileBytesTest, SharesTheFileWithAnOpenWriter) {
  const fs::path path = dir_ / L"shared.log";
  const ScopedKernelHandle writer(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                                FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(writer);
  DWORD written = 0;
  ASSERT_TRUE(::WriteFile(writer.Get(), "first", 5, &written, nullptr));
  EXPECT_EQ(ReadFileBytes(path), "first");
  ASSERT_TRUE(WriteFileBytes(path, "second"));
  EXPECT_EQ(ReadFileBytes(path), "second");
}

TEST_F(FileBytesTest, WhatCannotBeOpenedGivesNothing) {
  EXPECT_EQ(ReadFileBytes(dir_ / L"missing.bin"), std::nullopt);
  EXPECT_EQ(ReadFileBytes(dir_), std::nullopt);
  EXPECT_FALSE(WriteFileBytes(dir_ / L"no-such-folder" / L"file.bin", "bytes"));
  EXPECT_FALSE(fs::exists(dir_ / L"no-such-folder"));
  EXPECT_FALSE(WriteFileBytes(dir_, "bytes"));

  // A file another process holds without sharing.
  const fs::path locked = dir_ / L"locked.bin";
  std::ofstream(locked, std::ios::binary) << "kept";
  const ScopedKernelHandle holder(
      ::CreateFileW(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(holder);
  EXPECT_EQ(ReadFileBytes(locked), std::nullopt);
  EXPECT_FALSE(WriteFileBytes(locked, "lost"));
}

}  // namespace
}  // namespace base
