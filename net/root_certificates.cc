#include "net/root_certificates.h"

#include <cstddef>

#include "base/base64.h"
#include "base/cert_handles.h"
#include "base/product_log.h"

namespace net {
namespace {

// SECURITY_FLAG_IGNORE_REVOCATION of <wininet.h>, which cannot be included
// beside <winhttp.h>.
constexpr DWORD kIgnoreRevocation = 0x00000080;

base::ScopedCertStore OpenMachineRoots() {
  base::ScopedCertStore store(::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                                              CERT_SYSTEM_STORE_LOCAL_MACHINE | CERT_STORE_READONLY_FLAG, L"ROOT"));
  if (!store) PRODUCT_LOG("cannot open the ROOT certificate store, error {}", ::GetLastError());
  return store;
}

std::string ReadRootStore() {
  const base::ScopedCertStore store = OpenMachineRoots();
  if (!store) return {};
  std::string pem;
  PCCERT_CONTEXT cert = nullptr;
  while ((cert = ::CertEnumCertificatesInStore(store.Get(), cert)) != nullptr) {
    const std::string der(reinterpret_cast<const char*>(cert->pbCertEncoded), cert->cbCertEncoded);
    const std::string text = base::Base64Encode(der);
    pem += "-----BEGIN CERTIFICATE-----\n";
    for (size_t i = 0; i < text.size(); i += 64) pem.append(text, i, 64).push_back('\n');
    pem += "-----END CERTIFICATE-----\n";
  }
  return pem;
}

// A chain engine whose only roots are the machine's: the user's root store,
// which the default engines read as well, plays no part. The configuration
// goes in its Windows 7 size, which Windows and Wine both take (Wine refuses
// the later, larger one).
base::ScopedCertChainEngine MachineRootsEngine(HCERTSTORE roots) {
  CERT_CHAIN_ENGINE_CONFIG config{};
  config.cbSize = offsetof(CERT_CHAIN_ENGINE_CONFIG, hExclusiveTrustedPeople) + sizeof(HCERTSTORE);
  config.hExclusiveRoot = roots;
  base::ScopedCertChainEngine engine;
  if (!::CertCreateCertificateChainEngine(&config, engine.Receive())) {
    PRODUCT_LOG("cannot make a chain engine of the machine's roots, error {}", ::GetLastError());
  }
  return engine;
}

}  // namespace

const std::string& RootCertificatesPem() {
  // Never destroyed: libcurl is given this text without a copy, by
  // transfers that detached threads may still run while the process exits.
  static const std::string* const pem = new std::string(ReadRootStore());
  return *pem;
}

uint32_t ServerCertificateTrust(PCCERT_CONTEXT certificate, const std::wstring& host) {
  if (certificate == nullptr || host.empty()) return static_cast<uint32_t>(CERT_E_CHAINING);
  const base::ScopedCertStore roots = OpenMachineRoots();
  if (!roots) return static_cast<uint32_t>(CERT_E_UNTRUSTEDROOT);
  const base::ScopedCertChainEngine engine = MachineRootsEngine(roots.Get());
  if (!engine) return static_cast<uint32_t>(CERT_E_UNTRUSTEDROOT);

  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof(para);
  base::ScopedCertChain chain;
  if (!::CertGetCertificateChain(engine.Get(), certificate, nullptr, certificate->hCertStore, &para,
                                 CERT_CHAIN_REVOCATION_CHECK_CHAIN, nullptr, chain.Receive())) {
    return ::GetLastError();
  }
  // What libcurl lets pass too: nested validity periods are not required,
  // and a revocation state that cannot be learned is not a revocation. Every
  // other error fails the chain here: Wine's SSL policy below lets a chain
  // that ends in no trusted root (a partial one) pass.
  constexpr DWORD kTolerated =
      CERT_TRUST_IS_NOT_TIME_NESTED | CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
  const DWORD errors = chain.Get()->TrustStatus.dwErrorStatus & ~kTolerated;
  if (errors != 0) {
    if (errors & CERT_TRUST_IS_REVOKED) return static_cast<uint32_t>(CRYPT_E_REVOKED);
    if (errors & CERT_TRUST_IS_NOT_TIME_VALID) return static_cast<uint32_t>(CERT_E_EXPIRED);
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

}  // namespace net
