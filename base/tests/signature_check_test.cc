// The signer check on real files: this test program and copies of the rig's
// planted library, signed by the build with the test CA's code-signing
// certificate, with that signer's renewed certificate, with a foreign one, or
// not at all.
#include "base/signature_check.h"

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/build_signer.h"
#include "base/product_log.h"
#include "base/product_log_file.h"
#include "base/process_util.h"
#include "base/registry.h"
#include "base/scoped_handle.h"
#include "base/tests/reparse_points.h"
#include "base/text_conversion.h"
#include "testing/process/child_process.h"
#include "testing/process/user_trusted_root.h"

namespace base {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

TEST(SignatureCheck, ComparesTheSignersOfRealFiles) {
  const std::wstring self = GetModulePath();
  const std::wstring ours = testing_process::DosPath(QL_SIGNED_LIBRARY);
  const std::wstring foreign = testing_process::DosPath(QL_FOREIGN_LIBRARY);
  const std::wstring renewed = testing_process::DosPath(QL_RENEWED_LIBRARY);
  const std::wstring unsigned_program = testing_process::DosPath(QL_UNSIGNED_LIBRARY);
  const testing_process::TempFolder folder;
  const fs::path dir = folder.path();
  std::string bytes = ReadFile(ours);
  ASSERT_GT(bytes.size(), 1000u);
  bytes[bytes.size() / 2] ^= 0x5a;
  const std::wstring tampered = (dir / L"tampered.dll").wstring();
  WriteFile(tampered, bytes);
  const std::wstring text = (dir / L"notes.txt").wstring();
  WriteFile(text, "not a program\r\n");

  struct Case {
    const char* what;
    std::wstring path;
    std::wstring reference;
    SignerMatch match;
  };
  const Case cases[] = {
      {"same signer", ours, self, SignerMatch::kSameSigner},
      {"same signer, the other way", self, ours, SignerMatch::kSameSigner},
      {"renewed certificate of the same signer", renewed, self, SignerMatch::kSameSigner},
      {"renewed certificate, the other way", self, renewed, SignerMatch::kSameSigner},
      {"foreign signer", foreign, self, SignerMatch::kOtherSigner},
      {"foreign signer against the renewed one", foreign, renewed, SignerMatch::kOtherSigner},
      {"unsigned", unsigned_program, self, SignerMatch::kNotSigned},
      {"not a program", text, self, SignerMatch::kNotSigned},
      {"changed after signing", tampered, self, SignerMatch::kInvalid},
      {"unsigned reference", ours, unsigned_program, SignerMatch::kReferenceNotSigned},
      {"missing reference", ours, (dir / L"missing.exe").wstring(), SignerMatch::kReferenceNotSigned},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SignerCheck check = CheckSameSigner(c.path, c.reference);
    // Against this program's own file, the gate every road takes.
    if (c.reference == self) {
      EXPECT_EQ(SignerMatchName(CheckOurSigner(c.path).match), std::string(SignerMatchName(c.match)));
      EXPECT_EQ(SignedByOurSigner(c.path, "test"), c.match == SignerMatch::kSameSigner);
    }
    EXPECT_EQ(SignerMatchName(check.match), std::string(SignerMatchName(c.match)))
        << "trust status " << std::hex << check.trust_status;
    EXPECT_EQ(check.trust_status == 0, c.match == SignerMatch::kSameSigner || c.match == SignerMatch::kOtherSigner ||
                                           c.match == SignerMatch::kReferenceNotSigned);
  }

  // The certificates compared are the signers' own, whole.
  EXPECT_FALSE(SignerCertificate(self).empty());
  // The signer compiled in is the one the build signs its programs with.
  EXPECT_EQ(std::string(BuildSignerCertificate()), SignerCertificate(self));
  EXPECT_EQ(SignerCertificate(ours), SignerCertificate(self));
  EXPECT_NE(SignerCertificate(foreign), SignerCertificate(self));
  EXPECT_FALSE(SignerCertificate(foreign).empty());
  // A renewal is another certificate, which the check still takes.
  EXPECT_NE(SignerCertificate(renewed), SignerCertificate(self));
  EXPECT_FALSE(SignerCertificate(renewed).empty());
  EXPECT_TRUE(SignerCertificate(unsigned_program).empty());
}

// The preparation made at the installer's start judges nothing: after it,
// made twice, every check answers as it would have, and the file that passes
// is still held.
TEST(SignatureCheck, ThePreparationLeavesEveryAnswerAsItWas) {
  PrepareSignatureChecks();
  PrepareSignatureChecks();
  const struct {
    const char* what;
    std::wstring path;
    SignerMatch match;
  } cases[] = {
      {"ours", testing_process::DosPath(QL_SIGNED_LIBRARY), SignerMatch::kSameSigner},
      {"renewed", testing_process::DosPath(QL_RENEWED_LIBRARY), SignerMatch::kSameSigner},
      {"foreign", testing_process::DosPath(QL_FOREIGN_LIBRARY), SignerMatch::kOtherSigner},
      {"impostor under a root of its own", testing_process::DosPath(QL_IMPOSTOR_LIBRARY), SignerMatch::kInvalid},
      {"unsigned", testing_process::DosPath(QL_UNSIGNED_LIBRARY), SignerMatch::kNotSigned},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SignerMatchName(CheckOurSigner(c.path).match), std::string(SignerMatchName(c.match)));
    EXPECT_EQ(HoldIfSignedByOurSigner(c.path, "test").IsValid(), c.match == SignerMatch::kSameSigner);
  }
}

// What the product log got while `body` ran.
template <typename Body>
std::string LoggedWhile(const std::string& name, Body body) {
  ProductLogger& log = ProductLogger::GetInstance();
  EXPECT_EQ(base::StartProductLog(name + "-" + std::to_string(::GetCurrentProcessId()), std::ios::trunc), LogStartResult::kStarted);
  const fs::path log_path = log.path();
  body();
  log.Stop();
  const std::string text = ReadFile(log_path);
  std::error_code ignored;
  fs::remove(log_path, ignored);
  return text;
}

size_t Occurrences(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// The file about to be started or loaded is held as itself: a link at its
// own name is a name of the folder that the hold does not reach, and could
// be pointed elsewhere between the check and the start. A link there to a
// file our signer signed is refused with one line that says so; the signed
// file itself, at a plain name, is held.
TEST(SignatureCheck, AFileReachedThroughALinkAtItsOwnNameIsNotHeld) {
  const testing_process::TempFolder temp;
  const fs::path dir = temp.path();
  const fs::path elsewhere = dir / L"elsewhere";
  fs::create_directories(elsewhere);
  const fs::path signed_file = elsewhere / L"ql_planted_library.dll";
  fs::copy_file(testing_process::DosPath(QL_SIGNED_LIBRARY), signed_file);
  ASSERT_TRUE(SignedByOurSigner(signed_file.wstring(), "premise"));

  struct Case {
    const char* what;
    std::function<bool(const fs::path& name)> plant;  // false: not made
    bool held;
  };
  const Case cases[] = {
      {"the signed file at a plain name",
       [&](const fs::path& name) { return fs::copy_file(signed_file, name); }, true},
      // Wine makes no link to a file that it would show as one: there the
      // name leads to the signed file's folder instead.
      {"a symbolic link to the signed file, or, where none to a file is made, a link to its folder",
       [&](const fs::path& name) {
         return testing::MakeFileSymlink(name.wstring(), signed_file.wstring()) != testing::LinkMade::kNone ||
                testing::MakeJunction(name.wstring(), elsewhere.wstring()) != testing::LinkMade::kNone;
       },
       false},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path name = dir / (L"setup-" + std::to_wstring(++index) + L".exe");
    ASSERT_TRUE(c.plant(name)) << "not planted";
    ASSERT_TRUE(testing::Exists(name.wstring()));
    bool held = false;
    const std::string logged = LoggedWhile("signature-check-link", [&] {
      held = HoldIfSignedByOurSigner(name.wstring(), "test").IsValid();
    });
    EXPECT_EQ(held, c.held);
    EXPECT_EQ(Occurrences(logged, "test refused: " + WideToUtf8(name.wstring()) + ": a link or no file"),
              c.held ? 0u : 1u)
        << logged;
    EXPECT_EQ(Occurrences(logged, "test refused"), c.held ? 0u : 1u) << logged;
    // A link goes as itself: the host's rm does not follow it.
    if (!c.held) {
      ASSERT_TRUE(testing::RemoveTreeOnHost(name.wstring()) || ::DeleteFileW(name.c_str()));
    }
  }
  EXPECT_TRUE(fs::exists(signed_file));
}

// A user who makes a root of our issuer's names in their own store, and with
// it a code-signing certificate of our signer's names, has a signature the
// trust provider accepts for them (the premise, checked first; Wine's takes
// it even without that root): the elevated installer's check must still not
// take it for ours.
TEST(SignatureCheck, ARootOfTheUsersOwnVouchesForNoSignerOfOurs) {
  const std::wstring impostor = testing_process::DosPath(QL_IMPOSTOR_LIBRARY);
  const std::wstring self = GetModulePath();
  const testing_process::UserTrustedRoot root(ReadFile(testing_process::DosPath(QL_IMPOSTOR_ROOT)));
  ASSERT_TRUE(root.planted());
  ASSERT_EQ(VerifyEmbeddedSignature(impostor), 0) << "the user's own root is taken by the trust provider";
  for (const SignerCheck& check : {CheckOurSigner(impostor), CheckSameSigner(impostor, self)}) {
    EXPECT_EQ(SignerMatchName(check.match), std::string(SignerMatchName(SignerMatch::kInvalid)));
  }
  EXPECT_FALSE(SignedByOurSigner(impostor, "test"));
  // Our own signer still passes beside it.
  EXPECT_TRUE(SignedByOurSigner(testing_process::DosPath(QL_SIGNED_LIBRARY), "test"));
}

// Set in the copy of this program that the cases below start: how its own
// file is swapped ("file", "folder" or "before start").
constexpr wchar_t kSwapVariable[] = L"QL_SIGNATURE_CHECK_OWN_FILE_SWAP";

std::optional<std::wstring> Environment(const wchar_t* name) {
  wchar_t value[64] = {};
  const DWORD length = ::GetEnvironmentVariableW(name, value, 64);
  if (length == 0 || length >= 64) return std::nullopt;
  return std::wstring(value, length);
}

// The copy's part of the cases below: our signer stays the build's whatever
// file now lies at this program's name. A foreign file is refused, ours taken.
void CheckAsTheSwappedCopy(const std::wstring& swap) {
  const std::wstring foreign = testing_process::DosPath(QL_FOREIGN_LIBRARY);
  const std::wstring ours = testing_process::DosPath(QL_SIGNED_LIBRARY);
  const fs::path self = GetModulePath();
  if (swap == L"before start") {
    // The premise: what lies at this program's name is the foreign file, put
    // there before this program ran a line of its own.
    ASSERT_EQ(SignerCertificate(self), SignerCertificate(foreign)) << "the foreign file lies at this program's name";
  } else {
    EXPECT_EQ(CheckOurSigner(foreign).match, SignerMatch::kOtherSigner);
    if (swap == L"file") {
      // Wine lets a running program's file be renamed, as Windows does.
      if (::MoveFileW(self.c_str(), (self.wstring() + L".old").c_str())) {
        ASSERT_TRUE(::CopyFileW(foreign.c_str(), self.c_str(), FALSE));
      }
    } else {
      const fs::path folder = self.parent_path();
      const fs::path moved = folder.wstring() + L".old";
      // Wine lets a folder go with a running program in it; Windows does not.
      if (::MoveFileW(folder.c_str(), moved.c_str())) {
        ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
        ASSERT_TRUE(::CopyFileW(foreign.c_str(), self.c_str(), FALSE));
      }
    }
  }
  EXPECT_EQ(SignerMatchName(CheckOurSigner(foreign).match), std::string(SignerMatchName(SignerMatch::kOtherSigner)));
  EXPECT_FALSE(SignedByOurSigner(foreign, "test"));
  EXPECT_FALSE(HoldIfSignedByOurSigner(foreign, "test"));
  EXPECT_EQ(SignerMatchName(CheckOurSigner(ours).match), std::string(SignerMatchName(SignerMatch::kSameSigner)));
  EXPECT_TRUE(SignedByOurSigner(ours, "test"));
  EXPECT_TRUE(HoldIfSignedByOurSigner(ours, "test"));
}

// Starts a copy of this program (signed as the installer is) that runs the
// current case with `swap` set. A copy started "before start" is started
// suspended, its image already mapped, and its file is renamed away and the
// foreign file put under its name before it runs.
void RunSwappedCopy(const std::wstring& swap) {
  const testing_process::TempFolder temp;
  const fs::path folder = fs::path(temp.path()) / L"installer";
  fs::create_directories(folder);
  const fs::path copy = folder / L"signature_check_copy.exe";
  ASSERT_TRUE(::CopyFileW(GetModulePath().c_str(), copy.c_str(), FALSE));
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(info->test_suite_name()) + "." + info->name();
  std::wstring command = L"\"" + copy.wstring() + L"\" --gtest_filter=" + std::wstring(name.begin(), name.end());
  // The copy runs this one case, whatever shard this run is.
  for (const wchar_t* unset : {L"GTEST_SHARD_INDEX", L"GTEST_TOTAL_SHARDS", L"GTEST_SHARD_STATUS_FILE"}) {
    ::SetEnvironmentVariableW(unset, nullptr);
  }
  const bool before_start = swap == L"before start";
  ASSERT_TRUE(::SetEnvironmentVariableW(kSwapVariable, swap.c_str()));
  testing_process::ChildProcess child(
      command, before_start ? testing_process::ChildStart::kSuspended : testing_process::ChildStart::kRunning);
  ::SetEnvironmentVariableW(kSwapVariable, nullptr);
  ASSERT_TRUE(child.started()) << child.start_error();
  if (before_start) {
    const std::wstring foreign = testing_process::DosPath(QL_FOREIGN_LIBRARY);
    ASSERT_TRUE(::MoveFileW(copy.c_str(), (copy.wstring() + L".old").c_str()))
        << "a started program's file can be renamed (error " << ::GetLastError() << ")";
    ASSERT_TRUE(::CopyFileW(foreign.c_str(), copy.c_str(), FALSE));
    ASSERT_TRUE(child.Resume());
  }
  while (const std::optional<std::string> line = child.ReadLine(std::chrono::seconds(60))) {
    std::printf("  copy: %s\n", line->c_str());
  }
  EXPECT_EQ(child.Wait(std::chrono::seconds(60)), std::optional<DWORD>(0));
}

// The installer lies where its user put it, and a running program's file may
// be renamed: a user who renames it away (or its folder) and puts a file of
// another valid signer under its name must not make that signer ours. A copy
// of this program makes the swap itself between two checks.
TEST(SignatureCheck, OurSignerStaysTheOneThisProgramStartedWith) {
  if (const std::optional<std::wstring> swap = Environment(kSwapVariable)) {
    CheckAsTheSwappedCopy(*swap);
    return;
  }
  for (const wchar_t* swap : {L"file", L"folder"}) {
    SCOPED_TRACE(base::WideToUtf8(swap));
    RunSwappedCopy(swap);
  }
}

// The same swap made before the program's first check, indeed before it ran
// at all: between the mapping of its image and its first line, the file at
// its name is another signer's. Its signer is still not ours.
TEST(SignatureCheck, OurSignerIsNotTakenFromAFileSwappedInBeforeTheFirstCheck) {
  if (const std::optional<std::wstring> swap = Environment(kSwapVariable)) {
    CheckAsTheSwappedCopy(*swap);
    return;
  }
  RunSwappedCopy(L"before start");
}

}  // namespace
}  // namespace base
