// A fixture whose every case gets a folder of its own in the temporary
// folder: named after the case and the process, so cases of parallel runs
// never meet, and removed afterwards even where a case left links in it
// that the tree delete leaves standing.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/delete_tree.h"
#include "base/tests/reparse_points.h"
#include "base/text_conversion.h"

namespace base::testing {

class CaseFolderTest : public ::testing::Test {
 protected:
  explicit CaseFolderTest(const wchar_t* prefix) : prefix_(prefix) {}

  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           (prefix_ + std::to_wstring(::GetCurrentProcessId()) + L"-" +
            Utf8ToWide(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    if (!DeleteTree(dir_.wstring()).Succeeded()) RemoveTreeOnHost(dir_.wstring());
  }

  std::filesystem::path dir_;

 private:
  std::wstring prefix_;
};

// The names a folder holds, sorted.
inline std::vector<std::wstring> FolderListing(const std::filesystem::path& folder) {
  std::vector<std::wstring> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().wstring());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace base::testing
