#include "base/path_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/text_conversion.h"

namespace base {
namespace {

namespace fs = std::filesystem;

// Paths of every shape the program meets or could be handed: drives, UNC,
// long-path prefixes, relative names, trailing and repeated separators of
// both kinds, dot names, empty.
std::vector<std::wstring> Shapes() {
  std::vector<std::wstring> shapes = {
      L"",
      L"C:",
      L"C:\\",
      L"C:/",
      L"C:\\\\",
      L"C:a",
      L"C:a\\b",
      L"C:\\a",
      L"C:\\a\\",
      L"C:\\a\\\\",
      L"C:\\a\\b",
      L"C:\\a\\b\\",
      L"C:\\a//b",
      L"C:/a/b/",
      L"c:\\a",
      L"D:\\x",
      L"\\",
      L"/",
      L"\\\\",
      L"\\\\\\",
      L"\\\\\\a",
      L"\\/a",
      L"\\a",
      L"\\a\\",
      L"\\a\\b",
      L"\\\\server",
      L"\\\\server\\",
      L"\\\\server\\share",
      L"\\\\server\\share\\",
      L"\\\\server\\share\\a\\b",
      L"//server/share/a",
      L"\\\\?\\C:\\a\\b",
      L"\\\\?\\C:\\a\\..\\b",
      L"\\\\?\\UNC\\server\\share\\a",
      L"\\\\.\\pipe\\x",
      L"a",
      L"a\\",
      L"a\\b",
      L"a\\b\\",
      L"a/b",
      L"a\\b/",
      L"/a/./b/../",
      L"C:\\a\\..\\..",
      L".",
      L"..",
      L".\\",
      L"..\\",
      L"..\\..",
      L".\\..",
      L"..\\.\\..",
      L"a\\..",
      L"a\\..\\",
      L"a\\..\\..",
      L"a\\..\\..\\b",
      L"a\\.\\b",
      L"a\\b\\..\\..\\..\\c",
      L"a\\b\\.",
      L"a\\b\\.\\",
      L"a\\b\\..",
      L"a\\b\\..\\",
      L"..\\a\\..\\..",
      L".\\..\\.\\..",
      L"C:\\..",
      L"C:\\..\\a",
      L"C:\\a\\..",
      L"C:\\a\\..\\..\\b",
      L"C:\\a\\.\\b\\.\\",
      L"C:..",
      L"C:..\\a",
      L"C:a\\..",
      L"\\..\\a",
      L"\\\\server\\..\\a",
      L"\\\\server\\share\\..\\..\\a",
      L"C:\\Program Files (x86)\\Orvalis\\Quillorane\\",
      L"a b\\c.d.e",
      L"a:b",
      L"x\\y:z",
      L"\x4e2d\x6587\\\x6587\x4ef6.txt",
  };
  // Longer than MAX_PATH, plain and with the long-path prefix.
  std::wstring deep = L"C:";
  for (int i = 0; i < 40; ++i) deep += L"\\folder" + std::to_wstring(i);
  shapes.push_back(deep);
  shapes.push_back(deep + L"\\");
  shapes.push_back(deep + L"\\..\\x");
  shapes.push_back(L"\\\\?\\" + deep);
  return shapes;
}

std::vector<std::wstring> Names() {
  return {L"",       L"x",       L"x\\y",   L"x\\",      L".",         L"..",       L"\\x",     L"/x",
          L"C:",     L"C:x",     L"C:\\x",  L"c:x",      L"D:x",       L"D:\\x",    L"\\\\server\\share",
          L"\\\\server", L"\\\\?\\C:\\x", L"Setup.exe", L"a b\\c.dll", L"x/y", L"resources/icon/apk.ico"};
}

// Each helper answers what the library's path class answers for every shape.
TEST(PathTextTest, AnswersAsTheLibraryPathDoes) {
  for (const std::wstring& shape : Shapes()) {
    SCOPED_TRACE(::testing::Message() << "path " << WideToUtf8(shape));
    const fs::path path(shape);
    EXPECT_EQ(ParentPath(shape), path.parent_path().wstring());
    EXPECT_EQ(FileNameOf(shape), path.filename().wstring());
    EXPECT_EQ(RootNameOf(shape), path.root_name().wstring());
    EXPECT_EQ(IsAbsolutePath(shape), path.is_absolute());
    EXPECT_EQ(LexicallyNormal(shape), path.lexically_normal().wstring());
    for (const std::wstring& name : Names()) {
      SCOPED_TRACE(::testing::Message() << "name " << WideToUtf8(name));
      EXPECT_EQ(JoinPath(shape, name), (path / name).wstring());
    }
  }
}

struct Case {
  const wchar_t* path;
  const wchar_t* expected;
};

TEST(PathTextTest, JoinsWithOneBackslash) {
  const struct {
    const wchar_t* folder;
    const wchar_t* name;
    const wchar_t* expected;
  } cases[] = {
      {L"C:\\a", L"b", L"C:\\a\\b"},
      {L"C:\\a\\", L"b", L"C:\\a\\b"},
      {L"C:\\", L"b", L"C:\\b"},
      {L"C:", L"b", L"C:b"},
      {L"", L"b", L"b"},
      {L"C:\\a", L"", L"C:\\a\\"},
      {L"C:\\a", L"D:\\b", L"D:\\b"},
      {L"C:\\a", L"\\b", L"C:\\b"},
      {L"\\\\server\\share", L"b", L"\\\\server\\share\\b"},
      {L"\\\\?\\C:\\a", L"b", L"\\\\?\\C:\\a\\b"},
  };
  for (const auto& c : cases) EXPECT_EQ(JoinPath(c.folder, c.name), c.expected) << WideToUtf8(c.folder) << " + " << WideToUtf8(c.name);
}

TEST(PathTextTest, ParentIsTheFolderAbove) {
  const Case cases[] = {
      {L"C:\\a\\b", L"C:\\a"}, {L"C:\\a\\b\\", L"C:\\a\\b"}, {L"C:\\a", L"C:\\"},
      {L"C:\\", L"C:\\"},      {L"a", L""},                  {L"", L""},
      {L"\\\\server\\share\\x", L"\\\\server\\share"},        {L"C:\\a\\\\b", L"C:\\a"},
  };
  for (const auto& c : cases) EXPECT_EQ(ParentPath(c.path), c.expected) << WideToUtf8(c.path);
}

TEST(PathTextTest, NormalFormDropsDotsAndRepeats) {
  const Case cases[] = {
      {L"C:/a//b/./c/../d", L"C:\\a\\b\\d"}, {L"C:\\..\\a", L"C:\\a"}, {L"a\\..", L"."},
      {L"..\\..\\a", L"..\\..\\a"},          {L"", L""},              {L"a\\b\\..\\", L"a\\"},
      // The library never took "\\\\server" for a root name: its separators
      // collapse like any others.
      {L"\\\\server\\share\\.\\x", L"\\server\\share\\x"},
  };
  for (const auto& c : cases) EXPECT_EQ(LexicallyNormal(c.path), c.expected) << WideToUtf8(c.path);
}

}  // namespace
}  // namespace base
