#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "base/admin_only_folder.h"
#include "base/folder.h"
#include "base/new_folder.h"
#include "base/tests/case_folder_test.h"
#include "base/tests/no_access_lists_drive.h"
#include "base/text_conversion.h"
#include "base/volume_access_lists.h"

namespace base {
namespace {

namespace fs = std::filesystem;
using testing::kNoAccessListsDrive;

// Each case has a folder of its own on the rig's drive that keeps no access
// lists, beside the one in the temporary folder (a volume that keeps them).
class NoAccessListsFolderTest : public testing::CaseFolderTest {
 protected:
  NoAccessListsFolderTest() : CaseFolderTest(L"ql-no-acl-") {}

  void SetUp() override {
    CaseFolderTest::SetUp();
    bare_ = fs::path(kNoAccessListsDrive) / dir_.filename();
    std::error_code ignored;
    fs::remove_all(bare_, ignored);
    ASSERT_TRUE(fs::create_directories(bare_)) << "drive " << WideToUtf8(kNoAccessListsDrive) << " is not the rig's";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(bare_, ignored);
    CaseFolderTest::TearDown();
  }

  fs::path bare_;
};

bool KeepsAccessListsAt(const fs::path& path) {
  const ScopedKernelHandle handle(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return KeepsAccessLists(handle.Get());
}

TEST_F(NoAccessListsFolderTest, TheVolumeIsAskedThroughTheHandle) {
  EXPECT_TRUE(KeepsAccessListsAt(dir_));
  EXPECT_FALSE(KeepsAccessListsAt(kNoAccessListsDrive));
  EXPECT_FALSE(KeepsAccessListsAt(bare_));
  EXPECT_FALSE(KeepsAccessLists(nullptr));
}

// Whether the folder was made, or taken as it was found; and what became of
// the one found there.
struct Hold {
  bool held;
  DWORD error;
};

Hold Held(const Folder& folder) {
  const DWORD error = ::GetLastError();
  EXPECT_TRUE(folder.IsValid() || folder.refusal() != Refusal::kNone);
  return {folder.IsValid(), folder.IsValid() ? 0 : (folder.refusal() == Refusal::kNoAccessLists
                                                        ? kNoAccessListsError
                                                        : error)};
}

Hold Held(const ScopedKernelHandle& folder) { return {folder.IsValid(), folder.IsValid() ? 0 : ::GetLastError()}; }

Hold HeldWith(const fs::path& path, FolderCreation how) {
  return Held(HoldFolder(VolumeRootOf(path.wstring()), path.wstring(), how));
}

struct MakeCase {
  const char* what;
  std::function<Hold(const fs::path&)> make;
  bool needs_lists;  // else the folder is held as well where no list is kept
};

const MakeCase kMakeCases[] = {
    {"admin-only folder", [](const fs::path& p) { return Held(MakeAdminOnlyFolder(p.wstring())); }, true},
    {"admin-only work folder", [](const fs::path& p) { return Held(MakeAdminOnlyWorkFolder(p.wstring())); }, true},
    {"folder with its own list",
     [](const fs::path& p) { return Held(MakeFolderWithOwnList(p.wstring(), kProgramFilesOwnedFolderSddl)); }, true},
    {"taken over", [](const fs::path& p) { return Held(TakeOverFolder(p.wstring(), kProgramFilesOwnedFolderSddl)); },
     true},
    {"new admin-only in a held parent",
     [](const fs::path& p) {
       const ScopedKernelHandle parent = OpenFolderAt(p.parent_path().wstring());
       return Held(MakeNewAdminOnlyFolderIn(parent.Get(), p.wstring()));
     },
     true},
    {"made held with a list",
     [](const fs::path& p) {
       return Held(CreateFolderHeld(p.parent_path().wstring(), p.filename().wstring(), kAdminOnlyFolderSddl));
     },
     true},
    {"held, admin-only last element",
     [](const fs::path& p) {
       FolderCreation how;
       how.leaf = FolderLeaf::kAdminOnly;
       return HeldWith(p, how);
     },
     true},
    {"held, work last element",
     [](const fs::path& p) {
       FolderCreation how;
       how.leaf = FolderLeaf::kWork;
       return HeldWith(p, how);
     },
     true},
    {"held, last element taken over",
     [](const fs::path& p) {
       FolderCreation how;
       how.leaf = FolderLeaf::kOwnList;
       return HeldWith(p, how);
     },
     true},
    {"held, new admin-only last element",
     [](const fs::path& p) {
       FolderCreation how;
       how.leaf = FolderLeaf::kNewAdminOnly;
       return HeldWith(p, how);
     },
     true},
    {"held, each element made with Program Files' list",
     [](const fs::path& p) {
       FolderCreation how;
       how.created_sddl = kProgramFilesFolderSddl;
       return HeldWith(p, how);
     },
     true},
    // Held against links alone, relying on no list: as on any volume.
    {"held, made as the parent hands down", [](const fs::path& p) { return HeldWith(p, {}); }, false},
};

// Nothing is made with a list, nor taken over, where the list would not be
// kept: each way is refused with its reason, and nothing is made.
TEST_F(NoAccessListsFolderTest, NoFolderIsMadeWithAListOnAVolumeThatKeepsNone) {
  for (const MakeCase& c : kMakeCases) {
    const fs::path kept = dir_ / c.what;
    const Hold there = c.make(kept);
    EXPECT_TRUE(there.held) << c.what << " on a volume that keeps lists: error " << there.error;
    EXPECT_TRUE(fs::is_directory(kept)) << c.what;

    const fs::path bare = bare_ / c.what;
    const Hold here = c.make(bare);
    if (!c.needs_lists) {
      EXPECT_TRUE(here.held) << c.what << ": error " << here.error;
      continue;
    }
    EXPECT_FALSE(here.held) << c.what;
    EXPECT_EQ(here.error, kNoAccessListsError) << c.what;
    EXPECT_FALSE(fs::exists(bare)) << c.what << ": made";
  }
}

// One found there, the user's, is neither taken over nor made anew: it
// keeps its name, its list and all it holds. (Program Files' list is given
// only to the elements a hold makes: one found is held as found, as on any
// volume.)
TEST_F(NoAccessListsFolderTest, AFolderFoundThereIsLeftAsItIs) {
  for (const MakeCase& c : kMakeCases) {
    if (!c.needs_lists || std::string(c.what) == "held, each element made with Program Files' list") continue;
    const fs::path bare = bare_ / c.what;
    fs::create_directories(bare / L"mine");
    std::ofstream(bare / L"setup.exe", std::ios::binary) << "the user's own";
    const Hold here = c.make(bare);
    EXPECT_FALSE(here.held) << c.what;
    EXPECT_EQ(here.error, kNoAccessListsError) << c.what;
    EXPECT_EQ(testing::FolderListing(bare), (std::vector<std::wstring>{L"mine", L"setup.exe"})) << c.what;
    std::ifstream in(bare / L"setup.exe", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "the user's own") << c.what;
  }
  // Nothing renamed away beside them.
  EXPECT_EQ(testing::FolderListing(bare_).size(), std::size(kMakeCases) - 2);
}

}  // namespace
}  // namespace base
