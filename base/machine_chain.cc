#include "base/machine_chain.h"

#include <cstddef>

#include "base/product_log.h"

namespace base {
namespace {

constexpr DWORD kNoTrustedRoot = CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN;

ScopedCertChain BuildChain(HCERTCHAINENGINE engine, PCCERT_CONTEXT certificate, HCERTSTORE extra, const char* usage,
                           DWORD flags) {
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof(para);
  LPSTR usages[] = {const_cast<LPSTR>(usage)};
  if (usage != nullptr) {
    para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  }
  ScopedCertChain chain;
  if (!::CertGetCertificateChain(engine, certificate, nullptr, extra, &para, flags, nullptr, chain.Receive())) {
    return {};
  }
  return chain;
}

// An engine whose roots are the machine's ROOT store as it is now, and no
// other. The configuration goes in its Windows 7 size, which Windows and Wine
// both take (Wine refuses the later, larger one).
ScopedCertChain BuildWithMachineRootsOfNow(PCCERT_CONTEXT certificate, HCERTSTORE extra, const char* usage,
                                           DWORD flags) {
  const ScopedCertStore roots(::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                                              CERT_SYSTEM_STORE_LOCAL_MACHINE | CERT_STORE_READONLY_FLAG, L"ROOT"));
  if (!roots) {
    PRODUCT_LOG("cannot open the machine's ROOT certificate store, error {}", ::GetLastError());
    return {};
  }
  CERT_CHAIN_ENGINE_CONFIG config{};
  config.cbSize = offsetof(CERT_CHAIN_ENGINE_CONFIG, hExclusiveTrustedPeople) + sizeof(HCERTSTORE);
  config.hExclusiveRoot = roots.Get();
  ScopedCertChainEngine engine;
  if (!::CertCreateCertificateChainEngine(&config, engine.Receive())) {
    PRODUCT_LOG("cannot make a chain engine of the machine's roots, error {}", ::GetLastError());
    return {};
  }
  return BuildChain(engine.Get(), certificate, extra, usage, flags);
}

}  // namespace

ScopedCertChain MachineCertificateChain(PCCERT_CONTEXT certificate, HCERTSTORE extra, const char* usage,
                                        DWORD flags) {
  ScopedCertChain chain = BuildChain(HCCE_LOCAL_MACHINE, certificate, extra, usage, flags);
  if (chain && (chain.Get()->TrustStatus.dwErrorStatus & kNoTrustedRoot) == 0) return chain;
  ScopedCertChain again = BuildWithMachineRootsOfNow(certificate, extra, usage, flags);
  if (again && (again.Get()->TrustStatus.dwErrorStatus & kNoTrustedRoot) == 0) return again;
  return chain ? std::move(chain) : std::move(again);
}

}  // namespace base
