#include "base/folder.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/delete_tree.h"
#include "base/held_file.h"
#include "base/held_library.h"
#include "base/link_refusal.h"
#include "base/new_folder.h"
#include "base/tests/access_lists.h"
#include "base/tests/case_folder_test.h"
#include "base/tests/reparse_points.h"
#include "base/text_conversion.h"

namespace base {
namespace {

namespace fs = std::filesystem;
using testing::IsReparsePoint;
using testing::LinkMade;
using testing::MakeJunction;
using testing::OpenUp;
using testing::OtherWriters;
using testing::FolderListing;
using testing::RemoveTreeOnHost;
using testing::GrantsEveryone;

class HeldFolderTest : public testing::CaseFolderTest {
 protected:
  HeldFolderTest() : CaseFolderTest(L"ql-held-folder-") {}

  void SetUp() override {
    CaseFolderTest::SetUp();
    root_ = dir_ / L"root";
    victim_ = dir_ / L"victim";
    fs::create_directories(root_);
    fs::create_directories(victim_ / L"b");
    std::ofstream(victim_ / L"precious.txt") << "precious";
  }
  void TearDown() override {
    // The host removes the links Wine cannot remove; rm does not follow them.
    if (!RemoveTreeOnHost(dir_.wstring())) (void)DeleteTree(dir_.wstring());
  }

  void Plant(const fs::path& link) {
    fs::create_directories(link.parent_path());
    ASSERT_NE(MakeJunction(link.wstring(), victim_.wstring()), LinkMade::kNone) << "the link was not made";
    ASSERT_TRUE(IsReparsePoint(link.wstring()));
  }

  fs::path root_;
  fs::path victim_;
};

// A link at any element below the root is refused, and nothing is made in
// the folder it leads to.
TEST_F(HeldFolderTest, ALinkAtAnyLevelIsRefused) {
  const struct {
    const wchar_t* link;  // below the root
    FolderLeaf leaf;
  } cases[] = {
      {L"a", FolderLeaf::kPlain},
      {L"a\\b", FolderLeaf::kPlain},
      {L"a\\b\\c", FolderLeaf::kPlain},
      {L"a\\b\\c", FolderLeaf::kAdminOnly},
      {L"a", FolderLeaf::kAdminOnly},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.link));
    ASSERT_FALSE(fs::exists(root_ / L"a"));
    Plant(root_ / c.link);
    FolderCreation how;
    how.leaf = c.leaf;
    const Folder held = HoldFolder(root_.wstring(), (root_ / L"a\\b\\c").wstring(), how);
    EXPECT_FALSE(held.IsValid());
    EXPECT_EQ(held.refusal(), Refusal::kLink);
    EXPECT_EQ(held.path(), L"");
    EXPECT_EQ(FolderListing(victim_), (std::vector<std::wstring>{L"b", L"precious.txt"}));
    EXPECT_TRUE(fs::is_empty(victim_ / L"b"));
    ASSERT_TRUE(RemoveTreeOnHost((root_ / L"a").wstring()) || DeleteTree((root_ / L"a").wstring()).Succeeded());
  }
}

// Made when missing, held without delete sharing: nobody can rename or
// delete an element while the folder is held, whatever the hold was asked to
// make of its last element, and everybody can once it is let go.
TEST_F(HeldFolderTest, MissingElementsAreMadeAndHeld) {
  const struct {
    const char* what;
    FolderLeaf leaf;
  } cases[] = {
      {"plain", FolderLeaf::kPlain},
      {"admin-only leaf", FolderLeaf::kAdminOnly},
      {"taken-over leaf", FolderLeaf::kOwnList},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FolderCreation how;
    how.leaf = c.leaf;
    Folder held = HoldFolder(root_.wstring() + L"\\", (root_ / L"a\\b").wstring(), how);
    ASSERT_TRUE(held.IsValid());
    EXPECT_EQ(held.path(), (root_ / L"a\\b").wstring());
    EXPECT_TRUE(fs::is_directory(root_ / L"a\\b"));
    for (const wchar_t* element : {L"a", L"a\\b"}) {
      EXPECT_FALSE(::MoveFileW((root_ / element).c_str(), (root_ / L"moved").c_str())) << WideToUtf8(element);
    }
    EXPECT_FALSE(::RemoveDirectoryW((root_ / L"a\\b").c_str()));
    EXPECT_TRUE(fs::is_directory(root_ / L"a\\b"));
    held.Release();
    ASSERT_TRUE(::MoveFileW((root_ / L"a").c_str(), (root_ / L"moved").c_str()));
    ASSERT_TRUE(DeleteTree((root_ / L"moved").wstring()).Succeeded());
  }
}

TEST_F(HeldFolderTest, NothingIsMadeWhenNotAsked) {
  FolderCreation how;
  how.create = false;
  const Folder held = HoldFolder(root_.wstring(), (root_ / L"a\\b").wstring(), how);
  EXPECT_EQ(held.refusal(), Refusal::kMissing);
  EXPECT_FALSE(fs::exists(root_ / L"a"));
}

TEST_F(HeldFolderTest, PathsOutsideTheRootAreRefused) {
  for (const fs::path& path : {victim_, root_ / L"a\\..\\..\\victim", fs::path(L"relative")}) {
    SCOPED_TRACE(path.string());
    EXPECT_EQ(HoldFolder(root_.wstring(), path.wstring()).refusal(), Refusal::kFailed);
  }
  EXPECT_EQ(FolderListing(victim_), (std::vector<std::wstring>{L"b", L"precious.txt"}));
}

// Every element the call makes gets the list it was given, as the file
// system reads it back: nobody but the system and administrators may write,
// and it is not what a folder made without a list of its own shows (on
// Windows the open parent's list handed down; under Wine, which keeps lists
// as mode bits, everyone's read access); one that was there keeps its own.
TEST_F(HeldFolderTest, MadeElementsGetTheGivenList) {
  ASSERT_TRUE(OpenUp(root_.wstring()));
  fs::create_directories(root_ / L"user");
  ASSERT_TRUE(OpenUp((root_ / L"user").wstring()));
  fs::create_directories(root_ / L"user" / L"plain");
  ASSERT_TRUE(GrantsEveryone((root_ / L"user" / L"plain").wstring())) << "a plain folder cannot be told apart";
  FolderCreation how;
  how.created_sddl = kProgramFilesFolderSddl;
  ASSERT_TRUE(HoldFolder(root_.wstring(), (root_ / L"user\\made\\deeper").wstring(), how).IsValid());
  EXPECT_FALSE(OtherWriters((root_ / L"user").wstring()).empty());
  for (const wchar_t* made : {L"user\\made", L"user\\made\\deeper"}) {
    EXPECT_EQ(OtherWriters((root_ / made).wstring()), std::vector<std::wstring>{}) << WideToUtf8(made);
    EXPECT_FALSE(GrantsEveryone((root_ / made).wstring())) << WideToUtf8(made);
  }
}

// Emptied in place: the folder stays (and may stay held), its content goes,
// and a link inside goes as itself.
TEST_F(HeldFolderTest, EmptyFolderKeepsTheFolderAndEntersNoLink) {
  const fs::path folder = root_ / L"work";
  fs::create_directories(folder / L"sub");
  std::ofstream(folder / L"sub" / L"old.txt") << "old";
  const bool linked = MakeJunction((folder / L"link").wstring(), victim_.wstring()) != LinkMade::kNone;
  const Folder held = HoldFolder(root_.wstring(), folder.wstring());
  ASSERT_TRUE(held.IsValid());

  const DeleteTreeResult result = EmptyFolder(folder.wstring());

  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_FALSE(fs::exists(folder / L"sub"));
  EXPECT_EQ(FolderListing(victim_), (std::vector<std::wstring>{L"b", L"precious.txt"}));
  // Wine cannot remove a host link: it stays, and says so.
  if (linked && IsReparsePoint((folder / L"link").wstring())) {
    EXPECT_FALSE(result.Succeeded());
  }
  if (!linked) {
    EXPECT_TRUE(result.Succeeded());
  }
}

TEST_F(HeldFolderTest, EmptyFolderLeavesALinkInItsPlaceAlone) {
  const fs::path link = root_ / L"link";
  Plant(link);
  EXPECT_FALSE(EmptyFolder(link.wstring()).Succeeded());
  EXPECT_EQ(FolderListing(victim_), (std::vector<std::wstring>{L"b", L"precious.txt"}));
}

// Freeing a name for a new file takes away what stands there as itself: a
// plain file, or one name of a file with others, whose other name keeps its
// bytes. A junction (here to an empty folder, which a removal by name would
// take with it under Wine) and a folder stay, and the name is not free.
TEST_F(HeldFolderTest, FreeingANameTakesOnlyAFileNameAway) {
  enum class Planted { kNothing, kPlainFile, kSecondName, kJunction, kFolder };
  const struct {
    const char* what;
    Planted planted;
    bool freed;
  } cases[] = {
      {"nothing", Planted::kNothing, true},          {"a plain file", Planted::kPlainFile, true},
      {"a second name", Planted::kSecondName, true}, {"a junction", Planted::kJunction, false},
      {"a folder", Planted::kFolder, false},
  };
  const fs::path empty = dir_ / L"empty";
  fs::create_directories(empty);
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring name = L"entry" + std::to_wstring(++n);
    const fs::path at = root_ / name;
    switch (c.planted) {
      case Planted::kNothing: break;
      case Planted::kPlainFile: std::ofstream(at) << "old"; break;
      case Planted::kSecondName:
        ASSERT_TRUE(::CreateHardLinkW(at.c_str(), (victim_ / L"precious.txt").c_str(), nullptr));
        break;
      case Planted::kJunction:
        ASSERT_NE(MakeJunction(at.wstring(), empty.wstring()), LinkMade::kNone);
        break;
      case Planted::kFolder: fs::create_directories(at / L"inside"); break;
    }
    const Folder held = HoldFolder(dir_.wstring(), root_.wstring());
    ASSERT_TRUE(held);

    EXPECT_EQ(FreeNameIn(held, *PlainName::Of(name)), c.freed);

    EXPECT_EQ(testing::Exists(at.wstring()), !c.freed);
    EXPECT_TRUE(fs::is_directory(empty)) << "the folder behind the junction was removed";
    std::ifstream in(victim_ / L"precious.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
  }
}

// Every refusal of a link says so with the one error callers test for, and
// every road that answers why with the one refusal (Refusal::kLink),
// whether the link stands where a folder, a file or a library was asked for.
TEST_F(HeldFolderTest, EveryRefusalOfALinkLeavesTheOneError) {
  Plant(root_ / L"link");
  const std::wstring link = (root_ / L"link").wstring();
  const Folder root = HoldFolder(dir_.wstring(), root_.wstring());
  ASSERT_TRUE(root);
  const struct {
    const char* what;
    std::function<bool()> refused;
  } cases[] = {
      {"held as a folder",
       [&] {
         Refusal why = Refusal::kNone;
         return !HoldPlainFolder(link, &why) && why == Refusal::kLink;
       }},
      {"opened as a folder", [&] { return !OpenFolderAt(link); }},
      {"opened in its folder's handle", [&] { return !OpenFolderIn(root.Get(), L"link", link); }},
      {"held on the way", [&] { return HoldFolder(dir_.wstring(), link + L"\\b").refusal() == Refusal::kLink; }},
      {"opened as a file",
       [&] {
         Refusal why = Refusal::kNone;
         return !OpenPlainFile(link, GENERIC_READ, FILE_SHARE_READ, &why) && why == Refusal::kLink;
       }},
      {"held as a file", [&] { return HoldFileIn(root, L"link", false).refusal() == Refusal::kLink; }},
      {"loaded as a library",
       [&] { return LoadHeldLibrary(link, [](HANDLE) { return true; }).refusal == Refusal::kLink; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ::SetLastError(ERROR_SUCCESS);
    EXPECT_TRUE(c.refused());
    EXPECT_EQ(::GetLastError(), kLinkRefusedError);
  }
  EXPECT_TRUE(fs::is_empty(victim_ / L"b"));
}

// A file of a held folder is made, held, freed or removed only by a plain
// name (PlainName): the checks by path read a name Windows trims ("a.") as
// another entry, and a device's name as the device, so that a file made by
// such a name in the folder's handle would pass for what the path shows
// instead. A name read at run time becomes one only through the check, which
// refuses these, with the error every refusal of a name has carried.
TEST_F(HeldFolderTest, FilesOfAHeldFolderGoByPlainNamesOnly) {
  std::ofstream(root_ / L"a") << "precious";
  const Folder held = HoldFolder(dir_.wstring(), root_.wstring());
  ASSERT_TRUE(held);
  for (const std::wstring& name : {std::wstring(L"a."), std::wstring(L"a "), std::wstring(L"a. ."),
                                   std::wstring(L"NUL"), std::wstring(L"con.txt"), std::wstring(256, L'a')}) {
    SCOPED_TRACE(::testing::PrintToString(name));
    ::SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(PlainName::Of(name).has_value());
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_BAD_PATHNAME));
    ::SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(PlainNameIn(held, name).has_value());
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_BAD_PATHNAME));
    EXPECT_EQ(FolderListing(root_), std::vector<std::wstring>{L"a"});
    std::ifstream in(root_ / L"a");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
  }
  const HeldFile plain = HoldFileIn(held, L"a", false);
  EXPECT_TRUE(plain);
}

// A new file in a user's folder is made only in its folder held from the
// root down: a junction at a folder on the way refuses it, and nothing lands
// where the junction leads.
TEST_F(HeldFolderTest, ANewUserFileIsNeverMadeBehindALink) {
  Plant(root_ / L"a");
  EXPECT_FALSE(CreateNewUserFile((root_ / L"a" / L"new.bin").wstring(), GENERIC_WRITE));
  EXPECT_FALSE(testing::Exists((victim_ / L"new.bin").wstring()));

  fs::create_directories(root_ / L"plain");
  Folder folder;
  ScopedKernelHandle made = CreateNewUserFile((root_ / L"plain" / L"new.bin").wstring(), GENERIC_WRITE, &folder);
  EXPECT_TRUE(made);
  EXPECT_TRUE(folder);
  EXPECT_TRUE(fs::is_regular_file(root_ / L"plain" / L"new.bin"));
}


// A file some folders below a held folder is reached through folders held
// from it on: a junction or a file in place of any of them refuses it, and
// so does a missing one, whatever the composed path would reach.
TEST_F(HeldFolderTest, TheFolderOfAFileBelowAHeldFolderIsNoLinkOrFile) {
  enum class Put { kNothing, kLink, kFile, kMissing };
  const struct {
    const char* what;
    const wchar_t* at;  // below the root
    Put put;
    Refusal refusal;
  } cases[] = {
      {"plain folders", L"a\\b", Put::kNothing, Refusal::kNone},
      {"a junction at the first folder", L"a", Put::kLink, Refusal::kLink},
      {"a junction at the file's folder", L"a\\b", Put::kLink, Refusal::kLink},
      {"a file at the first folder", L"a", Put::kFile, Refusal::kLink},
      {"a file at the file's folder", L"a\\b", Put::kFile, Refusal::kLink},
      {"the file's folder missing", L"a\\b", Put::kMissing, Refusal::kMissing},
  };
  // Through a link at either level the composed path would reach a file.
  std::ofstream(victim_ / L"tool.exe") << "victim";
  std::ofstream(victim_ / L"b\\tool.exe") << "victim";
  FolderCreation existing;
  existing.create = false;
  const Folder root = HoldFolder(root_.wstring(), root_.wstring(), existing);
  ASSERT_TRUE(root.IsValid());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path at = root_ / c.at;
    fs::create_directories(at.parent_path());
    if (c.put == Put::kLink) {
      Plant(at);
    } else if (c.put == Put::kFile) {
      std::ofstream(at) << "no folder";
    } else if (c.put == Put::kNothing) {
      fs::create_directories(at);
      std::ofstream(at / L"tool.exe") << "tool";
    }
    const HeldFileFolder held = HoldFolderOfFile(root, L"a\\b\\tool.exe", "tool");
    EXPECT_EQ(held.folder.refusal(), c.refusal);
    if (c.refusal == Refusal::kNone) {
      ASSERT_TRUE(held);
      EXPECT_EQ(held.folder.path(), (root_ / L"a\\b").wstring());
      EXPECT_EQ(held.file, (root_ / L"a\\b\\tool.exe").wstring());
    } else {
      EXPECT_FALSE(held);
      EXPECT_EQ(held.file, L"");
    }
    ASSERT_TRUE(RemoveTreeOnHost((root_ / L"a").wstring()) || DeleteTree((root_ / L"a").wstring()).Succeeded());
  }
}

// While the result lives nobody can rename a folder on the way to the file
// away, nor remove it, to put a junction in its place; once it is let go
// they can. A bare name's folder is the held folder itself.
TEST_F(HeldFolderTest, TheFoldersOfAFileBelowAHeldFolderStayHeld) {
  fs::create_directories(root_ / L"a\\b");
  std::ofstream(root_ / L"a\\b\\tool.exe") << "tool";
  std::ofstream(root_ / L"tool.exe") << "tool";
  FolderCreation existing;
  existing.create = false;
  const Folder root = HoldFolder(root_.wstring(), root_.wstring(), existing);
  ASSERT_TRUE(root.IsValid());
  {
    const HeldFileFolder held = HoldFolderOfFile(root, L"a/b\\tool.exe", "tool");
    ASSERT_TRUE(held);
    EXPECT_EQ(held.file, (root_ / L"a\\b\\tool.exe").wstring());
    for (const wchar_t* element : {L"a", L"a\\b"}) {
      SCOPED_TRACE(WideToUtf8(element));
      EXPECT_FALSE(::MoveFileW((root_ / element).c_str(), (root_ / L"moved").c_str()));
      EXPECT_TRUE(fs::is_directory(root_ / element));
    }
    EXPECT_FALSE(::RemoveDirectoryW((root_ / L"a\\b").c_str()));
  }
  const HeldFileFolder bare = HoldFolderOfFile(root, L"tool.exe", "tool");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare.folder.path(), root_.wstring());
  EXPECT_EQ(bare.file, (root_ / L"tool.exe").wstring());
  EXPECT_TRUE(::MoveFileW((root_ / L"a").c_str(), (root_ / L"moved").c_str()));
}

// Only a path that goes down from the held folder, in plain names, below a
// folder that is held.
TEST_F(HeldFolderTest, TheFolderOfAFileBelowAHeldFolderIsOnlyBelowIt) {
  fs::create_directories(root_ / L"a");
  std::ofstream(root_ / L"a\\tool.exe") << "tool";
  FolderCreation existing;
  existing.create = false;
  const Folder root = HoldFolder(root_.wstring(), (root_ / L"a").wstring(), existing);
  ASSERT_TRUE(root.IsValid());
  const std::wstring outside = (dir_ / L"tool.exe").wstring();
  for (const std::wstring& relative :
       {std::wstring(L""), std::wstring(L"..\\tool.exe"), std::wstring(L"b\\..\\..\\tool.exe"),
        std::wstring(L"\\tool.exe"), std::wstring(L"b\\\\tool.exe"), std::wstring(L"b\\"), outside,
        std::wstring(L"tool.exe:stream"), std::wstring(L"b.\\tool.exe")}) {
    SCOPED_TRACE(WideToUtf8(relative));
    const HeldFileFolder held = HoldFolderOfFile(root, relative, "tool");
    EXPECT_FALSE(held);
    EXPECT_EQ(held.folder.refusal(), Refusal::kFailed);
  }
  const HeldFileFolder unheld = HoldFolderOfFile(Folder(), L"tool.exe", "tool");
  EXPECT_FALSE(unheld);
  EXPECT_EQ(unheld.file, L"");
}

}  // namespace
}  // namespace base
