// WaitForFile against writers caught in the middle: the file exists, but its
// writer has not finished with it when the wait begins.
#include "src/zephris_install/src/tool/tests/log_capture.h"

#include <windows.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/scoped_handle.h"
#include "base/tests/settings_test_util.h"

namespace {

namespace fs = std::filesystem;

const std::string kFirstPart = "\"C:\\client.exe\" --from \"1002\"";
const std::string kLastPart = " --pseudo-protocol \"x\"";

enum class Writer {
  kDoneBefore,        // written and closed before the wait
  kStillWriting,      // created, half written, the rest written and closed during the wait
  kMovedIntoPlace,    // written aside and moved in, the mover's handle closed during the wait
  kNeverDone,         // created, half written, still open when the wait ends
  kNone,              // never created
};

base::ScopedKernelHandle CreateForWriting(const fs::path& path) {
  return base::ScopedKernelHandle(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                              FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool Write(const base::ScopedKernelHandle& file, const std::string& bytes) {
  DWORD written = 0;
  return WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

// Moves the open file to `target` through its own handle, as a move of a
// whole file does: the handle stays open after the file has its new name.
bool MoveByHandle(const base::ScopedKernelHandle& file, const fs::path& target) {
  const std::wstring name = target.wstring();
  std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  memcpy(info->FileName, name.c_str(), name.size() * sizeof(wchar_t));
  return SetFileInformationByHandle(file.Get(), FileRenameInfo, info, static_cast<DWORD>(buffer.size()));
}

TEST(WaitForFileTest, ReturnsTheFileOnlyOnceItsWriterIsDone) {
  struct Case {
    const char* what;
    Writer writer;
    DWORD wait_ms;
    std::string expected;
  };
  const Case cases[] = {
      {"done before", Writer::kDoneBefore, 20000, kFirstPart + kLastPart},
      {"still being written", Writer::kStillWriting, 20000, kFirstPart + kLastPart},
      {"moved into place, still held", Writer::kMovedIntoPlace, 20000, kFirstPart + kLastPart},
      {"never done within the wait", Writer::kNeverDone, 300, ""},
      {"never created", Writer::kNone, 300, ""},
  };
  settings_test::ScopedTempDir temp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path path = temp.path() / L"record.txt";
    std::error_code ignored;
    fs::remove(path, ignored);
    base::ScopedKernelHandle held;
    std::thread finisher;
    switch (c.writer) {
      case Writer::kDoneBefore: {
        base::ScopedKernelHandle file = CreateForWriting(path);
        ASSERT_TRUE(file);
        ASSERT_TRUE(Write(file, kFirstPart + kLastPart));
        break;
      }
      case Writer::kStillWriting:
      case Writer::kNeverDone:
        held = CreateForWriting(path);
        ASSERT_TRUE(held);
        ASSERT_TRUE(Write(held, kFirstPart));
        break;
      case Writer::kMovedIntoPlace: {
        const fs::path part = temp.path() / L"record.txt.part";
        {
          base::ScopedKernelHandle file = CreateForWriting(part);
          ASSERT_TRUE(file);
          ASSERT_TRUE(Write(file, kFirstPart + kLastPart));
        }
        held.Reset(CreateFileW(part.c_str(), DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(held);
        ASSERT_TRUE(MoveByHandle(held, path)) << GetLastError();
        ASSERT_TRUE(fs::exists(path));
        break;
      }
      case Writer::kNone:
        break;
    }
    // The writer finishes while the wait is on (how soon does not matter:
    // the file is not whole when the wait begins).
    if (c.writer == Writer::kStillWriting || c.writer == Writer::kMovedIntoPlace) {
      finisher = std::thread([&held, writer = c.writer] {
        Sleep(300);
        if (writer == Writer::kStillWriting) Write(held, kLastPart);
        held.Close();
      });
    }
    const std::string got = install_testing::WaitForFile(path.wstring(), c.wait_ms);
    if (finisher.joinable()) finisher.join();
    held.Close();
    EXPECT_EQ(got, c.expected);
  }
}

}  // namespace
