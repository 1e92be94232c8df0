// The 7-Zip engine as the install stage writes it out of the program's packed
// resource: the very bytes of the engine that was packed, and nothing at all
// from a packed copy that is cut short or damaged.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive/archive_exception.h"
#include "archive/seven_zip_library.h"
#include "base/delete_tree.h"
#include "base/held_library.h"
#include "base/tests/access_lists.h"
#include "src/zephris_install/src/impl/install/unzip_tool.h"
#include "testing/process/wine_drive.h"
#include "testing/process/child_process.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// This program carries the packed engine as the installer does.
std::vector<uint8_t> CarriedPackedEngine() {
  const HMODULE self = ::GetModuleHandleW(nullptr);
  const HRSRC info = ::FindResourceW(self, MAKEINTRESOURCEW(103), L"CUSTOM");
  const HGLOBAL loaded = info != nullptr ? ::LoadResource(self, info) : nullptr;
  const auto* data = static_cast<const uint8_t*>(loaded != nullptr ? ::LockResource(loaded) : nullptr);
  if (data == nullptr) return {};
  return {data, data + ::SizeofResource(self, info)};
}

class UnzipToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / (L"ql-unzip-tool-" + std::to_wstring(::GetCurrentProcessId()));
    fs::create_directories(dir_);
    engine_ = ReadBytes(testing_process::DosPath(QL_SEVENZIP_DLL));
    packed_ = CarriedPackedEngine();
    ASSERT_GT(engine_.size(), 100000u);
    ASSERT_FALSE(packed_.empty());
  }
  void TearDown() override { (void)base::DeleteTree(dir_.wstring()); }

  fs::path target() const { return dir_ / L"engine" / L"7za.dll"; }
  // The engine's folder, held as the install stage holds it.
  base::Folder folder() const { return HoldUnzipToolFolder(target().parent_path().wstring()); }

  fs::path dir_;
  std::vector<uint8_t> engine_;
  std::vector<uint8_t> packed_;
};

// Whatever stood there before, the written engine is the DLL that was packed
// at build time, byte for byte; the resource holds less than half its size.
TEST_F(UnzipToolTest, CarriedEngineIsWrittenByteForByte) {
  fs::create_directories(target().parent_path());
  std::ofstream(target()) << "left from an earlier install";

  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(WriteUnzipTool(folder(), kUnzipToolName), 0u);
  const auto took = std::chrono::steady_clock::now() - start;
  RecordProperty("write_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));

  EXPECT_EQ(ReadBytes(target()), engine_);
  EXPECT_LT(packed_.size(), engine_.size() / 2);
}

// The engine is loaded as the one this program wrote only while it is that
// very file: another put in its place afterwards, even with the same bytes,
// is not loaded.
TEST_F(UnzipToolTest, OnlyTheWrittenEngineIsLoadedAsIt) {
  base::FileIdentity written;
  ASSERT_EQ(WriteUnzipTool(folder(), kUnzipToolName, &written), 0u);
  ASSERT_TRUE(written.IsKnown());
  { const arc::SevenZipLibrary library(target().wstring(), base::IsTheFile(written)); }
  // Made before the written one goes, so that it cannot be given its number.
  const fs::path other = target().parent_path() / L"other.dll";
  fs::copy_file(target(), other);
  ASSERT_TRUE(::MoveFileExW(other.c_str(), target().c_str(), MOVEFILE_REPLACE_EXISTING)) << ::GetLastError();
  ASSERT_EQ(ReadBytes(target()), engine_);
  try {
    const arc::SevenZipLibrary library(target().wstring(), base::IsTheFile(written));
    ADD_FAILURE() << "another file was loaded as the written engine";
  } catch (const arc::ArchiveException& e) {
    EXPECT_NE(std::string(e.what()).find("refused by its check"), std::string::npos) << e.what();
  }
  EXPECT_EQ(::GetModuleHandleW(target().c_str()), nullptr);
}

// A packed engine cut short or damaged anywhere is refused with the failure
// the install stage reports as "engine not written": nothing is left at the
// path, neither a partial engine nor the file that stood there.
TEST_F(UnzipToolTest, DamagedPackedEngineLeavesNothing) {
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
  };
  // Header: LZMA properties (5), engine size (8), CRC-32 (4); then the stream.
  const Case cases[] = {
      {"empty", [](std::vector<uint8_t>& p) { p.clear(); }},
      {"header only", [](std::vector<uint8_t>& p) { p.resize(17); }},
      {"cut in half", [](std::vector<uint8_t>& p) { p.resize(p.size() / 2); }},
      {"last byte missing", [](std::vector<uint8_t>& p) { p.pop_back(); }},
      {"a byte more", [](std::vector<uint8_t>& p) { p.push_back(0); }},
      {"a byte flipped in the stream", [](std::vector<uint8_t>& p) { p[p.size() / 2] ^= 0x10; }},
      {"a byte flipped near the stream's end", [](std::vector<uint8_t>& p) { p[p.size() - 8] ^= 0x01; }},
      {"properties out of range", [](std::vector<uint8_t>& p) { p[0] = 225; }},
      {"size one short", [](std::vector<uint8_t>& p) { --p[5]; }},
      {"size one more", [](std::vector<uint8_t>& p) { ++p[5]; }},
      {"size of gigabytes", [](std::vector<uint8_t>& p) { p[9] = 0x40; }},
      {"checksum wrong", [](std::vector<uint8_t>& p) { p[13] ^= 0x01; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> packed = packed_;
    c.damage(packed);
    fs::create_directories(target().parent_path());
    std::ofstream(target()) << "left from an earlier install";

    EXPECT_EQ(WriteUnzipTool(std::span<const uint8_t>(packed), folder(), kUnzipToolName),
              static_cast<DWORD>(ERROR_INVALID_DATA));

    std::error_code ec;
    EXPECT_FALSE(fs::exists(target(), ec));
  }
  // The same bytes undamaged: the cases above fail for their damage alone.
  EXPECT_EQ(WriteUnzipTool(std::span<const uint8_t>(packed_), folder(), kUnzipToolName), 0u);
  EXPECT_EQ(ReadBytes(target()), engine_);
}

// A program that carries no packed engine writes none and says so with a
// failure, which the install stage reports as "engine not written" (8).
TEST_F(UnzipToolTest, AProgramThatCarriesNoEngineFails) {
  fs::create_directories(target().parent_path());
  std::ofstream(target()) << "left from an earlier install";
  testing_process::ChildProcess writer(L"\"" + testing_process::DosPath(QL_UNZIP_TOOL_WRITER) + L"\" \"" +
                                       target().wstring() + L"\"");
  ASSERT_TRUE(writer.started());
  const std::optional<DWORD> code = writer.Wait(std::chrono::seconds(60));
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
  std::error_code ec;
  EXPECT_FALSE(fs::exists(target(), ec));
}

// The disk under the engine's folder fills while the engine is written: the
// failure is the system's word for a full disk, and no part of the engine is
// left where the stage would load it.
TEST_F(UnzipToolTest, ADiskThatFillsUnderTheEngineLeavesNothing) {
  wchar_t disk[MAX_PATH] = {};
  const DWORD length = ::GetEnvironmentVariableW(L"QL_ENGINE_DISK", disk, MAX_PATH);
  ASSERT_TRUE(length > 0 && length < MAX_PATH) << "QL_ENGINE_DISK is not set";
  const fs::path root(disk);
  std::error_code ec;
  if (fs::exists(root / L"REFUSED", ec)) {
    GTEST_SKIP() << "no small disk: the machine refused the tmpfs mount";
  }
  // The disk as a drive of its own: mounted in a folder, its root is a
  // reparse point, as a volume mounted in a folder is on Windows, and no
  // folder of the installer's is made below a link. Nor below a root that
  // everyone may change, as Wine shows a tmpfs root: this one is given the
  // list of a data drive's root, which lets others read it.
  ASSERT_TRUE(base::testing::OpenUp(root.wstring(), base::testing::kReadableSddl));
  const std::wstring host = root.wstring().substr(2);
  const testing_process::MappedWineDrive drive(L'V', std::string(host.begin(), host.end()));
  ASSERT_TRUE(drive.mapped()) << drive.failure();
  ULARGE_INTEGER free_bytes{};
  ASSERT_TRUE(::GetDiskFreeSpaceExW(L"V:\\", &free_bytes, nullptr, nullptr));
  ASSERT_LT(free_bytes.QuadPart, engine_.size()) << "the disk has room for the engine";
  ASSERT_GT(free_bytes.QuadPart, 0u);
  const fs::path box = L"V:\\box";
  ASSERT_TRUE(::CreateDirectoryW(box.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS);
  const fs::path engine = box / L"engine" / L"7za.dll";

  EXPECT_EQ(WriteUnzipTool(HoldUnzipToolFolder(engine.parent_path().wstring()), kUnzipToolName),
            static_cast<DWORD>(ERROR_DISK_FULL));

  EXPECT_FALSE(fs::exists(engine, ec));
  (void)base::DeleteTree(box.wstring());
}

}  // namespace
