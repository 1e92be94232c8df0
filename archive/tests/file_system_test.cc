#include "archive/file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>

#include "archive/archive_exception.h"
#include "archive/disk_item.h"
#include "archive/disk_item_indexer.h"
#include "archive/tests/test_util.h"
#include "base/tests/reparse_points.h"

namespace arc {
namespace {

using testing::Exists;
using testing::IsFolder;
using testing::TempDir;
using testing::WriteFileBytes;

TEST(FileSystemTest, CreateDirectoryTreeMakesEveryMissingParent) {
  TempDir dir;
  const std::wstring deep = dir / L"a\\b\\c";
  ASSERT_TRUE(CreateDirectoryTree(deep));
  EXPECT_TRUE(IsFolder(dir / L"a") && IsFolder(dir / L"a\\b") && IsFolder(deep));
  EXPECT_TRUE(CreateDirectoryTree(deep));          // already there
  EXPECT_TRUE(CreateDirectoryTree(deep + L"\\"));  // trailing separator
  EXPECT_TRUE(CreateDirectoryTree(dir / L"x/y"));  // either separator
  EXPECT_TRUE(IsFolder(dir / L"x\\y"));
  EXPECT_TRUE(CreateDirectoryTree(L"C:\\"));  // an existing drive root

  WriteFileBytes(dir / L"a\\file", "x");
  EXPECT_FALSE(CreateDirectoryTree(dir / L"a\\file\\sub"));
  EXPECT_FALSE(CreateDirectoryTree(dir / L"a\\file"));  // a file stands where the folder goes

  // A drive letter that Wine does not map.
  for (wchar_t letter = L'Q'; letter <= L'Y'; ++letter) {
    const std::wstring root = std::wstring(1, letter) + L":\\";
    if (::GetDriveTypeW(root.c_str()) != DRIVE_NO_ROOT_DIR) continue;
    EXPECT_FALSE(CreateDirectoryTree(root));
    EXPECT_FALSE(CreateDirectoryTree(root + L"a\\b"));
    break;
  }
}

TEST(FileSystemTest, DeleteFileForceRemovesReadOnlyFilesButNotFolders) {
  TempDir dir;
  const std::wstring file = dir / L"ro.txt";
  WriteFileBytes(file, "read only");
  ASSERT_TRUE(::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(DeleteFileForce(file));
  EXPECT_FALSE(Exists(file));
  ASSERT_TRUE(CreateDirectoryTree(dir / L"folder"));
  EXPECT_FALSE(DeleteFileForce(dir / L"folder"));
  EXPECT_TRUE(IsFolder(dir / L"folder"));
}

// Clearing the attribute to delete one name would change the file under its
// other name too.
TEST(FileSystemTest, DeleteFileForceLeavesAReadOnlyFileWithASecondName) {
  TempDir dir;
  const std::wstring file = dir / L"ro.txt";
  const std::wstring second = dir / L"second-name.txt";
  WriteFileBytes(file, "read only");
  ASSERT_TRUE(::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(::CreateHardLinkW(second.c_str(), file.c_str(), nullptr)) << ::GetLastError();

  EXPECT_FALSE(DeleteFileForce(file));

  EXPECT_TRUE(Exists(file));
  EXPECT_NE(::GetFileAttributesW(second.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  for (const std::wstring& name : {file, second}) ::SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(FileSystemTest, FindFileInfoDescribesFilesFoldersAndDrives) {
  TempDir dir;
  WriteFileBytes(dir / L"data.bin", std::string(1234, 'z'));
  FileInfo info;
  ASSERT_TRUE(FindFileInfo(dir / L"data.bin", info));
  EXPECT_EQ(info.size, 1234u);
  EXPECT_EQ(info.name, L"data.bin");
  EXPECT_FALSE(info.IsDir());
  EXPECT_FALSE(info.is_alt_stream);

  ASSERT_TRUE(FindFileInfo(dir.Path(), info));
  EXPECT_TRUE(info.IsDir());

  ASSERT_TRUE(FindFileInfo(L"C:\\", info));
  EXPECT_EQ(info.name, L"C:");
  EXPECT_TRUE(info.IsDir());

  EXPECT_FALSE(FindFileInfo(dir / L"missing.bin", info));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(FileSystemTest, FindFileInfoOnAStreamNameNeverReportsTheFileItself) {
  TempDir dir;
  WriteFileBytes(dir / L"file.txt", "main data");
  FileInfo info;
  // Alternate streams depend on the file system; where there is none the
  // lookup must fail rather than describe the plain file.
  if (FindFileInfo(dir / L"file.txt:extra", info)) {
    EXPECT_TRUE(info.is_alt_stream);
    EXPECT_EQ(info.name, L"file.txt:extra");
  } else {
    SUCCEED();
  }
  EXPECT_FALSE(FindFileInfo(dir / L"nothing.txt:extra", info));
}

TEST(FileSystemTest, PathPrefixes) {
  using namespace path_prefix;
  struct Row {
    const wchar_t* path;
    size_t root;
  };
  const Row rows[] = {
      {L"C:\\a\\b", 3},           {L"c:/a", 3},
      {L"relative\\x", 0},        {L"\\rooted", 1},
      {L"\\\\server\\share\\x", 15}, {L"\\\\server", 0},
      {L"\\\\.\\COM1", 4},        {L"\\\\?\\C:\\x", 7},
      {L"\\\\?\\UNC\\srv\\sh\\x", 15}, {L"", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(RootPrefixLength(row.path), row.root);
  }
  EXPECT_EQ(ServerPrefixLength(L"\\\\server\\share"), 7u);
  EXPECT_EQ(ServerPrefixLength(L"\\\\?\\UNC\\srv\\share"), 4u);
  EXPECT_EQ(ServerPrefixLength(L"\\\\.\\pipe"), 0u);
  EXPECT_TRUE(IsDriveRootPath(L"C:\\"));
  EXPECT_TRUE(IsDriveRootPath(L"\\\\?\\D:\\"));
  EXPECT_FALSE(IsDriveRootPath(L"C:\\a"));
  EXPECT_EQ(FindSeparator(L"ab/c\\d"), 2u);
  EXPECT_EQ(FindSeparator(L"abc"), std::wstring::npos);
}

TEST(FileSystemTest, NameWithoutExtension) {
  const struct {
    const wchar_t* path;
    const wchar_t* name;
  } rows[] = {
      {L"C:\\dl\\core.7z", L"core"},
      {L"dl/core.tar.gz", L"core.tar"},  // only the last extension goes
      {L"C:\\my.dl\\core", L"core"},  // a dot in a folder name is not an extension
      {L"core", L"core"},
      {L"folder\\", L""},
      {L"", L""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(NameWithoutExtension(row.path), row.name);
  }
}

TEST(DiskItemTest, PathsInsideTheArchive) {
  TempDir dir;
  WriteFileBytes(dir / L"one.txt", "1");
  ASSERT_TRUE(CreateDirectoryTree(dir / L"folder\\sub"));

  EXPECT_EQ(DiskItem(dir / L"one.txt").InArchivePath(), L"one.txt");  // absolute: bare name
  const DiskItem folder(dir / L"folder\\");
  EXPECT_EQ(folder.Path(), dir / L"folder");
  EXPECT_TRUE(folder.IsDir());
  EXPECT_EQ(DiskItem(dir / L"one.txt", L"renamed.txt").InArchivePath(), L"renamed.txt");

  // Relative paths keep their folders unless they hold a "." before a separator.
  wchar_t previous[MAX_PATH];
  ::GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(::SetCurrentDirectoryW(dir.Path().c_str()));
  EXPECT_EQ(DiskItem(L"folder\\sub").InArchivePath(), L"folder\\sub");
  EXPECT_EQ(DiskItem(L".\\one.txt").InArchivePath(), L"one.txt");
  EXPECT_EQ(DiskItem(L"folder\\..\\one.txt").InArchivePath(), L"one.txt");
  ::SetCurrentDirectoryW(previous);

  try {
    DiskItem missing(dir / L"missing");
    ADD_FAILURE() << "no exception";
  } catch (const ArchiveException& e) {
    EXPECT_EQ(std::string(e.what()), "Invalid path '" + WideToUtf8(dir / L"missing") + "'!");
    EXPECT_EQ(e.ErrorCode(), HResultFromWin32(ERROR_FILE_NOT_FOUND));
  }
}

TEST(DiskItemIndexerTest, ListsFoldersAndMatchesWildcards) {
  TempDir dir;
  ASSERT_TRUE(CreateDirectoryTree(dir / L"root\\inner"));
  WriteFileBytes(dir / L"root\\a.txt", "a");
  WriteFileBytes(dir / L"root\\b.log", "b");
  WriteFileBytes(dir / L"root\\inner\\c.txt", "c");

  std::vector<DiskItem> all = IndexDiskPaths({dir / L"root"}, false);
  std::vector<std::wstring> names;
  for (const DiskItem& item : all) names.push_back(item.InArchivePath());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::wstring>{L"root", L"root\\a.txt", L"root\\b.log", L"root\\inner",
                                              L"root\\inner\\c.txt"}));
  EXPECT_TRUE(IndexDiskPaths({dir / L"root"}, true).empty());

  std::vector<DiskItem> txt;
  DiskItemIndexer(DiskItem(dir / L"root"), L"*.txt").ListDirectory(txt, true, L"");
  names.clear();
  for (const DiskItem& item : txt) names.push_back(item.Name());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::wstring>{L"a.txt", L"c.txt"}));

  EXPECT_THROW(DiskItemIndexer(DiskItem(dir / L"root\\a.txt"), L""), ArchiveException);

  struct Match {
    const wchar_t* pattern;
    const wchar_t* name;
    bool matches;
  };
  const Match matches[] = {{L"", L"x", true},          {L"*", L"", true},          {L"a?c", L"abc", true},
                           {L"a?c", L"ac", false},     {L"*.txt", L"a.txt", true}, {L"*.txt", L"a.TXT", false},
                           {L"a*b*c", L"axxbyyc", true}, {L"a*b*c", L"axxbyy", false}};
  for (const Match& m : matches) {
    EXPECT_EQ(WildcardMatch(m.pattern, m.name), m.matches) << m.pattern << " / " << m.name;
  }
}

// What a user who can write a folder may plant in a tree the archive layer
// lists: a link, in the tree or in the tree's place, a chain of folders far
// deeper, or a folder of more entries, than any the product packs. Each
// planting returns the path to list (empty: it failed); `victim` holds one
// file, "precious", that no listing may reach.
struct PlantedTreeCase {
  const char* name;
  std::function<std::wstring(const std::wstring& dir, const std::wstring& victim)> plant;
  uint32_t refusal;  // the Win32 error of the refusal; 0: listed
  size_t listed = 0;  // entries, when listed
};

void PrintTo(const PlantedTreeCase& c, std::ostream* os) { *os << c.name; }

// A chain of `levels` folders below `dir`\root, made through a long path.
std::wstring PlantChain(const std::wstring& dir, int levels) {
  std::wstring path = L"\\\\?\\" + dir + L"\\root";
  if (!::CreateDirectoryW(path.c_str(), nullptr)) return {};
  for (int level = 0; level < levels; ++level) {
    path += L"\\d";
    if (!::CreateDirectoryW(path.c_str(), nullptr)) return {};
  }
  return dir + L"\\root";
}

class PlantedTreeTest : public ::testing::TestWithParam<PlantedTreeCase> {};

TEST_P(PlantedTreeTest, IsRefusedOrListedWhole) {
  const PlantedTreeCase& c = GetParam();
  TempDir dir;
  const std::wstring victim = dir / L"victim";
  ASSERT_TRUE(CreateDirectoryTree(victim));
  WriteFileBytes(victim + L"\\precious", "precious");
  const std::wstring root = c.plant(dir.Path(), victim);
  ASSERT_FALSE(root.empty()) << "not planted";

  std::vector<DiskItem> listed;
  bool refused = false;
  try {
    DiskItemIndexer(DiskItem(root), L"").ListDirectory(listed, true, L"");
  } catch (const ArchiveException& e) {
    refused = true;
    EXPECT_EQ(e.ErrorCode(), HResultFromWin32(c.refusal)) << e.what();
  }
  EXPECT_EQ(refused, c.refusal != 0);
  if (!refused) {
    EXPECT_EQ(listed.size(), c.listed);
  }
  // What was listed before the refusal holds nothing the link led to.
  for (const DiskItem& item : listed) EXPECT_NE(item.Name(), L"precious") << "listed through the link";
  // The host removes what Wine cannot: a link it made, and long chains.
  if (c.refusal != 0 || c.listed > 64) {
    ASSERT_TRUE(base::testing::RemoveTreeOnHost(dir.Path() + L"\\root"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlantedTreeTest,
    ::testing::Values(
        PlantedTreeCase{"JunctionInTheTree",
                        [](const std::wstring& dir, const std::wstring& victim) {
                          if (!CreateDirectoryTree(dir + L"\\root\\inner")) return std::wstring();
                          WriteFileBytes(dir + L"\\root\\a.txt", "a");
                          const auto made = base::testing::MakeJunction(dir + L"\\root\\inner\\link", victim);
                          return made == base::testing::LinkMade::kNone ? std::wstring() : dir + L"\\root";
                        },
                        ERROR_CANT_ACCESS_FILE},
        PlantedTreeCase{"JunctionInTheTreesPlace",
                        [](const std::wstring& dir, const std::wstring& victim) {
                          const auto made = base::testing::MakeJunction(dir + L"\\root", victim);
                          return made == base::testing::LinkMade::kNone ? std::wstring() : dir + L"\\root";
                        },
                        ERROR_CANT_ACCESS_FILE},
        PlantedTreeCase{"ChainAtTheBound",
                        [](const std::wstring& dir, const std::wstring&) { return PlantChain(dir, 128); }, 0, 128},
        PlantedTreeCase{"ChainBeyondTheBound",
                        [](const std::wstring& dir, const std::wstring&) { return PlantChain(dir, 129); },
                        ERROR_FILENAME_EXCED_RANGE},
        // Made by the host, where a file costs far less than under Wine.
        PlantedTreeCase{"MoreEntriesThanTheBound",
                        [](const std::wstring& dir, const std::wstring&) {
                          constexpr int kFiles = 65537;
                          const std::wstring root = dir + L"\\root";
                          if (!CreateDirectoryTree(root)) return std::wstring();
                          std::wstring host = base::testing::QuotedHostPath(root);
                          if (host.size() < 2) return std::wstring();
                          host = host.substr(1, host.size() - 2);
                          const std::wstring last = root + L"\\f" + std::to_wstring(kFiles);
                          const bool made = base::testing::RunHostProgram(
                              L"Z:\\bin\\sh -c \"cd '" + host + L"' && seq 1 " + std::to_wstring(kFiles) +
                                  L" | sed s/^/f/ | xargs touch\"",
                              [&] { return Exists(last); });
                          return made ? root : std::wstring();
                        },
                        ERROR_NOT_ENOUGH_QUOTA}),
    [](const ::testing::TestParamInfo<PlantedTreeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace arc
