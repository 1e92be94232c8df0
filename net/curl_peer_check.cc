#include "net/curl_peer_check.h"

#include <windows.h>
#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>

#include "base/cert_handles.h"
#include "base/library_search.h"
#include "base/text_conversion.h"
#include "net/root_certificates.h"

namespace net {
namespace {

using QueryContextAttributesFn = decltype(&::QueryContextAttributesW);

// libcurl loads the system's security library itself and links nothing of
// it; neither does this program.
QueryContextAttributesFn QueryContextAttributesEntry() {
  static const QueryContextAttributesFn entry = [] {
    const HMODULE library = base::LoadSystemLibrary(L"secur32.dll");  // kept for the process's life
    if (library == nullptr) return QueryContextAttributesFn{};
    return reinterpret_cast<QueryContextAttributesFn>(
        reinterpret_cast<void*>(::GetProcAddress(library, "QueryContextAttributesW")));
  }();
  return entry;
}

struct Address {
  bool secure = true;  // an address that cannot be read asks for a certificate
  std::string host;
};

// The scheme and host of the address the request goes to, read as libcurl
// reads it.
Address AddressOf(const char* url) {
  Address address;
  CURLU* parts = curl_url();
  char* scheme = nullptr;
  char* host = nullptr;
  if (parts != nullptr && url != nullptr &&
      curl_url_set(parts, CURLUPART_URL, url, CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
      curl_url_get(parts, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(parts, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    address.secure = _stricmp(scheme, "https") == 0;
    address.host = host;
  }
  curl_free(scheme);
  curl_free(host);
  curl_url_cleanup(parts);
  return address;
}

}  // namespace

void CurlPeerCheck::Attach(CURL* easy) {
  easy_ = easy;
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &CurlPeerCheck::BeforeRequest);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
}

int CurlPeerCheck::BeforeRequest(void* self, char*, char*, int, int) noexcept {
  auto& check = *static_cast<CurlPeerCheck*>(self);
  try {
    check.refusal_ = check.Judge();
  } catch (...) {
    check.refusal_ = static_cast<uint32_t>(CERT_E_CHAINING);
  }
  return check.refusal_ == 0 ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

uint32_t CurlPeerCheck::Judge() {
  char* url = nullptr;
  curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &url);
  const Address address = AddressOf(url);
  host_ = address.host;

  // The connection's TLS context, when it has one; a plain connection has
  // none, and an address of HTTPS must not be reached without it.
  curl_tlssessioninfo* session = nullptr;
  const bool tls = curl_easy_getinfo(easy_, CURLINFO_TLS_SSL_PTR, &session) == CURLE_OK && session != nullptr &&
                   session->backend == CURLSSLBACKEND_SCHANNEL && session->internals != nullptr;
  if (!tls) return address.secure ? static_cast<uint32_t>(CERT_E_CHAINING) : 0;

  // The certificate the server presented, with the intermediates it sent in
  // its store.
  const QueryContextAttributesFn query = QueryContextAttributesEntry();
  PCCERT_CONTEXT presented = nullptr;
  if (query == nullptr ||
      query(static_cast<CtxtHandle*>(session->internals), SECPKG_ATTR_REMOTE_CERT_CONTEXT, &presented) != SEC_E_OK) {
    return static_cast<uint32_t>(CERT_E_CHAINING);
  }
  const base::ScopedCertContext certificate(presented);
  if (!certificate) return static_cast<uint32_t>(CERT_E_CHAINING);
  return ServerCertificateTrust(certificate.Get(), base::Utf8ToWide(host_));
}

}  // namespace net
