// The signer check on real files: this test program and copies of
// record_args, signed by the build with the test CA's code-signing
// certificate, with a foreign one, or not at all.
#include "src/zephris_install/src/tool/signature_check.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "base/process_util.h"
#include "testing/ipc/child_process.h"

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
  const std::wstring self = base::GetModulePath();
  const std::wstring ours = ipc_testing::ToWindowsPath(QL_SIGNED_RECORD_ARGS_EXE);
  const std::wstring foreign = ipc_testing::ToWindowsPath(QL_FOREIGN_RECORD_ARGS_EXE);
  const std::wstring unsigned_program = ipc_testing::ToWindowsPath(QL_RECORD_ARGS_EXE);
  const fs::path dir = fs::temp_directory_path() / ("signature-check-" + std::to_string(GetCurrentProcessId()));
  fs::create_directories(dir);
  std::string bytes = ReadFile(ours);
  ASSERT_GT(bytes.size(), 1000u);
  bytes[bytes.size() / 2] ^= 0x5a;
  const std::wstring tampered = (dir / L"tampered.exe").wstring();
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
      {"foreign signer", foreign, self, SignerMatch::kOtherSigner},
      {"unsigned", unsigned_program, self, SignerMatch::kNotSigned},
      {"not a program", text, self, SignerMatch::kNotSigned},
      {"changed after signing", tampered, self, SignerMatch::kInvalid},
      {"unsigned reference", ours, unsigned_program, SignerMatch::kReferenceNotSigned},
      {"missing reference", ours, (dir / L"missing.exe").wstring(), SignerMatch::kReferenceNotSigned},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SignerCheck check = CheckSameSigner(c.path, c.reference);
    EXPECT_EQ(SignerMatchName(check.match), std::string(SignerMatchName(c.match)))
        << "trust status " << std::hex << check.trust_status;
    EXPECT_EQ(check.trust_status == 0, c.match == SignerMatch::kSameSigner || c.match == SignerMatch::kOtherSigner ||
                                           c.match == SignerMatch::kReferenceNotSigned);
  }

  // The certificates compared are the signers' own, whole.
  EXPECT_FALSE(SignerCertificate(self).empty());
  EXPECT_EQ(SignerCertificate(ours), SignerCertificate(self));
  EXPECT_NE(SignerCertificate(foreign), SignerCertificate(self));
  EXPECT_FALSE(SignerCertificate(foreign).empty());
  EXPECT_TRUE(SignerCertificate(unsigned_program).empty());
  fs::remove_all(dir);
}

}  // namespace
