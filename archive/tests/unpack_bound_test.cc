// What an extraction may unpack: archives made by Debian's 7zz
// (testing/archive), read by the engine the product carries, or by a stand-in
// engine library whose listing lies about the sizes (listed_size_engine.cc).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_exception.h"
#include "archive/archive_extractor.h"
#include "archive/archive_format.h"
#include "archive/seven_zip_library.h"
#include "archive/system_message.h"
#include "archive/tests/test_util.h"
#include "archive/unpack_bound.h"

namespace arc {
namespace {

using testing::Exists;
using testing::Failure;
using testing::ListTree;
using testing::TempDir;

constexpr uint64_t kZerosUnpacked = 8u << 20;  // zeros.7z holds 8 MiB of zeros

std::wstring BesideTheProgram(const wchar_t* name) {
  const std::wstring engine = testing::EnginePath();
  return engine.substr(0, engine.find_last_of(L'\\') + 1) + name;
}

uint64_t FileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Bytes of every file below `root`.
uint64_t BytesBelow(const std::wstring& root) {
  uint64_t bytes = 0;
  for (const std::wstring& item : ListTree(root)) bytes += FileSize(root + L"\\" + item);
  return bytes;
}

enum class Listing { kTrue, kOneBytePerFile, kAnExbibytePerFile };

struct BoundCase {
  const char* name;
  Listing listing;
  const wchar_t* archive;
  UnpackLimits limits;
  // Added to the smallest ratio that lets the archive's 8 MiB of zeros
  // through, when set, as the case's max_ratio.
  std::optional<int> ratio_beside_the_zeros;
  const char* refusal;  // a part of the refusal's message; nullptr: it unpacks
};

void PrintTo(const BoundCase& c, std::ostream* out) { *out << c.name; }

class UnpackBoundTest : public ::testing::TestWithParam<BoundCase> {
 protected:
  void SetUp() override {
    data_ = testing::LinuxFolderFromEnv("QL_ARCHIVE_TEST_DATA");
    ASSERT_FALSE(data_.empty()) << "QL_ARCHIVE_TEST_DATA is not set";
    ASSERT_TRUE(Exists(data_ + L"\\zeros.7z")) << "the test archives were not made";
  }

  std::wstring data_;
};

TEST_P(UnpackBoundTest, RefusesOrUnpacksAsTheLimitsSay) {
  const BoundCase& c = GetParam();
  const std::wstring archive = data_ + L"\\" + c.archive;
  UnpackLimits limits = c.limits;
  if (c.ratio_beside_the_zeros) {
    const uint64_t size = FileSize(archive);
    ASSERT_GT(size, 0u);
    limits.max_ratio = (kZerosUnpacked + size - 1) / size + *c.ratio_beside_the_zeros;
  }

  const bool lies = c.listing != Listing::kTrue;
  const SevenZipLibrary library(lies ? BesideTheProgram(L"listed_size_engine.dll") : testing::EnginePath());
  if (lies) {
    using SetListedSize = void(WINAPI*)(UINT64);
    const auto set = reinterpret_cast<SetListedSize>(reinterpret_cast<void (*)()>(
        ::GetProcAddress(::GetModuleHandleW(L"listed_size_engine.dll"), "SetListedSize")));
    ASSERT_NE(set, nullptr);
    set(c.listing == Listing::kOneBytePerFile ? 1 : uint64_t{1} << 60);
  }
  ArchiveExtractor extractor(library, ArchiveFormats::SevenZipFormat);
  extractor.SetUnpackLimits(limits);
  TempDir out;
  const std::wstring target = out / L"unpacked";

  if (c.refusal == nullptr) {
    extractor.ExtractArchive(archive, testing::Held(target));
    // Whole: as the product's engine unpacks it without limits.
    const SevenZipLibrary engine(testing::EnginePath());
    ArchiveExtractor(engine, ArchiveFormats::SevenZipFormat).ExtractArchive(archive, testing::Held(out / L"unbounded"));
    EXPECT_EQ(ListTree(target), ListTree(out / L"unbounded"));
    EXPECT_EQ(BytesBelow(target), BytesBelow(out / L"unbounded"));
    return;
  }
  const ArchiveException e = Failure([&] { extractor.ExtractArchive(archive, testing::Held(target)); });
  // A volume too small is told apart from an archive past its bound.
  const bool by_free_space = std::string(c.refusal).find("free space") != std::string::npos;
  EXPECT_EQ(e.ErrorCode(), by_free_space ? kUnpackPastFreeSpace : kUnpackBoundPassed);
  EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
  if (c.listing == Listing::kOneBytePerFile) {
    // Stopped while it wrote: never a byte beyond the bound.
    EXPECT_LE(BytesBelow(target), limits.max_ratio * FileSize(archive));
  } else {
    EXPECT_TRUE(ListTree(target).empty()) << "refused before anything was written";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnpackBoundTest,
    ::testing::Values(
        // The listing is held to the bound before a byte is written.
        BoundCase{"ZerosPastTheirRatio", Listing::kTrue, L"zeros.7z", {}, -1, "unpacks to 8388608 bytes"},
        BoundCase{"ZerosAtTheirRatio", Listing::kTrue, L"zeros.7z", {}, 0, nullptr},
        // A mixed archive of many files (program-like random bytes and text)
        // well inside the installer's own ratio.
        BoundCase{"TreeWithinAHundredTimesItsSize", Listing::kTrue, L"tree.7z", {.max_ratio = 100}, {}, nullptr},
        BoundCase{"TooManyItems", Listing::kTrue, L"tree.7z", {.max_entries = 100}, {}, "items, more than the 100"},
        // Three files in folders the archive does not list: six entries.
        BoundCase{"ImpliedFoldersCount", Listing::kTrue, L"entries.7z", {.max_entries = 5}, {},
                  "makes 6 files and folders"},
        BoundCase{"EntriesAtTheBound", Listing::kTrue, L"entries.7z", {.max_entries = 6}, {}, nullptr},
        BoundCase{"WithinTheFreeSpace", Listing::kTrue, L"small.7z", {.within_free_space = true}, {}, nullptr},
        BoundCase{"ListingPastTheFreeSpace", Listing::kAnExbibytePerFile, L"small.7z", {.within_free_space = true}, {},
                  "(the free space of its target's volume): extraction refused"},
        // A listing that says less than the archive unpacks to: the bytes
        // written are counted, and the extraction stops at the bound.
        BoundCase{"UnderstatedZerosStopAtTheirBound", Listing::kOneBytePerFile, L"zeros.7z", {.max_ratio = 100}, {},
                  "more than its listing said"},
        BoundCase{"UnderstatedWithinTheBound", Listing::kOneBytePerFile, L"small.7z", {.max_ratio = 100}, {},
                  nullptr}),
    [](const ::testing::TestParamInfo<BoundCase>& info) { return std::string(info.param.name); });

// The rig's 16 MiB drive R: (src/zephris_install/tests/resume-disk.sh) and an
// archive of more than 24 MiB: without the bound the disk fills under the
// extraction, which fails naming the file and the system's words for it;
// with it, the extraction is refused before a byte lands there.
class FullDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::wstring state = testing::LinuxFolderFromEnv("QL_RESUME_DISK_STATE");
    ASSERT_FALSE(state.empty()) << "QL_RESUME_DISK_STATE is not set";
    if (Exists(state + L"\\REFUSED")) GTEST_SKIP() << "no small disk: the machine refused the tmpfs mount";
    data_ = testing::LinuxFolderFromEnv("QL_ARCHIVE_TEST_DATA");
    ASSERT_FALSE(data_.empty()) << "QL_ARCHIVE_TEST_DATA is not set";
    // A folder of its own: the disk is shared with the cases that run meanwhile.
    target_ = L"R:\\ArchiveBound" + std::to_wstring(::GetCurrentProcessId());
    testing::RemoveTree(target_);
  }
  void TearDown() override {
    if (!target_.empty()) testing::RemoveTree(target_);
  }

  std::wstring data_;
  std::wstring target_;
};

TEST_F(FullDiskTest, FillsWithoutTheFreeSpaceBoundAndIsRefusedWithIt) {
  const SevenZipLibrary library(testing::EnginePath());
  const std::wstring archive = data_ + L"\\tree.7z";
  for (const bool bounded : {false, true}) {
    SCOPED_TRACE(bounded ? "with the free-space bound" : "without it");
    ArchiveExtractor extractor(library, ArchiveFormats::SevenZipFormat);
    extractor.SetUnpackLimits({.within_free_space = bounded});
    const ArchiveException e = Failure([&] { extractor.ExtractArchive(archive, testing::Held(target_)); });
    if (bounded) {
      EXPECT_EQ(e.ErrorCode(), kUnpackPastFreeSpace);
      EXPECT_NE(std::string(e.what()).find("(the free space of its target's volume): extraction refused"),
                std::string::npos)
          << e.what();
      EXPECT_TRUE(ListTree(target_).empty()) << "refused before anything was written";
    } else {
      EXPECT_EQ(e.ErrorCode(), HResultFromWin32(ERROR_DISK_FULL)) << e.what();
      EXPECT_EQ(std::string(e.what()), WideToUtf8(L"Cannot write output file " + target_ + L"\\large.bin: " +
                                                  SystemMessage(HResultFromWin32(ERROR_DISK_FULL))));
    }
    testing::RemoveTree(target_);
  }
}

}  // namespace
}  // namespace arc
