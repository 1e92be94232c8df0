// The server certificate of a libcurl request, judged by the machine
// (net/root_certificates.h) once the connection is secured and before the
// request goes out on it. libcurl's own check, left out, would judge against
// roots it is given, never the ones the system retrieves on first use.
#pragma once

#include <cstdint>
#include <string>

#include <curl/curl.h>

namespace net {

class CurlPeerCheck {
 public:
  CurlPeerCheck() = default;
  CurlPeerCheck(const CurlPeerCheck&) = delete;
  CurlPeerCheck& operator=(const CurlPeerCheck&) = delete;

  // Turns libcurl's own check off on `easy` and has every request of its
  // transfer wait for the machine's verdict: a refused server ends the
  // transfer before anything is sent (CURLE_ABORTED_BY_CALLBACK). The check
  // must outlive the transfer.
  void Attach(CURL* easy);

  // 0, or why a server was refused (a CERT_E_* or Windows error code).
  uint32_t refusal() const noexcept { return refusal_; }
  // The host of the server refused.
  const std::string& host() const noexcept { return host_; }

 private:
  static int BeforeRequest(void* self, char* primary_ip, char* local_ip, int primary_port, int local_port) noexcept;
  uint32_t Judge();

  CURL* easy_ = nullptr;
  std::string host_;
  uint32_t refusal_ = 0;
};

}  // namespace net
