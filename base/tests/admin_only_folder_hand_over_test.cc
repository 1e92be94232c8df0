// A folder of checked files (the downloaded archives) found where the
// elevated installer makes it admin-only: an earlier installer made it with
// the list its parent hands down, which lets users change it, and left files
// in it. It is taken over: a new admin-only folder takes its place, and of
// the files in the one found only those named and verified move over, each
// with the new folder's owner and list. Whatever else a user could have put
// there (links, second names of other files, a handle that may still write
// a file) neither reaches the new folder nor makes the takeover write
// through it.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "base/admin_only_folder.h"
#include "base/file_md5.h"
#include "base/md5.h"
#include "base/new_folder.h"
#include "base/scoped_handle.h"
#include "base/tests/access_lists.h"
#include "base/tests/case_folder_test.h"
#include "base/tests/reparse_points.h"

namespace base {
namespace {

namespace fs = std::filesystem;
using testing::FolderListing;
using testing::OpenUp;
using testing::OtherWriters;

const std::vector<std::wstring> kNobody;

std::string HandedOverText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void PlantText(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The volume and file id of what stands at `path`: the very folder, not one
// of its name.
std::string FolderIdentity(const fs::path& path) {
  const ScopedKernelHandle handle(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!handle || !::GetFileInformationByHandle(handle.Get(), &info)) return {};
  return std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(info.nFileIndexHigh) + ":" +
         std::to_string(info.nFileIndexLow);
}

// The folder as an earlier installer that gave it a list of its own left
// it: the system and administrators change it, users only read. Wine takes
// a list given at creation as none of its own, so it is set afterwards.
void MakeAdminOnlyAsFound(const fs::path& path) {
  ASSERT_TRUE(::CreateDirectoryW(path.c_str(), nullptr));
  ASSERT_TRUE(OpenUp(path.wstring(), kAdminOnlyFolderSddl));
  ASSERT_EQ(OtherWriters(path.wstring()), kNobody);
}

class HandOverTest : public testing::CaseFolderTest {
 protected:
  HandOverTest() : CaseFolderTest(L"ql-hand-over-") {}
};

// What was planted, and what each case must find afterwards.
struct Planted {
  // A user's handle kept open across the takeover, if any.
  ScopedKernelHandle users;
  // A file outside the folder that must keep its bytes and its writers.
  fs::path victim;
};

TEST_F(HandOverTest, OnlyVerifiedPlainFilesMoveIntoTheFolderMadeAnew) {
  // The list names a.7z and b.7z; only their own bytes verify.
  const std::string kA = "the archive a.7z";
  const std::string kB = "the archive b.7z";
  FilesToHandOver hand_over;
  hand_over.names = {L"a.7z", L"b.7z"};
  hand_over.verified = [&](const std::wstring& name, HANDLE file) {
    const std::string& wanted = name == L"a.7z" ? kA : kB;
    return FileMd5Hex(file) == Md5Hex(wanted.data(), static_cast<std::uint32_t>(wanted.size()));
  };

  struct Case {
    const char* what;
    std::function<void(const fs::path& folder, Planted& planted)> plant;
    std::vector<std::wstring> left;  // what the folder handed out holds
    bool same_folder;                // kept as found rather than made anew
  };
  const Case cases[] = {
      {"nothing there", [](const fs::path&, Planted&) {}, {}, false},
      {"an empty folder, open to everyone",
       [](const fs::path& folder, Planted&) {
         fs::create_directories(folder);
         ASSERT_TRUE(OpenUp(folder.wstring()));
       },
       {},
       false},
      {"folders only, open to everyone",
       [](const fs::path& folder, Planted&) {
         fs::create_directories(folder / L"a" / L"Setup");
         ASSERT_TRUE(OpenUp(folder.wstring()));
         ASSERT_TRUE(OpenUp((folder / L"a").wstring()));
       },
       {L"a"},
       false},
      {"files others could change",
       [&](const fs::path& folder, Planted&) {
         fs::create_directories(folder / L"a");
         PlantText(folder / L"a.7z", kA);
         PlantText(folder / L"b.7z", "an archive of an earlier list");
         PlantText(folder / L"c.7z", kA);
         PlantText(folder / L"b.7z.courier", "half a download");
         PlantText(folder / L"b.7z.dlindex", "its resume index");
         PlantText(folder / L"a" / L"Setup.exe", "unpacked by an earlier run");
         ASSERT_TRUE(OpenUp(folder.wstring()));
         for (const wchar_t* name : {L"a.7z", L"b.7z", L"c.7z"}) ASSERT_TRUE(OpenUp((folder / name).wstring()));
       },
       {L"a.7z"},
       false},
      {"files nobody else could change",
       [&](const fs::path& folder, Planted&) {
         MakeAdminOnlyAsFound(folder);
         PlantText(folder / L"a.7z", kA);
         PlantText(folder / L"b.7z", "an archive of an earlier list");
         PlantText(folder / L"c.7z", kA);
       },
       {L"a.7z", L"b.7z", L"c.7z"},
       true},
      {"links inside",
       [&](const fs::path& folder, Planted& planted) {
         fs::create_directories(folder);
         ASSERT_TRUE(OpenUp(folder.wstring()));
         PlantText(folder / L"a.7z", kA);
         planted.victim = dir_ / L"victim";
         fs::create_directories(planted.victim);
         PlantText(planted.victim / L"precious", "precious");
         ASSERT_NE(testing::MakeJunction((folder / L"b.7z").wstring(), planted.victim.wstring()),
                   testing::LinkMade::kNone);
         ASSERT_NE(testing::MakeJunction((folder / L"a").wstring(), planted.victim.wstring()),
                   testing::LinkMade::kNone);
       },
       {L"a.7z"},
       false},
      {"a second name of a file elsewhere",
       [&](const fs::path& folder, Planted& planted) {
         fs::create_directories(folder);
         ASSERT_TRUE(OpenUp(folder.wstring()));
         PlantText(folder / L"a.7z", kA);
         planted.victim = dir_ / L"victim.7z";
         PlantText(planted.victim, kB);
         ASSERT_TRUE(OpenUp(planted.victim.wstring()));
         ASSERT_TRUE(::CreateHardLinkW((folder / L"b.7z").c_str(), planted.victim.c_str(), nullptr));
       },
       {L"a.7z"},
       false},
      {"a file a handle may still write",
       [&](const fs::path& folder, Planted& planted) {
         fs::create_directories(folder);
         ASSERT_TRUE(OpenUp(folder.wstring()));
         PlantText(folder / L"a.7z", kA);
         PlantText(folder / L"b.7z", kB);
         ASSERT_TRUE(OpenUp((folder / L"b.7z").wstring()));
         planted.users.Reset(::CreateFileW((folder / L"b.7z").c_str(), GENERIC_READ | GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
         ASSERT_TRUE(planted.users.IsValid());
       },
       {L"a.7z"},
       false},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path place = dir_ / std::to_wstring(++round);
    fs::create_directories(place);
    const fs::path folder = place / L"Component";
    Planted planted;
    c.plant(folder, planted);
    if (HasFatalFailure()) return;
    const std::string found = fs::exists(folder) ? FolderIdentity(folder) : std::string();
    const std::vector<std::wstring> victim_writers =
        planted.victim.empty() ? kNobody : OtherWriters(planted.victim.wstring());
    const std::string victim_bytes =
        planted.victim.empty() || fs::is_directory(planted.victim) ? std::string() : HandedOverText(planted.victim);

    {
      const ScopedKernelHandle parent = OpenFolderAt(place.wstring(), FILE_READ_ATTRIBUTES | FILE_TRAVERSE);
      ASSERT_TRUE(parent.IsValid());
      const ScopedKernelHandle handed = TakeOverAdminOnlyFolderIn(parent.Get(), folder.wstring(), hand_over);
      ASSERT_TRUE(handed.IsValid()) << ::GetLastError();
    }

    EXPECT_EQ(FolderIdentity(folder) == found, c.same_folder);
    EXPECT_EQ(OtherWriters(folder.wstring()), kNobody);
    EXPECT_EQ(FolderListing(folder), c.left);
    for (const std::wstring& name : c.left) {
      if (name == L"a.7z") {
        EXPECT_EQ(HandedOverText(folder / name), kA);
        EXPECT_EQ(OtherWriters((folder / name).wstring()), kNobody);
      }
    }
    // What a user may still write reaches nothing handed out.
    if (planted.users) {
      DWORD written = 0;
      EXPECT_TRUE(::WriteFile(planted.users.Get(), "changed", 7, &written, nullptr));
    }
    EXPECT_EQ(FolderListing(folder), c.left);
    if (!planted.victim.empty()) {
      EXPECT_EQ(OtherWriters(planted.victim.wstring()), victim_writers);
      if (fs::is_directory(planted.victim)) {
        EXPECT_EQ(FolderListing(planted.victim), std::vector<std::wstring>{L"precious"});
        EXPECT_EQ(HandedOverText(planted.victim / L"precious"), "precious");
      } else {
        EXPECT_EQ(HandedOverText(planted.victim), victim_bytes);
      }
    }
  }
}

}  // namespace
}  // namespace base
