// Test support: a bare HTTP/1.1 server on the loopback interface.
#pragma once

#include <winsock2.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "vireon_sdk/src/utils/scoped_socket.h"

namespace http_rig {

// How the server takes a request's body: at once (no slice), one slice of
// `slice_bytes` every `every` (a slow link that keeps moving), or, with
// `stall`, one slice and then nothing more: the connection is held unread and
// unanswered until the client gives up or the server goes.
struct BodyPace {
  size_t slice_bytes = 0;
  std::chrono::milliseconds every{0};
  bool stall = false;
};

// Serves HTTP/1.1 on 127.0.0.1 from a port of its own, one exchange per
// connection, until destroyed: reads the request (headers and the announced
// body, at the pace given) and answers 200 with `body`. A client that stops
// reading ends the send after a few seconds. For cases that need neither TLS
// nor the rig's fixture servers: a bare answer, a count of connections, an
// upload taken slowly.
class LoopbackServer {
 public:
  LoopbackServer(std::string body, std::string content_type, BodyPace pace = {});
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // `scheme`://127.0.0.1:<port>`path`
  std::string Url(const std::string& path, const std::string& scheme = "http") const;
  int Connections() const { return connections_; }
  // The body of the last request read whole (empty before one), and how long
  // its reading took from its first byte to its last.
  std::string LastBody() const;
  std::chrono::milliseconds LastBodyReadTime() const;

 private:
  void Serve(SOCKET client);
  // Reads the rest of an announced body of `wanted` bytes into `body` at the
  // server's pace; false when the connection ended first (or stalls).
  bool ReadBody(SOCKET client, std::string& body, size_t wanted);
  // Waits `duration` unless the server is going; false when it is.
  bool Pause(std::chrono::milliseconds duration);

  const std::string body_;
  const std::string content_type_;
  const BodyPace pace_;
  mutable std::mutex mutex_;
  std::condition_variable going_cv_;
  bool going_ = false;
  std::string last_body_;
  std::chrono::milliseconds last_read_time_{0};
  bool winsock_started_ = false;
  vireon::utils::ScopedSocket listener_;
  uint16_t port_ = 0;
  std::atomic<int> connections_{0};
  std::thread thread_;
};

}  // namespace http_rig
