// The engine's download onto a disk too small for the archive: every attempt
// of the series fails on the full disk, the run ends as a failed download and
// nothing is registered. The rig's 16 MiB drive R: (resume-disk.sh) holds the
// archives; the component is the rig's large client, which does not fit.
#include <windows.h>

#include <filesystem>
#include <system_error>

#include <gtest/gtest.h>

#include "base/registry.h"
#include "base/text_conversion.h"
#include "src/zephris_install/src/impl/install/tests/engine_test_rig.h"

// Its own namespace: the folder's test sources are compiled as one.
namespace engine_testing::full_disk {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr wchar_t kUninstallKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillorane";

std::wstring EnvWide(const wchar_t* name) {
  wchar_t buffer[MAX_PATH];
  const DWORD length = ::GetEnvironmentVariableW(name, buffer, MAX_PATH);
  return length > 0 && length < MAX_PATH ? std::wstring(buffer, length) : std::wstring();
}

class InstallEngineDiskTest : public EngineTest {
 protected:
  void TearDown() override {
    std::error_code ignored;
    if (!archives_.empty()) fs::remove_all(archives_, ignored);
    base::DeleteRegTree(HKEY_LOCAL_MACHINE, kUninstallKey);
    EngineTest::TearDown();
  }

  fs::path archives_;
};

TEST_F(InstallEngineDiskTest, ArchivesOnAFullDiskFailTheDownloadAndRegisterNothing) {
  const fs::path state = EnvWide(L"QL_RESUME_DISK_STATE");
  ASSERT_FALSE(state.empty()) << "QL_RESUME_DISK_STATE is not set";
  if (fs::exists(state / L"REFUSED")) {
    GTEST_SKIP() << "no small disk: the machine refused the tmpfs mount: " << ReadFile(state / L"REFUSED");
  }
  ULARGE_INTEGER free_bytes{}, total{};
  ASSERT_TRUE(::GetDiskFreeSpaceExW(L"R:\\", &free_bytes, &total, nullptr)) << "drive R: is not the small disk";
  ASSERT_LT(total.QuadPart, fs::file_size(RigArchive("resume-client"))) << "the archive fits on R:";
  // A folder of this case's own: the disk is shared with every case that
  // runs meanwhile.
  archives_ = fs::path(L"R:\\") / (L"QlEngineArchives" + product_);
  std::error_code ignored;
  fs::remove_all(archives_, ignored);
  AnswerComponents(json::array({Component("client", 1, "resume-client", FaultUrl("resume-client", ""))}));

  const Outcome outcome =
      Run(L"--engine-type 1 --download-directory \"" + archives_.wstring() + L"\"", L"", Timings::kShort);
  EXPECT_EQ(outcome.exit_code, 2) << outcome.log;
  EXPECT_EQ(outcome.StatusCodes().back(), 100) << outcome.out.dump();
  EXPECT_NE(outcome.log.find("BadExit download"), std::string::npos) << outcome.log;
  // The whole series was tried, each attempt against the full disk.
  EXPECT_EQ(CountOf(outcome.log, "download 15 times"), 1u) << outcome.log;
  EXPECT_EQ(outcome.log.find("start install"), std::string::npos) << outcome.log;
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    EXPECT_EQ(base::ReadRegString(root, ProductKey() + L"\\QuilloraneEmulator", L"Version", L"<absent>"),
              L"<absent>");
    EXPECT_EQ(base::ReadRegString(root, ProductKey(), L"InstallPath", L"<absent>"), L"<absent>");
  }
  EXPECT_EQ(base::ReadRegString(HKEY_LOCAL_MACHINE, kUninstallKey, L"UninstallString", L"<absent>"), L"<absent>");
}

}  // namespace
}  // namespace engine_testing::full_disk
