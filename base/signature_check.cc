#include "base/signature_check.h"

#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "base/build_signer.h"
#include "base/cert_handles.h"
#include "base/held_file.h"
#include "base/machine_chain.h"
#include "base/product_log.h"
#include "base/scoped_handle.h"
#include "base/text_conversion.h"

namespace base {
namespace {

// Answers of the trust provider that mean "there is no signature to judge",
// as opposed to one that does not hold.
bool MeansUnsigned(long status) {
  return status == TRUST_E_NOSIGNATURE || status == TRUST_E_SUBJECT_FORM_UNKNOWN ||
         status == TRUST_E_PROVIDER_UNKNOWN;
}

ScopedCertContext ParseCertificate(const std::string& der) {
  return ScopedCertContext(::CertCreateCertificateContext(
      X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()), static_cast<DWORD>(der.size())));
}

// A signer certificate and the public key of the certificate that issued it,
// as the machine's own certificate stores see the chain.
struct Signer {
  std::string certificate;  // encoded (DER); empty: no signer
  std::string issuer_key;   // encoded public key info; empty: no chain the machine trusts
};

// An issuing key as signers are compared by: its algorithm and its bits.
std::string IssuingKey(const CERT_PUBLIC_KEY_INFO& info) {
  std::string text(info.Algorithm.pszObjId ? info.Algorithm.pszObjId : "");
  text.push_back('\0');
  text.append(reinterpret_cast<const char*>(info.PublicKey.pbData), info.PublicKey.cbData);
  return text;
}

// The issuing certificate's public key of `certificate`, when its chain ends
// in a root of the machine's stores. Only the machine's: the chain the trust
// provider accepted was built with the running user's stores as well, and any
// program of that user may add a root to their own store and issue itself a
// certificate of our signer's names. `extra` holds the certificates the
// signature carries. Revocation is not looked up (no waits on the network),
// and validity times were already judged with the signature's time stamp.
std::string MachineTrustedIssuerKey(PCCERT_CONTEXT certificate, HCERTSTORE extra) {
  const ScopedCertChain chain = MachineCertificateChain(certificate, extra, nullptr, 0);
  if (!chain) return {};
  constexpr DWORD kJudgedElsewhere =
      CERT_TRUST_IS_NOT_TIME_VALID | CERT_TRUST_IS_NOT_TIME_NESTED | CERT_TRUST_REVOCATION_STATUS_UNKNOWN |
      CERT_TRUST_IS_OFFLINE_REVOCATION;
  if ((chain.Get()->TrustStatus.dwErrorStatus & ~kJudgedElsewhere) != 0 || chain.Get()->cChain == 0) return {};
  const CERT_SIMPLE_CHAIN* simple = chain.Get()->rgpChain[0];
  if (simple->cElement == 0) return {};
  // A root that signs code itself is its own issuer.
  const CERT_CHAIN_ELEMENT* issuer = simple->rgpElement[simple->cElement > 1 ? 1 : 0];
  return IssuingKey(issuer->pCertContext->pCertInfo->SubjectPublicKeyInfo);
}

// Whether two encoded certificates name the same subject, issued by the same
// issuer. Not the whole certificate: a renewal brings a new serial number, new
// validity dates and often a new key, and the program signed before it must
// still accept what is signed after it (and the other way round). That the
// issuer vouched for the subject is the caller's to check: the names alone
// are anybody's to choose.
bool SameSubjectAndIssuer(const std::string& a, const std::string& b) {
  const ScopedCertContext first = ParseCertificate(a);
  const ScopedCertContext second = ParseCertificate(b);
  if (!first || !second) return false;
  const CERT_INFO* x = first.Get()->pCertInfo;
  const CERT_INFO* y = second.Get()->pCertInfo;
  // Compared as encoded: a name spelled in other string types is another name.
  return ::CertCompareCertificateName(X509_ASN_ENCODING, const_cast<CERT_NAME_BLOB*>(&x->Subject),
                                      const_cast<CERT_NAME_BLOB*>(&y->Subject)) &&
         ::CertCompareCertificateName(X509_ASN_ENCODING, const_cast<CERT_NAME_BLOB*>(&x->Issuer),
                                      const_cast<CERT_NAME_BLOB*>(&y->Issuer));
}

// The first signer of a signed message, its certificate taken from the
// message's own store; empty when there is none.
Signer SignerOfMessage(HCERTSTORE store, HCRYPTMSG message) {
  DWORD size = 0;
  if (!::CryptMsgGetParam(message, CMSG_SIGNER_CERT_INFO_PARAM, 0, nullptr, &size) || size == 0) return {};
  // CERT_INFO holds pointers into the same block: keep it aligned for them.
  std::vector<ULONGLONG> buffer((size + sizeof(ULONGLONG) - 1) / sizeof(ULONGLONG));
  auto* signer = reinterpret_cast<CERT_INFO*>(buffer.data());
  if (!::CryptMsgGetParam(message, CMSG_SIGNER_CERT_INFO_PARAM, 0, signer, &size)) return {};
  // The signer is named by issuer and serial number; the certificate itself
  // comes from the signature's own store.
  const ScopedCertContext certificate(::CertFindCertificateInStore(
      store, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0, CERT_FIND_SUBJECT_CERT, signer, nullptr));
  if (!certificate) return {};
  return {std::string(reinterpret_cast<const char*>(certificate.Get()->pbCertEncoded), certificate.Get()->cbCertEncoded),
          MachineTrustedIssuerKey(certificate.Get(), store)};
}

Signer SignerOfFile(const std::wstring& path) {
  ScopedCertStore store;
  ScopedCryptMsg message;
  DWORD encoding = 0, content = 0, format = 0;
  if (!::CryptQueryObject(CERT_QUERY_OBJECT_FILE, path.c_str(), CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                          CERT_QUERY_FORMAT_FLAG_BINARY, 0, &encoding, &content, &format, store.Receive(),
                          message.Receive(), nullptr)) {
    return {};
  }
  return SignerOfMessage(store.Get(), message.Get());
}

}  // namespace

long VerifyEmbeddedSignature(const std::wstring& path, HANDLE open_file) {
  WINTRUST_FILE_INFO file{};
  file.cbStruct = sizeof(file);
  file.pcwszFilePath = path.c_str();
  // Read through the handle when there is one: the name is then only a name.
  file.hFile = open_file;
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

std::string SignerCertificate(const std::wstring& path) { return SignerOfFile(path).certificate; }

namespace {

Signer SignerOfOpenFile(HANDLE file);

// The file's check against the signer `expected`; one without a certificate,
// or whose chain the machine does not trust, trusts nothing.
//
// A renewed certificate counts as the same signer when it names the same
// subject and issuer and was issued under the same issuing key as the
// expected one, in a chain the machine trusts: a renewal by the same
// authority passes, as the programs signed on either side of it must accept
// each other; a certificate of the same names issued by any other key does
// not (a user's own root of the same names among them), nor one issued after
// the authority moved to a new key, which needs an installer signed under it.
// `open_file`, when given, is the file at `path` already held open: the
// signature and the signer are both read through it.
SignerCheck CheckAgainst(const std::wstring& path, HANDLE open_file, const Signer& expected) {
  if (expected.certificate.empty() || expected.issuer_key.empty()) return {SignerMatch::kReferenceNotSigned, 0};
  const long status = VerifyEmbeddedSignature(path, open_file);
  if (MeansUnsigned(status)) return {SignerMatch::kNotSigned, status};
  if (status != 0) return {SignerMatch::kInvalid, status};
  const Signer signer = open_file != nullptr ? SignerOfOpenFile(open_file) : SignerOfFile(path);
  if (!SameSubjectAndIssuer(signer.certificate, expected.certificate)) return {SignerMatch::kOtherSigner, status};
  if (signer.issuer_key != expected.issuer_key) return {SignerMatch::kInvalid, status};
  return {SignerMatch::kSameSigner, status};
}

bool ReadAt(HANDLE file, uint64_t offset, void* into, DWORD size) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD read = 0;
  return ::ReadFile(file, into, size, &read, &at) && read == size;
}

// The signer certificate of the program file open at `file`, read through
// the handle from the file's certificate table (where the embedded
// signature lies); empty when there is none.
Signer SignerOfOpenFile(HANDLE file) {
  constexpr DWORD kMaxTable = 1u << 20;  // far beyond any signature this program carries
  IMAGE_DOS_HEADER dos{};
  if (!ReadAt(file, 0, &dos, sizeof(dos)) || dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew <= 0) return {};
  IMAGE_NT_HEADERS64 nt{};
  if (!ReadAt(file, static_cast<uint64_t>(dos.e_lfanew), &nt, sizeof(nt)) || nt.Signature != IMAGE_NT_SIGNATURE ||
      nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC ||
      nt.OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_SECURITY) {
    return {};
  }
  // Of this directory alone the address is a file offset.
  const IMAGE_DATA_DIRECTORY table = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_SECURITY];
  if (table.Size < offsetof(WIN_CERTIFICATE, bCertificate) || table.Size > kMaxTable) return {};
  std::vector<BYTE> bytes(table.Size);
  if (!ReadAt(file, table.VirtualAddress, bytes.data(), table.Size)) return {};
  WIN_CERTIFICATE header{};
  std::memcpy(&header, bytes.data(), offsetof(WIN_CERTIFICATE, bCertificate));
  if (header.wCertificateType != WIN_CERT_TYPE_PKCS_SIGNED_DATA || header.dwLength > table.Size ||
      header.dwLength <= offsetof(WIN_CERTIFICATE, bCertificate)) {
    return {};
  }
  CRYPT_DATA_BLOB blob{header.dwLength - static_cast<DWORD>(offsetof(WIN_CERTIFICATE, bCertificate)),
                       bytes.data() + offsetof(WIN_CERTIFICATE, bCertificate)};
  ScopedCertStore store;
  ScopedCryptMsg message;
  DWORD encoding = 0, content = 0, format = 0;
  if (!::CryptQueryObject(CERT_QUERY_OBJECT_BLOB, &blob, CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED,
                          CERT_QUERY_FORMAT_FLAG_BINARY, 0, &encoding, &content, &format, store.Receive(),
                          message.Receive(), nullptr)) {
    return {};
  }
  return SignerOfMessage(store.Get(), message.Get());
}

// The signer this build signs its programs with, as SignerOfMessage gives
// a file's: empty (nothing passes) when what was compiled in cannot be read.
Signer BuildSigner() {
  const std::string_view certificate = BuildSignerCertificate();
  const std::string_view issuer_key = BuildSignerIssuerKeyInfo();
  if (!ParseCertificate(std::string(certificate))) return {};
  CERT_PUBLIC_KEY_INFO* info = nullptr;
  DWORD size = 0;
  if (!::CryptDecodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, reinterpret_cast<const BYTE*>(issuer_key.data()),
                             static_cast<DWORD>(issuer_key.size()), CRYPT_DECODE_ALLOC_FLAG, nullptr, &info, &size)) {
    return {};
  }
  const ScopedLocalMemory decoded(info);
  return {std::string(certificate), IssuingKey(*info)};
}

// Never destroyed: checks may run on threads that outlive main.
//
// Our signer comes from the build, never from this program's file: that lies
// where the user put the installer, and a running program's file may be
// renamed away and another put under its name before anything here reads it.
// The certificate table is not mapped, so the running image cannot tell
// which signature its own file carried.
const Signer& OurSigner() {
  static const Signer* const ours = [] {
    auto* signer = new Signer(BuildSigner());
    if (signer->certificate.empty() || signer->issuer_key.empty()) {
      PRODUCT_LOG("build's signer unreadable, no signer trusted");
    }
    return signer;
  }();
  return *ours;
}

}  // namespace

SignerCheck CheckSameSigner(const std::wstring& path, const std::wstring& reference) {
  return CheckAgainst(path, nullptr, SignerOfFile(reference));
}

SignerCheck CheckOurSigner(const std::wstring& path) { return CheckAgainst(path, nullptr, OurSigner()); }

SignerCheck CheckOurSignerOfOpenFile(HANDLE file, const std::wstring& path) {
  if (file == nullptr || file == INVALID_HANDLE_VALUE) return {SignerMatch::kNotSigned, 0};
  return CheckAgainst(path, file, OurSigner());
}

bool SignedByOurSigner(const std::wstring& path, std::string_view what) {
  const SignerCheck check = CheckOurSigner(path);
  if (check.match == SignerMatch::kSameSigner) return true;
  PRODUCT_LOG("{} refused: {}: {} (trust status {:#x})", what, WideToUtf8(path), SignerMatchName(check.match),
              static_cast<unsigned long>(check.trust_status));
  return false;
}

ScopedKernelHandle HoldIfSignedByOurSigner(const std::wstring& path, std::string_view what) {
  // Held as itself: a link at the file's own name is a name of the folder
  // that the hold does not reach, which could be pointed elsewhere between
  // this check and the caller's start by the same path.
  Refusal why = Refusal::kNone;
  ScopedKernelHandle file = OpenPlainFile(path, GENERIC_READ, FILE_SHARE_READ, &why);
  if (!file) {
    if (why == Refusal::kLink) {
      PRODUCT_LOG("{} refused: {}: a link or no file", what, WideToUtf8(path));
    } else {
      PRODUCT_LOG("{} refused: {}: not held (error {})", what, WideToUtf8(path), ::GetLastError());
    }
    return {};
  }
  // Checked through the handle held, not by the name again: a name can be
  // pointed elsewhere between two look-ups, the held file cannot change.
  const SignerCheck check = CheckOurSignerOfOpenFile(file.Get(), path);
  if (check.match != SignerMatch::kSameSigner) {
    PRODUCT_LOG("{} refused: {}: {} (trust status {:#x})", what, WideToUtf8(path), SignerMatchName(check.match),
                static_cast<unsigned long>(check.trust_status));
    return {};
  }
  return file;
}

void PrepareSignatureChecks() {
  const ScopedCertContext certificate = ParseCertificate(std::string(BuildSignerCertificate()));
  if (!certificate) return;
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof(para);
  ScopedCertChain chain;
  // The engine the trust provider asks for by default; no revocation lists
  // are asked for, so nothing waits on the network.
  (void)::CertGetCertificateChain(HCCE_CURRENT_USER, certificate.Get(), nullptr, nullptr, &para, 0, nullptr,
                                  chain.Receive());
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
