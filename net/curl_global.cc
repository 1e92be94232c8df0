// libcurl's process-wide initialisation, once, before the first handle is
// made. It runs at the first request rather than at load: it loads the
// system's security packages, which cost every start of the installer a
// good part of the time before its window appears, while the first request
// comes later, from the window's background work or the install.
#include <mutex>

#include <curl/curl.h>

#include "net/root_certificates.h"
#include "net/web_request.h"

namespace net {

// Called by the request functions before they make a handle; several threads
// may make their first request at once.
void EnsureCurlGlobal() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Never cleaned up: detached threads (the diagnosis upload, the probes)
    // may be inside a transfer while the process exits, and libcurl's global
    // clean-up under a running transfer ends the process with a crash in
    // place of its exit code. The process's end releases it all.
    curl_global_init(CURL_GLOBAL_ALL);
  });
}

void PrepareForRequests() {
  EnsureCurlGlobal();
  PrepareServerCertificateTrust();
}

}  // namespace net
