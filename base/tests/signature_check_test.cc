// The signer check on real files: this test program and copies of the rig's
// planted library, signed by the build with the test CA's code-signing
// certificate, with that signer's renewed certificate, with a foreign one, or
// not at all.
#include "base/signature_check.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "base/process_util.h"
#include "testing/process/child_process.h"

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
  EXPECT_EQ(SignerCertificate(ours), SignerCertificate(self));
  EXPECT_NE(SignerCertificate(foreign), SignerCertificate(self));
  EXPECT_FALSE(SignerCertificate(foreign).empty());
  // A renewal is another certificate, which the check still takes.
  EXPECT_NE(SignerCertificate(renewed), SignerCertificate(self));
  EXPECT_FALSE(SignerCertificate(renewed).empty());
  EXPECT_TRUE(SignerCertificate(unsigned_program).empty());
}

}  // namespace
}  // namespace base
