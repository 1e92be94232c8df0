// Where the program's libraries come from when a library of a system name has
// been left in the program's folder: a probe program and the planted library
// are copied into a fresh folder, the probe loads as one part of the product
// does, and the case checks which file was loaded and whether the planted one
// ran at all.
//
// Wine keeps its own build of most system libraries ahead of a file of that
// name in the program's folder; of the names the product loads, Msftedit.dll
// propsys.dll and wevtapi.dll are among those it lets a native file take, as
// Windows does with any name, so the cases plant those.
#include "base/library_search.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "base/system_folders.h"
#include "base/text_conversion.h"
#include "testing/process/child_process.h"

namespace base {
namespace {

namespace fs = std::filesystem;

struct PlantCase {
  const char* what;
  const wchar_t* start;      // "entry": the installer's start-up narrowing first; "none": not
  const wchar_t* load;       // how the probe loads (see testing/dll_planting/library_load_probe.cc)
  const wchar_t* name;       // the planted library's name
  bool planted_runs;
};

void PrintTo(const PlantCase& c, std::ostream* out) { *out << c.what; }

std::wstring Lower(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
  return text;
}

class LibrarySearchPlantTest : public ::testing::TestWithParam<PlantCase> {};

TEST_P(LibrarySearchPlantTest, PlantedLibraryRunsOnlyWhereNothingKeepsItOut) {
  const PlantCase& c = GetParam();
  const testing_process::TempFolder folder;
  const std::wstring probe = folder.path() + L"\\probe.exe";
  const std::wstring planted = folder.path() + L"\\" + c.name;
  ASSERT_TRUE(::CopyFileW(testing_process::DosPath(QL_LIBRARY_LOAD_PROBE).c_str(), probe.c_str(), FALSE));
  ASSERT_TRUE(::CopyFileW(testing_process::DosPath(QL_PLANTED_LIBRARY).c_str(), planted.c_str(), FALSE));

  testing_process::ChildProcess child(L"\"" + probe + L"\" " + c.start + L" " + c.load + L" " + c.name);
  ASSERT_TRUE(child.started());
  const std::optional<std::string> loaded = child.ReadLine();
  ASSERT_TRUE(loaded.has_value()) << "the probe printed nothing";
  EXPECT_EQ(child.Wait(), std::optional<DWORD>(0));

  EXPECT_EQ(fs::exists(planted + L".ran"), c.planted_runs);
  const std::wstring expected = c.planted_runs ? planted : SystemFilePath(c.name);
  std::string line = *loaded;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  EXPECT_EQ(Lower(Utf8ToWide(line)), Lower(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LibrarySearchPlantTest,
    ::testing::Values(
        // The fixture itself: with nothing in the way the planted file wins,
        // so the cases below that see the system's file mean something.
        PlantCase{"bare_load_takes_the_planted_file", L"none", L"bare", L"Msftedit.dll", true},
        PlantCase{"bare_load_takes_the_planted_propsys", L"none", L"bare", L"PROPSYS.DLL", true},
        // What the installer's entry does for every load by bare name after it:
        // delay-loaded imports (wevtapi is one), the system's own loads, other
        // libraries' code.
        PlantCase{"entry_keeps_bare_loads_in_the_system_folder", L"entry", L"bare", L"Msftedit.dll", false},
        PlantCase{"entry_keeps_a_delay_loaded_import_in_the_system_folder", L"entry", L"bare", L"wevtapi.dll", false},
        // The product's own loads name the system folder, with or without the
        // entry's narrowing (other programs of the tree share this code).
        PlantCase{"system_load_takes_the_system_file", L"none", L"system", L"Msftedit.dll", false},
        PlantCase{"toast_functions_come_from_the_system_folder", L"none", L"toast", L"PROPSYS.DLL", false},
        PlantCase{"skin_control_module_by_bare_name_comes_from_the_system_folder", L"none", L"control",
                  L"Msftedit.dll", false},
        // The delay-load hook names the system folder itself: a delay-loaded
        // import stays out of the program's folder also where the entry
        // cannot narrow the search (a Windows 7 without the search flags).
        PlantCase{"delay_loaded_import_comes_from_the_system_folder_without_the_entry", L"none", L"delayed",
                  L"wevtapi.dll", false}),
    [](const ::testing::TestParamInfo<PlantCase>& info) { return std::string(info.param.what); });

// Loads the system folder's own file whatever the process's search order,
// and refuses what is not a system library's plain name or a full path.
TEST(LibrarySearchTest, SystemLibraryComesFromTheSystemFolder) {
  const HMODULE module = LoadSystemLibrary(L"msimg32.dll");
  ASSERT_NE(module, nullptr) << ::GetLastError();
  wchar_t path[MAX_PATH] = {};
  ASSERT_GT(::GetModuleFileNameW(module, path, MAX_PATH), 0u);
  EXPECT_EQ(Lower(path), Lower(SystemFilePath(L"msimg32.dll")));
  ::FreeLibrary(module);
}

TEST(LibrarySearchTest, LibraryWithItsFolderNeedsAFullPath) {
  for (const wchar_t* path : {L"", L"msimg32.dll", L"sub\\msimg32.dll", L"..\\msimg32.dll", L"C:msimg32.dll",
                              L"\\msimg32.dll"}) {
    ::SetLastError(0);
    EXPECT_EQ(LoadLibraryWithItsFolder(path), nullptr) << ::testing::PrintToString(std::wstring(path));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  const HMODULE module = LoadLibraryWithItsFolder(SystemFilePath(L"msimg32.dll"));
  ASSERT_NE(module, nullptr) << ::GetLastError();
  ::FreeLibrary(module);
}

}  // namespace
}  // namespace base
