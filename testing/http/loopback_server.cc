#include "testing/http/loopback_server.h"

#include <algorithm>
#include <utility>

namespace http_rig {

LoopbackServer::LoopbackServer(std::string body, std::string content_type)
    : body_(std::move(body)), content_type_(std::move(content_type)) {
  WSADATA data{};
  winsock_started_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  listener_.Reset(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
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
  listener_.Close();
  thread_.join();
  if (winsock_started_) ::WSACleanup();
}

std::string LoopbackServer::Url(const std::string& path, const std::string& scheme) const {
  return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
}

void LoopbackServer::Serve(SOCKET client) {
  DWORD timeout_ms = 5000;
  ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout_ms), sizeof(timeout_ms));
  ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout_ms), sizeof(timeout_ms));
  std::string request;
  char chunk[4096];
  size_t header_end = std::string::npos;
  size_t wanted = 0;
  for (;;) {
    if (header_end != std::string::npos && request.size() >= header_end + 4 + wanted) break;
    const int got = ::recv(client, chunk, sizeof(chunk), 0);
    if (got <= 0) return;
    request.append(chunk, got);
    if (header_end == std::string::npos && (header_end = request.find("\r\n\r\n")) != std::string::npos) {
      for (const char* name : {"Content-Length:", "content-length:"}) {
        if (const size_t at = request.find(name); at != std::string::npos && at < header_end)
          wanted = std::stoul(request.substr(at + std::char_traits<char>::length(name)));
      }
    }
  }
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

}  // namespace http_rig
