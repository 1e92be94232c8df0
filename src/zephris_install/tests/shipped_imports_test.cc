// Whether Windows 7, the oldest system the installer supports, can start what
// ships: the installer program and the 7-Zip engine it carries and writes out.
// A function or DLL the loader cannot find stops a program before its first
// line runs (or, delay-loaded, at its first call), so no shipped image may
// import a function newer than Windows 7 or from a DLL Windows 7 lacks.
//
// The images are read as bytes; the test runs under Wine only because the
// Windows build is the one that knows the images and the SDK they were built
// against (the newer functions come from that SDK's headers, see
// cmake/newer-windows-functions.cmake).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/scoped_handle.h"
#include "src/zephris_install/src/impl/install/packed_unzip_tool.h"
#include "src/zephris_install/tests/installer_test_util.h"
#include "src/zephris_install/tests/pe_imports.h"
#include "testing/process/child_process.h"  // DosPath

namespace {

const std::set<std::string, std::less<>>& NewerThanWindows7() {
  static const std::set<std::string, std::less<>> names = {
#include "newer_windows_functions.inc"
  };
  return names;
}

// DLLs that came with later Windows releases. The API-set DLLs are refused
// as a whole: the mingw-w64 import libraries name the classic DLLs, so an
// API-set import comes from a library built for a later Windows, and Windows 7
// knows only a few of the sets.
constexpr std::string_view kDllsWindows7Lacks[] = {
    "shcore.dll", "combase.dll", "wintypes.dll", "windows.storage.dll", "twinapi.appcore.dll", "dcomp.dll",
    "coremessaging.dll", "kernel.appcore.dll", "bcp47langs.dll", "mrmcorer.dll", "d3d12.dll", "d3d11on12.dll",
    "dxcore.dll", "icu.dll", "icuuc.dll", "icuin.dll", "ucrtbase.dll", "vcruntime140.dll", "msvcp140.dll",
};

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

bool DllWindows7Lacks(const std::string& dll) {
  const std::string name = Lower(dll);
  if (name.starts_with("api-ms-win-") || name.starts_with("ext-ms-")) return true;
  return std::find(std::begin(kDllsWindows7Lacks), std::end(kDllsWindows7Lacks), name) != std::end(kDllsWindows7Lacks);
}

std::wstring ShippedInstallerPath() { return testing_process::DosPath(QL_INSTALLER_EXE); }

std::vector<uint8_t> InstallerBytes() {
  const std::string bytes = installer_test::ReadFile(std::filesystem::path(ShippedInstallerPath()));
  return {bytes.begin(), bytes.end()};
}

// The 7-Zip engine as an install writes it out: resource 103 of type CUSTOM
// of the installer program, unpacked.
std::vector<uint8_t> CarriedEngineBytes() {
  const base::ScopedModule installer(
      ::LoadLibraryExW(ShippedInstallerPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
  if (!installer) return {};
  const HRSRC info = ::FindResourceW(installer.Get(), MAKEINTRESOURCEW(103), L"CUSTOM");
  const HGLOBAL loaded = info != nullptr ? ::LoadResource(installer.Get(), info) : nullptr;
  const auto* data = static_cast<const uint8_t*>(loaded != nullptr ? ::LockResource(loaded) : nullptr);
  if (data == nullptr) return {};
  return UnpackUnzipTool({data, ::SizeofResource(installer.Get(), info)}).value_or(std::vector<uint8_t>());
}

struct ShippedImage {
  const char* name;
  std::vector<uint8_t> (*bytes)();
  // The installer loads some system DLLs at their first call
  // (src/zephris_install/CMakeLists.txt): those functions count as well.
  bool delay_loads;
};

void PrintTo(const ShippedImage& image, std::ostream* out) { *out << image.name; }

const ShippedImage kShipped[] = {
    {"QuilloraneInstaller", InstallerBytes, true},
    {"SevenZipEngine", CarriedEngineBytes, false},
};

class ShippedImportsTest : public testing::TestWithParam<ShippedImage> {};

TEST_P(ShippedImportsTest, ImportsNothingNewerThanWindows7) {
  const std::vector<uint8_t> bytes = GetParam().bytes();
  ASSERT_FALSE(bytes.empty()) << "the image could not be read";
  std::vector<pe_imports::Import> imports;
  ASSERT_NO_THROW(imports = pe_imports::ReadImports(bytes));
  // Every program of the kind imports from kernel32: an empty or foreign
  // table would pass the checks below for nothing.
  ASSERT_TRUE(std::any_of(imports.begin(), imports.end(),
                          [](const pe_imports::Import& i) { return Lower(i.dll) == "kernel32.dll"; }));
  EXPECT_EQ(std::any_of(imports.begin(), imports.end(), [](const pe_imports::Import& i) { return i.delayed; }),
            GetParam().delay_loads);

  std::vector<std::string> refused;
  for (const pe_imports::Import& import : imports) {
    const std::string where = import.dll + "!" + (import.function.empty() ? "#ordinal" : import.function) +
                              (import.delayed ? " (delay-loaded)" : "");
    if (DllWindows7Lacks(import.dll)) {
      refused.push_back(where + ": a DLL that Windows 7 lacks");
    } else if (NewerThanWindows7().contains(import.function)) {
      refused.push_back(where + ": newer than Windows 7");
    }
  }
  EXPECT_TRUE(refused.empty()) << ::testing::PrintToString(refused);
}

// The libraries Windows maps from its system folder whatever the search order
// (its known DLLs), in Windows 7 and in every later release alike.
constexpr std::string_view kKnownDlls[] = {
    "advapi32.dll", "clbcatq.dll", "comdlg32.dll", "gdi32.dll", "imagehlp.dll", "imm32.dll",
    "kernel32.dll", "msctf.dll",   "msvcrt.dll",   "normaliz.dll", "nsi.dll",    "ole32.dll",
    "oleaut32.dll", "psapi.dll",   "rpcrt4.dll",   "sechost.dll", "setupapi.dll", "shell32.dll",
    "shlwapi.dll",  "user32.dll",  "wldap32.dll",  "ws2_32.dll",
};

// The installer runs elevated from a folder its user can write, and the
// engine from the folder it is written to. A library imported at the start
// is loaded before the program's first line could narrow the search, from
// the program's own folder first unless Windows knows it: only known DLLs
// may be imported so; the rest are loaded at their first call, from the
// system folder (base/library_search.h).
TEST_P(ShippedImportsTest, ImportsAtItsStartOnlyLibrariesOfTheSystemFolder) {
  const std::vector<uint8_t> bytes = GetParam().bytes();
  ASSERT_FALSE(bytes.empty()) << "the image could not be read";
  std::vector<pe_imports::Import> imports;
  ASSERT_NO_THROW(imports = pe_imports::ReadImports(bytes));
  std::set<std::string> at_start;
  for (const pe_imports::Import& import : imports) {
    if (!import.delayed) at_start.insert(Lower(import.dll));
  }
  ASSERT_TRUE(at_start.contains("kernel32.dll")) << "no import table read";
  std::vector<std::string> unknown;
  for (const std::string& dll : at_start) {
    if (std::find(std::begin(kKnownDlls), std::end(kKnownDlls), dll) == std::end(kKnownDlls)) unknown.push_back(dll);
  }
  EXPECT_TRUE(unknown.empty()) << ::testing::PrintToString(unknown);
}

INSTANTIATE_TEST_SUITE_P(Shipped, ShippedImportsTest, testing::ValuesIn(kShipped),
                         [](const testing::TestParamInfo<ShippedImage>& info) { return info.param.name; });

// The list the checks rely on holds the later releases' functions, those the
// header comparison finds and those the headers leave unguarded, and none
// that Windows 7 (or Vista) has.
struct ListedCase {
  const char* function;
  bool newer;
};

TEST(NewerThanWindows7Test, ListsLaterFunctionsOnly) {
  const ListedCase cases[] = {
      {"GetSystemTimePreciseAsFileTime", true},  // Windows 8
      {"CreateFile2", true},                     // Windows 8
      {"GetDpiForWindow", true},                 // Windows 10
      {"AdjustWindowRectExForDpi", true},        // Windows 10
      {"SetThreadDpiAwarenessContext", true},    // Windows 10
      {"GetSystemTimeAsFileTime", false},
      {"CreateFileW", false},
      {"GetTickCount64", false},                 // Vista
      {"SetProcessDPIAware", false},             // Vista
  };
  for (const ListedCase& c : cases) {
    EXPECT_EQ(NewerThanWindows7().contains(c.function), c.newer) << c.function;
  }
}

}  // namespace
