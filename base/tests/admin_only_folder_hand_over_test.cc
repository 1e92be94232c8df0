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

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "base/admin_only_folder.h"
#include "base/file_md5.h"
#include "base/folder.h"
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

// The files handed over may lie in a folder below the one found (an archive
// folder an earlier installer was given below "Component"): they move into
// the same folder below the new one, which is made with it. That folder is
// reached through the handles of the folders above it: a junction on the way
// leads nothing out of the place it points to.
TEST_F(HandOverTest, FilesInAFolderBelowMoveIntoTheSameFolderOfTheNewOne) {
  const std::string kA = "the archive a.7z";
  FilesToHandOver hand_over;
  hand_over.names = {L"a.7z", L"b.7z"};
  hand_over.folder = L"downloads\\v2";
  hand_over.verified = [&](const std::wstring& name, HANDLE file) {
    return name == L"a.7z" && FileMd5Hex(file) == Md5Hex(kA.data(), static_cast<std::uint32_t>(kA.size()));
  };
  const fs::path victim = dir_ / L"victim";
  fs::create_directories(victim);
  PlantText(victim / L"a.7z", kA);

  struct Case {
    const char* what;
    std::function<void(const fs::path& folder)> plant;
    std::vector<std::wstring> moved;  // what the folder below holds afterwards
  };
  const Case cases[] = {
      {"the files below, open to everyone",
       [&](const fs::path& folder) {
         const fs::path below = folder / L"downloads" / L"v2";
         fs::create_directories(below);
         PlantText(below / L"a.7z", kA);
         PlantText(below / L"b.7z", "an archive of an earlier list");
         PlantText(folder / L"a.7z", kA);
         for (const fs::path& path : {folder, folder / L"downloads", below, below / L"a.7z"}) {
           ASSERT_TRUE(OpenUp(path.wstring()));
         }
       },
       {L"a.7z"}},
      {"a junction on the way",
       [&](const fs::path& folder) {
         fs::create_directories(folder / L"downloads");
         PlantText(folder / L"a.7z", kA);
         ASSERT_TRUE(OpenUp(folder.wstring()));
         ASSERT_NE(testing::MakeJunction((folder / L"downloads" / L"v2").wstring(), victim.wstring()),
                   testing::LinkMade::kNone);
       },
       {}},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path place = dir_ / std::to_wstring(++round);
    fs::create_directories(place);
    const fs::path folder = place / L"Component";
    c.plant(folder);
    if (HasFatalFailure()) return;

    {
      const ScopedKernelHandle parent = OpenFolderAt(place.wstring(), FILE_READ_ATTRIBUTES | FILE_TRAVERSE);
      ASSERT_TRUE(parent.IsValid());
      const ScopedKernelHandle handed = TakeOverAdminOnlyFolderIn(parent.Get(), folder.wstring(), hand_over);
      ASSERT_TRUE(handed.IsValid()) << ::GetLastError();
    }

    const fs::path below = folder / L"downloads" / L"v2";
    EXPECT_EQ(FolderListing(folder), std::vector<std::wstring>{L"downloads"});
    EXPECT_EQ(FolderListing(below), c.moved);
    for (const fs::path& path : {folder, folder / L"downloads", below}) {
      EXPECT_EQ(OtherWriters(path.wstring()), kNobody) << path;
    }
    for (const std::wstring& name : c.moved) {
      EXPECT_EQ(HandedOverText(below / name), kA);
      EXPECT_EQ(OtherWriters((below / name).wstring()), kNobody);
    }
    EXPECT_EQ(FolderListing(victim), std::vector<std::wstring>{L"a.7z"});
    EXPECT_EQ(HandedOverText(victim / L"a.7z"), kA);
  }
}

// What a takeover renamed away and could not remove (a file in it was held
// open) is removed by a later look at its folder once nothing holds it. Only
// folders of the very name the takeover gives go: names of another form stay
// with what they hold, and so does a junction of that very form, with what
// it leads to.
TEST_F(HandOverTest, WhatATakeoverCouldNotRemoveGoesInALaterRun) {
  const fs::path folder = dir_ / L"Component";
  fs::create_directories(folder);
  PlantText(folder / L"in-use", "held open by a program of the user's");
  ASSERT_TRUE(OpenUp(folder.wstring()));
  ScopedKernelHandle users(::CreateFileW((folder / L"in-use").c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(users.IsValid());
  FilesToHandOver nothing;
  nothing.verified = [](const std::wstring&, HANDLE) { return false; };
  {
    const ScopedKernelHandle parent = OpenFolderAt(dir_.wstring(), FILE_READ_ATTRIBUTES | FILE_TRAVERSE);
    ASSERT_TRUE(parent.IsValid());
    ASSERT_TRUE(TakeOverAdminOnlyFolderIn(parent.Get(), folder.wstring(), nothing).IsValid());
  }
  std::vector<std::wstring> left;
  for (const std::wstring& name : FolderListing(dir_)) {
    if (name != L"Component") left.push_back(name);
  }
  ASSERT_EQ(left.size(), 1u);
  ASSERT_TRUE(left[0].starts_with(L"Component.replaced-"));

  const std::vector<std::wstring> others = {
      L"Component.old", L"Component.replaced-1", L"Component.replaced-0ec22937-37ed-4741-911f-fa859b735f58",
      L"Other.replaced-0EC22937-37ED-4741-911F-FA859B735F58"};
  for (const std::wstring& other : others) {
    fs::create_directories(dir_ / other);
    PlantText(dir_ / other / L"kept", "kept");
  }
  const fs::path victim = dir_ / L"victim";
  fs::create_directories(victim);
  PlantText(victim / L"precious", "precious");
  const std::wstring junction = L"Component.replaced-00000000-0000-0000-0000-000000000000";
  ASSERT_NE(testing::MakeJunction((dir_ / junction).wstring(), victim.wstring()), testing::LinkMade::kNone);
  FolderCreation existing;
  existing.create = false;
  const Folder held = HoldFolder(VolumeRootOf(dir_.wstring()), dir_.wstring(), existing);
  ASSERT_TRUE(held);

  EXPECT_EQ(RemoveRenamedAsideIn(held, L"Component"), 1u) << "removed while a file in it is held open";
  EXPECT_TRUE(fs::exists(dir_ / left[0]));
  users.Close();
  EXPECT_EQ(RemoveRenamedAsideIn(held, L"Component"), 0u);

  std::vector<std::wstring> expected = others;
  expected.insert(expected.end(), {L"Component", junction, L"victim"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FolderListing(dir_), expected);
  for (const std::wstring& other : others) EXPECT_EQ(HandedOverText(dir_ / other / L"kept"), "kept") << other;
  EXPECT_TRUE(testing::HoldsOnlyPrecious(victim.wstring()));
}

// Whoever writes the data folder can make many folders of the renamed-aside
// name: each run walks only a few of them, and the rest go in later runs.
TEST_F(HandOverTest, ARunRemovesOnlyAFewFoldersOfTheRenamedAsideName) {
  const std::vector<std::wstring> planted = {
      L"Component.replaced-10000000-0000-0000-0000-000000000000",
      L"Component.replaced-20000000-0000-0000-0000-000000000000",
      L"Component.replaced-30000000-0000-0000-0000-000000000000",
      L"Component.replaced-40000000-0000-0000-0000-000000000000",
      L"Component.replaced-50000000-0000-0000-0000-000000000000"};
  for (const std::wstring& name : planted) {
    fs::create_directories(dir_ / name);
    PlantText(dir_ / name / L"file", "planted");
  }
  FolderCreation existing;
  existing.create = false;
  const Folder held = HoldFolder(VolumeRootOf(dir_.wstring()), dir_.wstring(), existing);
  ASSERT_TRUE(held);

  for (const std::size_t left : {3u, 1u, 0u}) {
    EXPECT_EQ(RemoveRenamedAsideIn(held, L"Component"), left);
    EXPECT_EQ(FolderListing(dir_).size(), left);
  }
}

// A folder a caller's word names that somebody made is never taken over,
// but a file in it that is the plain file of its one name, held unchanged
// and verified, is copied into the installer's own folder. Nothing of the
// folder given changes; a file where the copy goes is replaced only by one
// that verified.
TEST_F(HandOverTest, OnlyVerifiedPlainFilesAreCopiedFromAFolderGiven) {
  const std::string kA = "the archive a.7z";
  FilesToHandOver files;
  files.names = {L"a.7z"};
  files.verified = [&](const std::wstring&, HANDLE file) {
    return FileMd5Hex(file) == Md5Hex(kA.data(), static_cast<std::uint32_t>(kA.size()));
  };
  struct Case {
    const char* what;
    std::function<void(const fs::path& given, const fs::path& into, Planted& planted)> plant;
    const char* copy;  // what the folder copied to holds at the name afterwards; null: nothing
  };
  const Case cases[] = {
      {"a plain file that verifies", [&](const fs::path& given, const fs::path&, Planted&) {
         PlantText(given / L"a.7z", kA);
       },
       "the archive a.7z"},
      {"a file of another MD5", [&](const fs::path& given, const fs::path&, Planted&) {
         PlantText(given / L"a.7z", "an archive of an earlier list");
       },
       nullptr},
      {"a second name of a file elsewhere",
       [&](const fs::path& given, const fs::path&, Planted& planted) {
         planted.victim = dir_ / L"victim.7z";
         if (!fs::exists(planted.victim)) PlantText(planted.victim, kA);
         ASSERT_TRUE(::CreateHardLinkW((given / L"a.7z").c_str(), planted.victim.c_str(), nullptr));
       },
       nullptr},
      {"a junction at its name",
       [&](const fs::path& given, const fs::path&, Planted& planted) {
         planted.victim = dir_ / L"victim";
         fs::create_directories(planted.victim);
         PlantText(planted.victim / L"precious", "precious");
         ASSERT_NE(testing::MakeJunction((given / L"a.7z").wstring(), planted.victim.wstring()),
                   testing::LinkMade::kNone);
       },
       nullptr},
      {"a file a handle may still write",
       [&](const fs::path& given, const fs::path&, Planted& planted) {
         PlantText(given / L"a.7z", kA);
         planted.users.Reset(::CreateFileW((given / L"a.7z").c_str(), GENERIC_READ | GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
         ASSERT_TRUE(planted.users.IsValid());
       },
       nullptr},
      {"a stale file where the copy goes, and one that verifies",
       [&](const fs::path& given, const fs::path& into, Planted&) {
         PlantText(given / L"a.7z", kA);
         PlantText(into / L"a.7z", "half a copy");
       },
       "the archive a.7z"},
      {"a stale file where the copy goes, and none that verifies",
       [&](const fs::path& given, const fs::path& into, Planted&) {
         PlantText(given / L"a.7z", "an archive of an earlier list");
         PlantText(into / L"a.7z", "half a copy");
       },
       "half a copy"},
  };
  FolderCreation existing;
  existing.create = false;
  FolderCreation admin_only;
  admin_only.leaf = FolderLeaf::kAdminOnly;
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path place = dir_ / std::to_wstring(++round);
    const fs::path given = place / L"given";
    fs::create_directories(given);
    const Folder into = HoldFolder(VolumeRootOf(place.wstring()), (place / L"into").wstring(), admin_only);
    ASSERT_TRUE(into);
    Planted planted;
    c.plant(given, place / L"into", planted);
    if (HasFatalFailure()) return;
    const std::vector<std::wstring> given_before = FolderListing(given);
    const std::vector<std::wstring> writers_before = OtherWriters(given.wstring());
    const bool plain = !fs::is_directory(given / L"a.7z");
    const std::string bytes_before = plain ? HandedOverText(given / L"a.7z") : std::string();

    std::vector<std::wstring> copied;
    {
      const Folder from = HoldFolder(VolumeRootOf(given.wstring()), given.wstring(), existing);
      ASSERT_TRUE(from);
      copied = CopyVerifiedFilesInto(from.Get(), from.path(), into, files);
    }

    const bool verified_copy = c.copy != nullptr && kA == c.copy;
    EXPECT_EQ(copied, verified_copy ? std::vector<std::wstring>{L"a.7z"} : kNobody);
    if (c.copy == nullptr) {
      EXPECT_EQ(FolderListing(place / L"into"), kNobody);
    } else {
      EXPECT_EQ(HandedOverText(place / L"into" / L"a.7z"), c.copy);
    }
    if (verified_copy) {
      EXPECT_EQ(OtherWriters((place / L"into" / L"a.7z").wstring()), kNobody);
    }
    EXPECT_EQ(FolderListing(given), given_before);
    EXPECT_EQ(OtherWriters(given.wstring()), writers_before);
    if (plain) {
      EXPECT_EQ(HandedOverText(given / L"a.7z"), bytes_before);
    }
    if (fs::is_directory(planted.victim)) {
      EXPECT_TRUE(testing::HoldsOnlyPrecious(planted.victim.wstring()));
    }
  }
}

// A "Component" an earlier installer left open to others, its unpacked
// components in it: more entries than a removal takes of anything but a
// folder the installer renamed away itself. Taken over, it is renamed away
// and removed whole, not left beside the new one. Made by the host, where a
// file costs far less than under Wine.
TEST_F(HandOverTest, TheFolderRenamedAwayGoesWholeBeyondTheOrdinaryBound) {
  constexpr int kFiles = 65537;
  const fs::path folder = dir_ / L"Component";
  const fs::path unpacked = folder / L"client";
  fs::create_directories(unpacked);
  ASSERT_TRUE(OpenUp(folder.wstring()));
  std::wstring host_path = testing::QuotedHostPath(unpacked.wstring());
  ASSERT_GT(host_path.size(), 2u);
  host_path = host_path.substr(1, host_path.size() - 2);
  const std::wstring last = (unpacked / (L"f" + std::to_wstring(kFiles))).wstring();
  ASSERT_TRUE(testing::RunHostProgram(L"Z:\\bin\\sh -c \"cd '" + host_path + L"' && seq 1 " +
                                          std::to_wstring(kFiles) + L" | sed s/^/f/ | xargs touch\"",
                                      [&] { return testing::OwnAttributes(last) != 0; }));
  FilesToHandOver nothing;
  nothing.verified = [](const std::wstring&, HANDLE) { return false; };

  {
    const ScopedKernelHandle parent = OpenFolderAt(dir_.wstring(), FILE_READ_ATTRIBUTES | FILE_TRAVERSE);
    ASSERT_TRUE(parent.IsValid());
    const ScopedKernelHandle handed = TakeOverAdminOnlyFolderIn(parent.Get(), folder.wstring(), nothing);
    ASSERT_TRUE(handed.IsValid()) << ::GetLastError();
  }

  EXPECT_EQ(FolderListing(dir_), std::vector<std::wstring>{L"Component"}) << "the folder renamed away stays";
  EXPECT_EQ(FolderListing(folder), kNobody);
}

}  // namespace
}  // namespace base
