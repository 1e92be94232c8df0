// The version resource of a program image, read by its name and through a
// file held open: this test program carries one of its own (foundation.cmake).
#include "base/file_version.h"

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

constexpr FileVersion kOwnVersion = {3, 1, 4, 15};
constexpr wchar_t kOwnProductName[] = L"QuilloraneBox";

fs::path OwnProgram() {
  wchar_t self[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  return fs::path(std::wstring(self, length));
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ScopedKernelHandle OpenForReading(const fs::path& path, DWORD share = FILE_SHARE_READ) {
  return ScopedKernelHandle(
      ::CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

class FileVersionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           (L"ql-file-version-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
            Utf8ToWide(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  fs::path Write(const wchar_t* name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  fs::path dir_;
};

TEST_F(FileVersionTest, AProgramsOwnResourceReadsAlikeByNameAndThroughItsFile) {
  const std::optional<VersionResource> by_name = VersionResource::OfFile(OwnProgram().wstring());
  const ScopedKernelHandle file = OpenForReading(OwnProgram());
  ASSERT_TRUE(file);
  LARGE_INTEGER at{};
  at.QuadPart = 2;
  ASSERT_TRUE(::SetFilePointerEx(file.Get(), at, nullptr, FILE_BEGIN));
  const std::optional<VersionResource> held = VersionResource::OfOpenFile(file.Get());
  for (const std::optional<VersionResource>* resource : {&by_name, &held}) {
    ASSERT_TRUE(resource->has_value());
    EXPECT_EQ((*resource)->file_version(), kOwnVersion);
    EXPECT_EQ((*resource)->StringValue(L"ProductName"), std::wstring(kOwnProductName));
    EXPECT_EQ((*resource)->StringValue(L"FileVersion"), std::wstring(L"3.1.4.15"));
    EXPECT_EQ((*resource)->StringValue(L"CompanyName"), std::nullopt) << "a string the resource does not hold";
  }
  LARGE_INTEGER now{};
  ASSERT_TRUE(::SetFilePointerEx(file.Get(), LARGE_INTEGER{}, &now, FILE_CURRENT));
  EXPECT_EQ(now.QuadPart, 2) << "the file's position moved";
  EXPECT_EQ(FileVersionOf(OwnProgram().wstring()), kOwnVersion);
}

// Through the handle, the file held is read, whatever now stands under the
// name it was opened by.
TEST_F(FileVersionTest, TheHeldFileIsReadNotWhatItsNameNowHolds) {
  const fs::path program = dir_ / L"program.exe";
  fs::copy_file(OwnProgram(), program);
  const ScopedKernelHandle file = OpenForReading(program, FILE_SHARE_READ | FILE_SHARE_DELETE);
  ASSERT_TRUE(file);
  fs::rename(program, dir_ / L"moved.exe");
  Write(L"program.exe", "MZ no program");
  const std::optional<VersionResource> held = VersionResource::OfOpenFile(file.Get());
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(held->file_version(), kOwnVersion);
  EXPECT_EQ(VersionResource::OfFile(program.wstring()).has_value(), false);
}

// What is no program image with a version resource gives none, and is read
// no further than it reaches: this program's headers alone, this program cut
// inside its version resource, and files of no image at all.
TEST_F(FileVersionTest, WhatHoldsNoWholeResourceGivesNone) {
  const std::string own = ReadAll(OwnProgram());
  const std::u16string key = u"VS_VERSION_INFO";
  const size_t resource = own.find(std::string(reinterpret_cast<const char*>(key.data()), key.size() * 2));
  ASSERT_NE(resource, std::string::npos);
  struct Case {
    const wchar_t* name;
    std::string bytes;
    bool image;  // read by name as well
  };
  const Case cases[] = {
      {L"empty.exe", std::string(), false},
      {L"mz.exe", "MZ", false},
      {L"text.exe", std::string(4096, 'x'), false},
      {L"headers.exe", own.substr(0, 1024), true},
      {L"cut-in-the-resource.exe", own.substr(0, resource + 16), true},
  };
  for (const Case& c : cases) {
    const fs::path path = Write(c.name, c.bytes);
    const ScopedKernelHandle file = OpenForReading(path);
    ASSERT_TRUE(file) << WideToUtf8(c.name);
    EXPECT_FALSE(VersionResource::OfOpenFile(file.Get()).has_value()) << WideToUtf8(c.name);
    if (!c.image) {
      EXPECT_EQ(FileVersionOf(path.wstring()), std::nullopt) << WideToUtf8(c.name);
    }
  }
}

}  // namespace
}  // namespace base
