#include "net/root_certificates.h"

#include <string>

#include "base/build_signer.h"
#include "base/cert_handles.h"
#include "base/machine_chain.h"

namespace net {
namespace {

// SECURITY_FLAG_IGNORE_REVOCATION of <wininet.h>, which cannot be included
// beside <winhttp.h>.
constexpr DWORD kIgnoreRevocation = 0x00000080;

}  // namespace

uint32_t ServerCertificateTrust(PCCERT_CONTEXT certificate, const std::wstring& host) {
  if (certificate == nullptr || host.empty()) return static_cast<uint32_t>(CERT_E_CHAINING);
  const base::ScopedCertChain chain = base::MachineCertificateChain(
      certificate, certificate->hCertStore, szOID_PKIX_KP_SERVER_AUTH, CERT_CHAIN_REVOCATION_CHECK_CHAIN);
  if (!chain) {
    const DWORD error = ::GetLastError();
    return error != 0 ? error : static_cast<uint32_t>(CERT_E_CHAINING);
  }
  // Nested validity periods are not required, and a revocation state that
  // cannot be learned (a private CA without a reachable list) is not a
  // revocation. Every other error fails the chain here: Wine's SSL policy
  // below lets a chain that ends in no trusted root (a partial one) pass.
  constexpr DWORD kTolerated =
      CERT_TRUST_IS_NOT_TIME_NESTED | CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
  const DWORD errors = chain.Get()->TrustStatus.dwErrorStatus & ~kTolerated;
  if (errors != 0) {
    if (errors & CERT_TRUST_IS_REVOKED) return static_cast<uint32_t>(CRYPT_E_REVOKED);
    if (errors & CERT_TRUST_IS_NOT_TIME_VALID) return static_cast<uint32_t>(CERT_E_EXPIRED);
    if (errors & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) return static_cast<uint32_t>(CERT_E_WRONG_USAGE);
    if (errors & (CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN))
      return static_cast<uint32_t>(CERT_E_UNTRUSTEDROOT);
    return static_cast<uint32_t>(CERT_E_CHAINING);
  }

  // The host name (and, on Windows, the chain once more) under the SSL
  // policy; revocation was judged above.
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof(ssl);
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.fdwChecks = kIgnoreRevocation;
  ssl.pwszServerName = const_cast<wchar_t*>(host.c_str());
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof(policy);
  policy.dwFlags = CERT_CHAIN_POLICY_IGNORE_ALL_REV_UNKNOWN_FLAGS;
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof(status);
  if (!::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.Get(), &policy, &status)) {
    return ::GetLastError();
  }
  return status.dwError;
}

void PrepareServerCertificateTrust() {
  // Any certificate makes the engine; the build's signer is at hand. No
  // revocation lists are asked for: nothing waits on the network here.
  const std::string der(base::BuildSignerCertificate());
  const base::ScopedCertContext certificate(::CertCreateCertificateContext(
      X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()), static_cast<DWORD>(der.size())));
  if (certificate) (void)base::MachineCertificateChain(certificate.Get(), nullptr, nullptr, 0);
}

}  // namespace net
