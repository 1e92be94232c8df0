#include "testing/http/loopback_server.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <utility>

namespace http_rig {
namespace {

// How long a stalled exchange is held at most when nobody ends it.
constexpr std::chrono::seconds kStallHold{120};

}  // namespace

LoopbackServer::LoopbackServer(std::string body, std::string content_type, BodyPace pace)
    : body_(std::move(body)), content_type_(std::move(content_type)), pace_(pace) {
  WSADATA data{};
  winsock_started_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  listener_.Reset(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  if (pace_.slice_bytes > 0) {
    // A small window, taken over by every accepted connection: the pace, not
    // the kernel's buffers, then sets how fast the client's bytes leave it.
    const int buffer = 16 * 1024;
    ::setsockopt(listener_.Get(), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&buffer), sizeof(buffer));
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  ::bind(listener_.Get(), reinterpret_cast<sockaddr*>(&address), sizeof(address));
  ::listen(listener_.Get(), 8);
  int length = sizeof(address);
  ::getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ::ntohs(address.sin_port);
  thread_ = std::thread([this] {
    for (;;) {
      vireon::utils::ScopedSocket client(::accept(listener_.Get(), nullptr, nullptr));
      if (!client) return;  // the listener was closed
      ++connections_;
      Serve(client.Get());
    }
  });
}

LoopbackServer::~LoopbackServer() {
  {
    std::lock_guard lock(mutex_);
    going_ = true;
  }
  going_cv_.notify_all();
  listener_.Close();
  thread_.join();
  if (winsock_started_) ::WSACleanup();
}

std::string LoopbackServer::Url(const std::string& path, const std::string& scheme) const {
  return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::string LoopbackServer::LastBody() const {
  std::lock_guard lock(mutex_);
  return last_body_;
}

std::chrono::milliseconds LoopbackServer::LastBodyReadTime() const {
  std::lock_guard lock(mutex_);
  return last_read_time_;
}

bool LoopbackServer::Pause(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  return !going_cv_.wait_for(lock, duration, [this] { return going_; });
}

void LoopbackServer::Serve(SOCKET client) {
  DWORD timeout_ms = 5000;
  ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout_ms), sizeof(timeout_ms));
  ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout_ms), sizeof(timeout_ms));
  std::string request;
  char chunk[4096];
  size_t header_end = std::string::npos;
  while ((header_end = request.find("\r\n\r\n")) == std::string::npos) {
    const int got = ::recv(client, chunk, sizeof(chunk), 0);
    if (got <= 0) return;
    request.append(chunk, got);
  }
  std::string head = request.substr(0, header_end + 2);
  std::transform(head.begin(), head.end(), head.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  size_t wanted = 0;
  if (const size_t at = head.find("\r\ncontent-length:"); at != std::string::npos)
    wanted = std::stoul(head.substr(at + std::char_traits<char>::length("\r\ncontent-length:")));
  // A client that asks first sends its body at once rather than after its
  // own wait for this answer.
  if (head.find("\r\nexpect: 100-continue\r\n") != std::string::npos) {
    static constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
    if (::send(client, kContinue, sizeof(kContinue) - 1, 0) <= 0) return;
  }
  std::string body = request.substr(header_end + 4);
  if (body.size() > wanted) body.resize(wanted);
  if (!ReadBody(client, body, wanted)) return;

  const std::string whole = "HTTP/1.1 200 OK\r\nContent-Type: " + content_type_ +
                            "\r\nContent-Length: " + std::to_string(body_.size()) +
                            "\r\nConnection: close\r\n\r\n" + body_;
  for (size_t sent = 0; sent < whole.size();) {
    const int size = static_cast<int>(std::min<size_t>(whole.size() - sent, 1 << 16));
    const int n = ::send(client, whole.data() + sent, size, 0);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
  ::shutdown(client, SD_SEND);
}

bool LoopbackServer::ReadBody(SOCKET client, std::string& body, size_t wanted) {
  const auto started = std::chrono::steady_clock::now();
  const size_t slice = pace_.slice_bytes > 0 ? pace_.slice_bytes : std::numeric_limits<size_t>::max();
  // What came with the headers counts towards the first slice.
  size_t in_slice = body.size();
  char chunk[4096];
  while (body.size() < wanted) {
    if (in_slice >= slice) {
      if (pace_.stall) {
        Pause(kStallHold);
        return false;
      }
      if (!Pause(pace_.every)) return false;
      in_slice = 0;
    }
    const size_t room = std::min({sizeof(chunk), wanted - body.size(), slice - in_slice});
    const int got = ::recv(client, chunk, static_cast<int>(room), 0);
    if (got <= 0) return false;
    body.append(chunk, static_cast<size_t>(got));
    in_slice += static_cast<size_t>(got);
  }
  std::lock_guard lock(mutex_);
  last_body_ = body;
  last_read_time_ =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  return true;
}

}  // namespace http_rig
