// Test support: a bare HTTP/1.1 server on the loopback interface.
#pragma once

#include <winsock2.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "vireon_sdk/src/utils/scoped_socket.h"

namespace http_rig {

// Serves HTTP/1.1 on 127.0.0.1 from a port of its own, one exchange per
// connection, until destroyed: reads the request (headers and the announced
// body) and answers 200 with `body`. A client that stops reading ends the
// send after a few seconds. For cases that need neither TLS nor the rig's
// fixture servers: a bare answer, a count of connections.
class LoopbackServer {
 public:
  LoopbackServer(std::string body, std::string content_type);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // `scheme`://127.0.0.1:<port>`path`
  std::string Url(const std::string& path, const std::string& scheme = "http") const;
  int Connections() const { return connections_; }

 private:
  void Serve(SOCKET client);

  const std::string body_;
  const std::string content_type_;
  bool winsock_started_ = false;
  vireon::utils::ScopedSocket listener_;
  uint16_t port_ = 0;
  std::atomic<int> connections_{0};
  std::thread thread_;
};

}  // namespace http_rig
