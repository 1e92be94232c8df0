// The OpenGL check result: stored, run in the background once, and run with
// a stand-in checker planted in the client's version folder. Each case has a
// product of its own; the checks run at most once per process, so each case
// ends by waiting for its background check and forgetting that one ran.
#include "probes/opengl_check.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "base/path_manager.h"
#include "base/registry.h"
#include "testing/process/child_process.h"

namespace probes {
namespace {

namespace fs = std::filesystem;

constexpr wchar_t kValue[] = L"OpenglDemoResult";

class OpenglCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string("QlOpenglTest") + info->name();
    base::PathManager& paths = base::PathManager::GetInstance();
    saved_product_ = paths.product_name();
    paths.Init(std::wstring(name.begin(), name.end()));
    product_key_ = paths.GetRegistryKey(base::ComponentKind::kProduct);
    base::DeleteRegTree(HKEY_LOCAL_MACHINE, product_key_);
    ASSERT_TRUE(base::WriteRegString(HKEY_LOCAL_MACHINE, product_key_, L"InstallPath", install_.path()));
    client_dir_ = paths.HoldComponentDir(base::ComponentKind::kClient).path();
    ASSERT_EQ(fs::path(client_dir_).parent_path().parent_path(), fs::path(install_.path()));
  }
  void TearDown() override {
    // First the background check ends: it may still write the key below. A
    // case that failed while its checker was held lets it go first.
    std::error_code ignored;
    if (!client_dir_.empty()) fs::remove(fs::path(client_dir_) / L"hold.txt", ignored);
    ResetOpenglCheckForTesting();
    base::DeleteRegTree(HKEY_LOCAL_MACHINE, product_key_);
    base::DeleteRegTree(HKEY_CURRENT_USER, product_key_);
    // A path manager that never had a product cannot be put back unnamed.
    if (!saved_product_.empty()) base::PathManager::GetInstance().Init(saved_product_);
  }

  void PlantChecker(int exit_code, bool hold = false, const char* checker = QL_OPENGL_CHECKER_DOUBLE) {
    fs::copy_file(testing_process::DosPath(checker), fs::path(client_dir_) / L"opengl_checker.exe");
    std::ofstream(fs::path(client_dir_) / L"exit_code.txt") << exit_code;
    if (hold) std::ofstream(fs::path(client_dir_) / L"hold.txt") << "hold";
  }
  int Runs() const {
    std::ifstream in(fs::path(client_dir_) / L"runs.txt");
    int lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
  }
  std::string RunsText() const {
    std::ifstream in(fs::path(client_dir_) / L"runs.txt");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool Stored() const { return base::HasHklmQword(base::PathManager::GetInstance().GetEnvKey(), kValue); }
  uint64_t StoredValue() const {
    return base::ReadRegQword(HKEY_LOCAL_MACHINE, base::PathManager::GetInstance().GetEnvKey(), kValue, 0xDEAD);
  }
  void Store(int32_t value) {
    ASSERT_TRUE(base::WriteRegQword(HKEY_LOCAL_MACHINE, base::PathManager::GetInstance().GetEnvKey(), kValue,
                                    static_cast<uint64_t>(static_cast<int64_t>(value))));
  }
  // Wine now and then fails a program's start before any of the program's
  // code runs (ERROR_INTERNAL_ERROR; see testing/process/start_process.h),
  // and the check rightly stores that code as its result (the likely cause of
  // a case that failed once in a two-core run, its checker never run). A
  // check that ended so without a run of the checker says nothing of the
  // case: it is forgotten with what it stored and made again, a few times at
  // most, and said on stderr. Any other result, or a refusal every time,
  // stands.
  static constexpr int kTries = 4;
  bool WineRefusedTheChecker(int runs_before, std::optional<uint64_t> stored_before, int attempt) {
    if (attempt == kTries || Runs() != runs_before || !Stored() || StoredValue() != ERROR_INTERNAL_ERROR) {
      return false;
    }
    std::fprintf(stderr, "Wine could not start the checker (error %lu): the check again\n",
                 static_cast<unsigned long>(ERROR_INTERNAL_ERROR));
    ResetOpenglCheckForTesting();
    if (stored_before) {
      Store(static_cast<int32_t>(*stored_before));
    } else {
      EXPECT_TRUE(base::DeleteRegValue(HKEY_LOCAL_MACHINE, base::PathManager::GetInstance().GetEnvKey(), kValue));
    }
    return true;
  }
  std::optional<uint64_t> StoredNow() const { return Stored() ? std::optional(StoredValue()) : std::nullopt; }
  // RunOpenglChecker, made again where Wine refused the checker's start.
  int32_t Check() {
    for (int attempt = 1;; ++attempt) {
      const int runs = Runs();
      const std::optional<uint64_t> stored = StoredNow();
      const int32_t result = RunOpenglChecker();
      if (result != ERROR_INTERNAL_ERROR || !WineRefusedTheChecker(runs, stored, attempt)) return result;
    }
  }
  // The check started in the background, as the first caller without a
  // stored result starts it; true once the checker has run (or runs, held)
  // or the check has stored its result, the same way made again.
  bool StartCheck() {
    for (int attempt = 1;; ++attempt) {
      const int runs = Runs();
      const std::optional<uint64_t> stored = StoredNow();
      EXPECT_EQ(GetOpenglDemoResult(), kOpenglDemoResultNone);
      if (!WaitFor([&] { return Runs() > runs || Stored(); })) {
        ADD_FAILURE() << "in 60 s the checker did not run (runs: " << Runs() << ") and the check stored nothing";
        return false;
      }
      if (!WineRefusedTheChecker(runs, stored, attempt)) return true;
    }
  }
  // Bounded only so a broken build ends.
  template <typename Condition>
  static bool WaitFor(Condition condition) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  testing_process::TempFolder install_;
  std::wstring saved_product_;
  std::wstring product_key_;
  std::wstring client_dir_;
};

TEST_F(OpenglCheckTest, FirstRunStartsTheCheckAndLaterRunsReadItsCode) {
  PlantChecker(7);
  ASSERT_TRUE(StartCheck());
  ASSERT_TRUE(WaitFor([&] { return Stored(); }));
  EXPECT_EQ(StoredValue(), 7u);
  EXPECT_EQ(GetOpenglDemoResult(), 7);
  EXPECT_EQ(Runs(), 1);
  // A program of the client's folder: never run with this process's rights.
  EXPECT_EQ(RunsText(), "run admin=0\n");
}

// The client's folder is the user's to write: an unsigned checker planted
// there is not run by this elevated program, whoever calls.
TEST_F(OpenglCheckTest, AnUnsignedCheckerIsNotRun) {
  PlantChecker(7, false, QL_UNSIGNED_OPENGL_CHECKER_DOUBLE);
  EXPECT_EQ(RunOpenglChecker(), 0);
  EXPECT_EQ(Runs(), 0);
  EXPECT_FALSE(Stored());
}

TEST_F(OpenglCheckTest, NegativeExitCodeIsStoredSignExtended) {
  PlantChecker(-3);
  EXPECT_EQ(Check(), -3);
  EXPECT_EQ(StoredValue(), static_cast<uint64_t>(-3ll));
  EXPECT_EQ(GetOpenglDemoResult(), -3);
}

TEST_F(OpenglCheckTest, CallerNeverWaitsForAHangingCheck) {
  PlantChecker(5, /*hold=*/true);
  ASSERT_TRUE(StartCheck());
  ASSERT_EQ(Runs(), 1) << "stored without a run: " << StoredValue();  // the check is running and held
  EXPECT_EQ(GetOpenglDemoResult(), kOpenglDemoResultNone);
  EXPECT_FALSE(Stored());
  fs::remove(fs::path(client_dir_) / L"hold.txt");
  ASSERT_TRUE(WaitFor([&] { return Stored(); }));
  EXPECT_EQ(GetOpenglDemoResult(), 5);
}

// The owner of the folder above the client's folders could rename one of
// them away while the check runs and put a folder of their own in its place,
// holding a copy of the signed checker and a library beside it. Every folder
// from the install folder down to the version folder stays where it is from
// the look at it to the check's end.
TEST_F(OpenglCheckTest, TheClientsFoldersCannotBeSwappedWhileTheCheckRuns) {
  PlantChecker(5, /*hold=*/true);
  ASSERT_TRUE(StartCheck());
  ASSERT_EQ(Runs(), 1) << "stored without a run: " << StoredValue();  // the check is running and held
  const fs::path version = client_dir_;
  for (const fs::path& folder : {version.parent_path().parent_path(), version.parent_path(), version}) {
    SCOPED_TRACE(folder.string());
    const std::wstring away = folder.wstring() + L"-away";
    const bool renamed = ::MoveFileW(folder.c_str(), away.c_str()) != FALSE;
    EXPECT_FALSE(renamed);
    if (renamed) ::MoveFileW(away.c_str(), folder.c_str());
  }
  fs::remove(fs::path(client_dir_) / L"hold.txt");
  ASSERT_TRUE(WaitFor([&] { return Stored(); }));
  EXPECT_EQ(GetOpenglDemoResult(), 5);
}

// The user's own version value may name an older version folder that is
// still there, with a checker the installer's signer signed in it. The
// version that names the folder this elevated process runs from is the
// machine's, which only the client's setup writes; the user's stays the one
// reported.
TEST_F(OpenglCheckTest, TheUsersVersionDoesNotChooseTheFolderTheCheckRunsFrom) {
  base::PathManager& paths = base::PathManager::GetInstance();
  const std::wstring client_key = paths.GetRegistryKey(base::ComponentKind::kClient);
  ASSERT_TRUE(base::WriteRegString(HKEY_LOCAL_MACHINE, client_key, L"Version", L"2.0.0.0"));
  ASSERT_TRUE(base::WriteRegString(HKEY_CURRENT_USER, client_key, L"Version", L"1.0.0.5"));
  // The folder the user's version names, which the path manager only looks
  // up: it makes and holds the one the machine's names.
  client_dir_ = paths.FindComponentDir(base::ComponentKind::kClient);
  fs::create_directories(client_dir_);
  ASSERT_EQ(fs::path(client_dir_).filename(), L"1.0.0.5");
  PlantChecker(7);
  const std::wstring users_folder = client_dir_;
  client_dir_ = (fs::path(users_folder).parent_path() / L"2.0.0.0").wstring();
  fs::create_directories(client_dir_);
  PlantChecker(3);
  EXPECT_EQ(Check(), 3);
  EXPECT_EQ(Runs(), 1);
  client_dir_ = users_folder;
  EXPECT_EQ(Runs(), 0);
  EXPECT_EQ(paths.GetComponentVersion(base::ComponentKind::kClient), L"1.0.0.5");
}

TEST_F(OpenglCheckTest, StoredZeroIsReturnedAndTheCheckNotRunAgain) {
  PlantChecker(9);
  Store(0);
  EXPECT_EQ(RunOpenglChecker(), 0);
  EXPECT_EQ(Runs(), 0);
  EXPECT_EQ(StoredValue(), 0u);
}

TEST_F(OpenglCheckTest, StoredFailureCodeIsRunAgainByTheChecker) {
  PlantChecker(0);
  Store(2);
  EXPECT_EQ(GetOpenglDemoResult(), 2);  // a stored code: no background run
  EXPECT_EQ(Runs(), 0);
  EXPECT_EQ(Check(), 0);                // only a stored 0 stops the checker
  EXPECT_EQ(Runs(), 1);
  EXPECT_EQ(StoredValue(), 0u);
}

TEST_F(OpenglCheckTest, MissingCheckerStoresNothing) {
  EXPECT_EQ(RunOpenglChecker(), 0);
  EXPECT_FALSE(Stored());
  EXPECT_EQ(GetOpenglDemoResult(), kOpenglDemoResultNone);
}

// Nothing installed: no checker, and no folder made to look for one in,
// neither the client's version folder nor any above it.
TEST_F(OpenglCheckTest, NoClientFolderIsMadeToLookForTheChecker) {
  fs::remove_all(fs::path(install_.path()) / L"Application");
  EXPECT_EQ(RunOpenglChecker(), 0);
  EXPECT_FALSE(Stored());
  EXPECT_FALSE(fs::exists(fs::path(install_.path()) / L"Application")) << "the client's folder was made";
}

TEST_F(OpenglCheckTest, CheckerRunsOncePerProcess) {
  PlantChecker(4);
  EXPECT_EQ(Check(), 4);
  base::DeleteRegTree(HKEY_LOCAL_MACHINE, base::PathManager::GetInstance().GetEnvKey());
  EXPECT_EQ(RunOpenglChecker(), 4);
  EXPECT_EQ(Runs(), 1);
}

TEST_F(OpenglCheckTest, FolderInPlaceOfTheCheckerIsNoChecker) {
  fs::create_directories(fs::path(client_dir_) / L"opengl_checker.exe");
  EXPECT_EQ(RunOpenglChecker(), 0);
  EXPECT_FALSE(Stored());
}

TEST_F(OpenglCheckTest, NotAProgramIsNotStarted) {
  // Not a program at all, so not one its signer signed: handed to nobody,
  // and nothing stored that a later run would take for the check's answer.
  std::ofstream(fs::path(client_dir_) / L"opengl_checker.exe") << "not a program";
  EXPECT_EQ(RunOpenglChecker(), 0);
  EXPECT_FALSE(Stored());
}

}  // namespace
}  // namespace probes
