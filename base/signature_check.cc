#include "base/signature_check.h"

#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <vector>

#include "base/process_util.h"
#include "base/product_log.h"
#include "base/scoped_handle.h"
#include "base/text_conversion.h"

namespace base {
namespace {

struct CertStoreTraits {
  using Handle = HCERTSTORE;
  static Handle Null() noexcept { return nullptr; }
  static bool IsValid(Handle h) noexcept { return h != nullptr; }
  static void Close(Handle h) noexcept { ::CertCloseStore(h, 0); }
};

struct CryptMsgTraits {
  using Handle = HCRYPTMSG;
  static Handle Null() noexcept { return nullptr; }
  static bool IsValid(Handle h) noexcept { return h != nullptr; }
  static void Close(Handle h) noexcept { ::CryptMsgClose(h); }
};

struct CertContextTraits {
  using Handle = PCCERT_CONTEXT;
  static Handle Null() noexcept { return nullptr; }
  static bool IsValid(Handle h) noexcept { return h != nullptr; }
  static void Close(Handle h) noexcept { ::CertFreeCertificateContext(h); }
};

using ScopedCertStore = ScopedHandle<CertStoreTraits>;
using ScopedCryptMsg = ScopedHandle<CryptMsgTraits>;
using ScopedCertContext = ScopedHandle<CertContextTraits>;

// Answers of the trust provider that mean "there is no signature to judge",
// as opposed to one that does not hold.
bool MeansUnsigned(long status) {
  return status == TRUST_E_NOSIGNATURE || status == TRUST_E_SUBJECT_FORM_UNKNOWN ||
         status == TRUST_E_PROVIDER_UNKNOWN;
}

// Whether two encoded certificates name the same subject, issued by the same
// issuer. Not the whole certificate: a renewal brings a new serial number, new
// validity dates and often a new key, and the program signed before it must
// still accept what is signed after it (and the other way round). The chain of
// the file has already been accepted, so its issuer vouched for the subject.
bool SameSubjectAndIssuer(const std::string& a, const std::string& b) {
  const auto parse = [](const std::string& der) {
    return ScopedCertContext(::CertCreateCertificateContext(
        X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()), static_cast<DWORD>(der.size())));
  };
  const ScopedCertContext first = parse(a);
  const ScopedCertContext second = parse(b);
  if (!first || !second) return false;
  const CERT_INFO* x = first.Get()->pCertInfo;
  const CERT_INFO* y = second.Get()->pCertInfo;
  // Compared as encoded: a name spelled in other string types is another name.
  return ::CertCompareCertificateName(X509_ASN_ENCODING, const_cast<CERT_NAME_BLOB*>(&x->Subject),
                                      const_cast<CERT_NAME_BLOB*>(&y->Subject)) &&
         ::CertCompareCertificateName(X509_ASN_ENCODING, const_cast<CERT_NAME_BLOB*>(&x->Issuer),
                                      const_cast<CERT_NAME_BLOB*>(&y->Issuer));
}

}  // namespace

long VerifyEmbeddedSignature(const std::wstring& path) {
  WINTRUST_FILE_INFO file{};
  file.cbStruct = sizeof(file);
  file.pcwszFilePath = path.c_str();
  WINTRUST_DATA data{};
  data.cbStruct = sizeof(data);
  data.dwUIChoice = WTD_UI_NONE;
  // No wait on the network for revocation lists: the check runs at start-up
  // and on machines without a connection.
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwProvFlags = WTD_REVOCATION_CHECK_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  // One call with no state kept, so there is nothing to close afterwards.
  data.dwStateAction = WTD_STATEACTION_IGNORE;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  // No window: WTD_UI_NONE already keeps every dialog away, and Wine faults
  // on the INVALID_HANDLE_VALUE form of "no window".
  return ::WinVerifyTrust(nullptr, &action, &data);
}

std::string SignerCertificate(const std::wstring& path) {
  ScopedCertStore store;
  ScopedCryptMsg message;
  DWORD encoding = 0, content = 0, format = 0;
  if (!::CryptQueryObject(CERT_QUERY_OBJECT_FILE, path.c_str(), CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                          CERT_QUERY_FORMAT_FLAG_BINARY, 0, &encoding, &content, &format, store.Receive(),
                          message.Receive(), nullptr)) {
    return {};
  }
  DWORD size = 0;
  if (!::CryptMsgGetParam(message.Get(), CMSG_SIGNER_CERT_INFO_PARAM, 0, nullptr, &size) || size == 0) return {};
  // CERT_INFO holds pointers into the same block: keep it aligned for them.
  std::vector<ULONGLONG> buffer((size + sizeof(ULONGLONG) - 1) / sizeof(ULONGLONG));
  auto* signer = reinterpret_cast<CERT_INFO*>(buffer.data());
  if (!::CryptMsgGetParam(message.Get(), CMSG_SIGNER_CERT_INFO_PARAM, 0, signer, &size)) return {};
  // The signer is named by issuer and serial number; the certificate itself
  // comes from the signature's own store.
  const ScopedCertContext certificate(::CertFindCertificateInStore(
      store.Get(), X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0, CERT_FIND_SUBJECT_CERT, signer, nullptr));
  if (!certificate) return {};
  return std::string(reinterpret_cast<const char*>(certificate.Get()->pbCertEncoded),
                     certificate.Get()->cbCertEncoded);
}

SignerCheck CheckSameSigner(const std::wstring& path, const std::wstring& reference) {
  const std::string expected = SignerCertificate(reference);
  if (expected.empty()) return {SignerMatch::kReferenceNotSigned, 0};
  const long status = VerifyEmbeddedSignature(path);
  if (MeansUnsigned(status)) return {SignerMatch::kNotSigned, status};
  if (status != 0) return {SignerMatch::kInvalid, status};
  if (!SameSubjectAndIssuer(SignerCertificate(path), expected)) return {SignerMatch::kOtherSigner, status};
  return {SignerMatch::kSameSigner, status};
}

SignerCheck CheckOurSigner(const std::wstring& path) { return CheckSameSigner(path, GetModulePath()); }

bool SignedByOurSigner(const std::wstring& path, std::string_view what) {
  const SignerCheck check = CheckOurSigner(path);
  if (check.match == SignerMatch::kSameSigner) return true;
  PRODUCT_LOG("{} refused: {}: {} (trust status {:#x})", what, WideToUtf8(path), SignerMatchName(check.match),
              static_cast<unsigned long>(check.trust_status));
  return false;
}

const char* SignerMatchName(SignerMatch match) {
  switch (match) {
    case SignerMatch::kSameSigner:
      return "same signer";
    case SignerMatch::kReferenceNotSigned:
      return "this installer is not signed";
    case SignerMatch::kNotSigned:
      return "not signed";
    case SignerMatch::kInvalid:
      return "signature invalid";
    case SignerMatch::kOtherSigner:
      return "another signer";
  }
  return "unknown";
}

}  // namespace base
