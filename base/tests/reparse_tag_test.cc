#include "base/reparse_tag.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string_view>

#include <fstream>
#include <optional>
#include <string>

#include "base/held_library.h"
#include "base/scoped_handle.h"
#include "base/tests/case_folder_test.h"
#include "base/tests/reparse_points.h"

namespace base {
namespace {

struct TagCase {
  const char* name;
  DWORD tag;
  bool link;
};

// Every tag as Windows gives it: the toolchain's own constants where it has
// them, third parties' tags by the bits Windows reads them by (the high bit
// marks Microsoft's, 0x20000000 a name surrogate).
const TagCase kTags[] = {
    {"Cloud", IO_REPARSE_TAG_CLOUD, false},
    {"Cloud1", IO_REPARSE_TAG_CLOUD_1, false},
    {"Cloud2", IO_REPARSE_TAG_CLOUD_2, false},
    {"Cloud3", IO_REPARSE_TAG_CLOUD_3, false},
    {"Cloud4", IO_REPARSE_TAG_CLOUD_4, false},
    {"Cloud5", IO_REPARSE_TAG_CLOUD_5, false},
    {"Cloud6", IO_REPARSE_TAG_CLOUD_6, false},
    {"Cloud7", IO_REPARSE_TAG_CLOUD_7, false},
    {"Cloud8", IO_REPARSE_TAG_CLOUD_8, false},
    {"Cloud9", IO_REPARSE_TAG_CLOUD_9, false},
    {"CloudA", IO_REPARSE_TAG_CLOUD_A, false},
    {"CloudB", IO_REPARSE_TAG_CLOUD_B, false},
    {"CloudC", IO_REPARSE_TAG_CLOUD_C, false},
    {"CloudD", IO_REPARSE_TAG_CLOUD_D, false},
    {"CloudE", IO_REPARSE_TAG_CLOUD_E, false},
    {"CloudF", IO_REPARSE_TAG_CLOUD_F, false},
    {"CompressedByWof", IO_REPARSE_TAG_WOF, false},
    {"Deduplicated", IO_REPARSE_TAG_DEDUP, false},
    {"SymbolicLink", IO_REPARSE_TAG_SYMLINK, true},
    {"MountPoint", IO_REPARSE_TAG_MOUNT_POINT, true},
    {"ExecutionAlias", IO_REPARSE_TAG_APPEXECLINK, true},
    {"ThirdPartysUnknownTag", 0x00001234, true},
    {"ThirdPartysNameSurrogate", 0x20001234, true},
    {"MicrosoftsTagNotKnownHere", IO_REPARSE_TAG_PROJFS, true},
    {"OneDrivesOwnTag", IO_REPARSE_TAG_ONEDRIVE, true},
    {"Unread", 0, true},
    // Near the cloud tags: outside the bits its variants use, or a name
    // surrogate, it is none of them.
    {"CloudWithABitOutsideItsVariants", IO_REPARSE_TAG_CLOUD | 0x00010000, true},
    {"CloudAsANameSurrogate", IO_REPARSE_TAG_CLOUD | 0x20000000, true},
};

TEST(ReparseTagTest, OnlyTheTagsThatKeepTheDataInPlaceAreNoLinks) {
  for (const TagCase& c : kTags) {
    EXPECT_EQ(IsLinkReparseTag(c.tag), c.link) << c.name;
  }
}

// A placeholder's data comes from any user's sync provider: of the tags
// that are no links, only the cloud ones are never read for their data.
TEST(ReparseTagTest, OnlyTheCloudTagsLeaveTheDataToAProvider) {
  for (const TagCase& c : kTags) {
    const bool cloud = !c.link && std::string_view(c.name).starts_with("Cloud");
    EXPECT_EQ(IsCloudReparseTag(c.tag), cloud) << c.name;
  }
}

// An entry judged as the file system shows it, with the tag a reparse point
// carries: a handle's FileAttributeTagInfo and a listing's dwReserved0 give
// it only where the attribute is set.
TEST(ReparseTagTest, AReparsePointIsTheFolderOrFileItIsUnlessItsTagIsALink) {
  for (const TagCase& c : kTags) {
    const EntryKind folder{FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, c.tag};
    EXPECT_EQ(folder.IsLink(), c.link) << c.name;
    EXPECT_EQ(folder.IsPlainFolder(), !c.link) << c.name;
    EXPECT_FALSE(folder.IsPlainFile()) << c.name;

    const EntryKind file{FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT, c.tag};
    EXPECT_EQ(file.IsPlainFile(), !c.link) << c.name;
    EXPECT_FALSE(file.IsPlainFolder()) << c.name;

    WIN32_FIND_DATAW listed{};
    listed.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    listed.dwReserved0 = c.tag;
    EXPECT_EQ(KindOfFound(listed).IsPlainFolder(), !c.link) << c.name;

    // Without the attribute the field means nothing: a plain entry, whatever
    // it holds.
    listed.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
    EXPECT_TRUE(KindOfFound(listed).IsPlainFolder()) << c.name;
    EXPECT_FALSE(KindOfFound(listed).IsLink()) << c.name;
  }
}

class ReparseEntryTest : public testing::CaseFolderTest {
 protected:
  ReparseEntryTest() : CaseFolderTest(L"ql-reparse-") {}

  std::wstring MakeFile(const wchar_t* name, const char* text) {
    const std::wstring path = (dir_ / name).wstring();
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return path;
  }
};

// What a name shows, and what a handle on it shows: plain entries as they
// are, nothing where nothing is, and a link planted as a user plants one
// (Wine shows a host link by name as a reparse point but opens its target,
// whose handle shows none: its tag stays unread, a link).
TEST_F(ReparseEntryTest, EntriesAreJudgedByNameAndByHandle) {
  const std::wstring file = MakeFile(L"file", "text");
  const std::wstring folder = (dir_ / L"folder").wstring();
  ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));

  const std::optional<EntryKind> file_kind = KindAt(file);
  ASSERT_TRUE(file_kind);
  EXPECT_TRUE(file_kind->IsPlainFile());
  const std::optional<EntryKind> folder_kind = KindAt(folder);
  ASSERT_TRUE(folder_kind);
  EXPECT_TRUE(folder_kind->IsPlainFolder());

  const ScopedKernelHandle held(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  ASSERT_TRUE(held);
  const std::optional<EntryKind> held_kind = KindOfHandle(held.Get());
  ASSERT_TRUE(held_kind);
  EXPECT_TRUE(held_kind->IsPlainFile());

  ::SetLastError(0);
  EXPECT_FALSE(KindAt((dir_ / L"missing").wstring()));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  const std::wstring link = (dir_ / L"link").wstring();
  ASSERT_NE(testing::MakeJunction(link, folder), testing::LinkMade::kNone) << "the link was not made";
  const std::optional<EntryKind> link_kind = KindAt(link);
  ASSERT_TRUE(link_kind);
  EXPECT_TRUE(link_kind->IsLink());
  EXPECT_FALSE(link_kind->IsPlainFolder());
}

// A plain file needs no second open: the handle held is the one given, and
// reads the file.
TEST_F(ReparseEntryTest, APlainFileKeepsTheHandleThatHeldIt) {
  const std::wstring file = MakeFile(L"file", "text");
  ScopedKernelHandle held(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  ASSERT_TRUE(held);
  const HANDLE raw = held.Get();
  const FileIdentity identity = IdentityOfFile(raw);
  const ScopedKernelHandle ready = WithItsDataAt(std::move(held), file, GENERIC_READ, FILE_SHARE_READ);
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready.Get(), raw);
  EXPECT_EQ(IdentityOfFile(ready.Get()), identity);
  char text[8] = {};
  DWORD read = 0;
  ASSERT_TRUE(::ReadFile(ready.Get(), text, sizeof(text), &read, nullptr));
  EXPECT_EQ(std::string(text, read), "text");
}

}  // namespace
}  // namespace base
