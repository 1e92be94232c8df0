#include "base/held_library.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/tests/case_folder_test.h"
#include "base/tests/reparse_points.h"
#include "base/text_conversion.h"
#include "testing/process/child_process.h"

namespace base {
namespace {

namespace fs = std::filesystem;
using testing::IsReparsePoint;
using testing::LinkMade;
using testing::MakeJunction;
using testing::RemoveTreeOnHost;

bool AnyFile(HANDLE) { return true; }

class HeldLibraryTest : public testing::CaseFolderTest {
 protected:
  HeldLibraryTest() : CaseFolderTest(L"ql-held-library-") {}

  void TearDown() override {
    // The host removes the links Wine cannot remove; rm does not follow them.
    if (!RemoveTreeOnHost(dir_.wstring())) CaseFolderTest::TearDown();
  }

  // A copy of `source` at `folder`\`name`, the folders made.
  static fs::path Place(const char* source, const fs::path& folder, const wchar_t* name) {
    fs::create_directories(folder);
    const fs::path placed = folder / name;
    fs::copy_file(testing_process::DosPath(source), placed, fs::copy_options::overwrite_existing);
    return placed;
  }
};

// A junction at the library's folder, or at any folder above it, is refused:
// nothing is loaded, by the junction's name or by the name of what it leads
// to, and the library's start never runs (it would write "<name>.ran").
TEST_F(HeldLibraryTest, AJunctionOnTheWayIsRefused) {
  const struct {
    const char* what;
    const wchar_t* link;    // made below the case folder, to the folder "real"
    const wchar_t* target;  // below the case folder
    const wchar_t* loaded;  // the path asked for, below the case folder
  } cases[] = {
      {"at the library's folder", L"upper\\via", L"real\\lib", L"upper\\via\\planted.dll"},
      {"one folder above", L"via", L"real", L"via\\lib\\planted.dll"},
      {"two folders above", L"via", L"real", L"via\\lib\\deeper\\planted.dll"},
  };
  const fs::path real = dir_ / L"real";
  Place(QL_PLANTED_LIBRARY, real / L"lib", L"planted.dll");
  Place(QL_PLANTED_LIBRARY, real / L"lib" / L"deeper", L"planted.dll");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path link = dir_ / c.link;
    fs::create_directories(link.parent_path());
    ASSERT_NE(MakeJunction(link.wstring(), (dir_ / c.target).wstring()), LinkMade::kNone) << "the link was not made";
    ASSERT_TRUE(IsReparsePoint(link.wstring()));
    const fs::path asked = dir_ / c.loaded;
    ASSERT_TRUE(fs::exists(asked)) << "the library is not reachable through the link";

    const HeldLibraryLoad load = LoadHeldLibrary(asked.wstring(), AnyFile);
    EXPECT_EQ(load.module, nullptr);
    EXPECT_EQ(load.refusal, Refusal::kLink) << LibraryRefusalName(load.refusal);
    if (load.module != nullptr) ::FreeLibrary(load.module);
    EXPECT_EQ(::GetModuleHandleW(asked.c_str()), nullptr);
    for (const fs::path& placed : {real / L"lib" / L"planted.dll", real / L"lib" / L"deeper" / L"planted.dll"}) {
      EXPECT_EQ(::GetModuleHandleW(placed.c_str()), nullptr);
      EXPECT_FALSE(fs::exists(placed.wstring() + L".ran")) << "the library ran";
    }
    ASSERT_TRUE(RemoveTreeOnHost(link.wstring()));
  }
}

// While the library loads, nobody can rename its folder or the one above it
// away to put another in its place: the library itself tries, from its start,
// and is refused for the sharing its held folders deny. Once it is loaded,
// they are let go.
TEST_F(HeldLibraryTest, TheFoldersAboveCannotBeRenamedWhileItLoads) {
  const fs::path placed = Place(QL_RENAME_ON_LOAD_LIBRARY, dir_ / L"outer" / L"inner", L"renamer.dll");
  const HeldLibraryLoad load = LoadHeldLibrary(placed.wstring(), AnyFile);
  ASSERT_NE(load.module, nullptr) << LibraryRefusalName(load.refusal) << " " << load.error;
  EXPECT_EQ(load.refusal, Refusal::kNone);
  const auto* errors = reinterpret_cast<const DWORD*>(::GetProcAddress(load.module, "QlRenameOnLoadErrors"));
  ASSERT_NE(errors, nullptr);
  EXPECT_EQ(errors[0], static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << "the library's folder";
  EXPECT_EQ(errors[1], static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << "the folder above it";
  ::FreeLibrary(load.module);
  ASSERT_TRUE(::MoveFileW((dir_ / L"outer").c_str(), (dir_ / L"moved").c_str())) << ::GetLastError();
}

// The check sees the file held: while it judges it, nobody can write the
// file, rename it or a folder above it. A file it turns down is not loaded.
TEST_F(HeldLibraryTest, TheCheckJudgesAHeldFileAndItsAnswerCounts) {
  const fs::path placed = Place(QL_PLANTED_LIBRARY, dir_ / L"lib", L"planted.dll");
  for (const bool accepted : {false, true}) {
    SCOPED_TRACE(accepted ? "accepted" : "turned down");
    bool checked = false;
    const HeldLibraryLoad load = LoadHeldLibrary(placed.wstring(), [&](HANDLE file) {
      checked = true;
      EXPECT_NE(IdentityOfFile(file), FileIdentity{});
      const ScopedKernelHandle writer(::CreateFileW(placed.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                    nullptr, OPEN_EXISTING, 0, nullptr));
      EXPECT_FALSE(writer.IsValid()) << "the file could be opened for writing";
      EXPECT_FALSE(::MoveFileW(placed.c_str(), (dir_ / L"lib" / L"other.dll").c_str())) << "the file was renamed";
      EXPECT_FALSE(::MoveFileW((dir_ / L"lib").c_str(), (dir_ / L"moved").c_str())) << "its folder was renamed";
      return accepted;
    });
    EXPECT_TRUE(checked);
    EXPECT_EQ(load.refusal, accepted ? Refusal::kNone : Refusal::kRefused);
    EXPECT_EQ(load.module != nullptr, accepted);
    EXPECT_EQ(fs::exists(placed.wstring() + L".ran"), accepted);
    if (load.module != nullptr) ::FreeLibrary(load.module);
  }
}

// Only a full path on a drive is held from its root: any other is refused
// before anything is opened, as is a file that is not there.
TEST_F(HeldLibraryTest, PathsThatCannotBeHeldAreRefused) {
  const fs::path placed = Place(QL_PLANTED_LIBRARY, dir_ / L"lib", L"planted.dll");
  const struct {
    std::wstring path;
    Refusal refusal;
  } cases[] = {
      {L"planted.dll", Refusal::kFailed},
      {L"lib\\planted.dll", Refusal::kFailed},
      {L"\\\\?\\" + placed.wstring(), Refusal::kFailed},
      {(dir_ / L"lib" / L".." / L"lib" / L"planted.dll").wstring(), Refusal::kFailed},
      {placed.wstring() + L":stream", Refusal::kFailed},
      {(dir_ / L"lib" / L"absent.dll").wstring(), Refusal::kMissing},
      {(dir_ / L"absent" / L"planted.dll").wstring(), Refusal::kMissing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.path));
    const HeldLibraryLoad load = LoadHeldLibrary(c.path, AnyFile);
    EXPECT_EQ(load.module, nullptr);
    EXPECT_EQ(load.refusal, c.refusal) << LibraryRefusalName(load.refusal);
    if (load.module != nullptr) ::FreeLibrary(load.module);
  }
  EXPECT_FALSE(fs::exists(placed.wstring() + L".ran"));
}

// Only the very file noted passes IsTheFile: another one put under its name,
// with the same bytes, does not.
TEST_F(HeldLibraryTest, OnlyTheNotedFileIsTheFile) {
  const fs::path placed = Place(QL_PLANTED_LIBRARY, dir_ / L"lib", L"planted.dll");
  FileIdentity noted;
  {
    const ScopedKernelHandle file(
        ::CreateFileW(placed.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file.IsValid());
    noted = IdentityOfFile(file.Get());
  }
  ASSERT_TRUE(noted.IsKnown());
  // Made before the noted one goes, so that it cannot be given its number.
  const fs::path other = Place(QL_PLANTED_LIBRARY, dir_ / L"lib", L"other.dll");
  ASSERT_TRUE(::MoveFileExW(other.c_str(), placed.c_str(), MOVEFILE_REPLACE_EXISTING)) << ::GetLastError();
  for (const FileIdentity& expected : {noted, FileIdentity{}}) {
    const HeldLibraryLoad load = LoadHeldLibrary(placed.wstring(), IsTheFile(expected));
    EXPECT_EQ(load.refusal, Refusal::kRefused) << LibraryRefusalName(load.refusal);
    EXPECT_EQ(load.module, nullptr);
    if (load.module != nullptr) ::FreeLibrary(load.module);
  }
  EXPECT_FALSE(fs::exists(placed.wstring() + L".ran"));
}

}  // namespace
}  // namespace base
