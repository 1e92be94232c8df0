// Ownership of the certificate objects of the system's crypto interface, in
// the tree's one handle wrapper.
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include "base/scoped_handle.h"

namespace base {

struct CertStoreTraits {
  using Handle = HCERTSTORE;
  static Handle Null() noexcept { return nullptr; }
  static bool IsValid(Handle h) noexcept { return h != nullptr; }
  static void Close(Handle h) noexcept { ::CertCloseStore(h, 0); }
};

struct CertContextTraits {
  using Handle = PCCERT_CONTEXT;
  static Handle Null() noexcept { return nullptr; }
  static bool IsValid(Handle h) noexcept { return h != nullptr; }
  static void Close(Handle h) noexcept { ::CertFreeCertificateContext(h); }
};

struct CertChainTraits {
  using Handle = PCCERT_CHAIN_CONTEXT;
  static Handle Null() noexcept { return nullptr; }
  static bool IsValid(Handle h) noexcept { return h != nullptr; }
  static void Close(Handle h) noexcept { ::CertFreeCertificateChain(h); }
};

struct CertChainEngineTraits {
  using Handle = HCERTCHAINENGINE;
  static Handle Null() noexcept { return nullptr; }
  static bool IsValid(Handle h) noexcept { return h != nullptr; }
  static void Close(Handle h) noexcept { ::CertFreeCertificateChainEngine(h); }
};

struct CryptMsgTraits {
  using Handle = HCRYPTMSG;
  static Handle Null() noexcept { return nullptr; }
  static bool IsValid(Handle h) noexcept { return h != nullptr; }
  static void Close(Handle h) noexcept { ::CryptMsgClose(h); }
};

using ScopedCertStore = ScopedHandle<CertStoreTraits>;
using ScopedCertContext = ScopedHandle<CertContextTraits>;
using ScopedCertChain = ScopedHandle<CertChainTraits>;
using ScopedCertChainEngine = ScopedHandle<CertChainEngineTraits>;
using ScopedCryptMsg = ScopedHandle<CryptMsgTraits>;

}  // namespace base
