// The request functions of both stacks against a loopback server of the test's
// own that answers each POST with a body the case chooses: an ordinary answer
// still arrives whole, one past the in-memory bound fails as a transport
// error, and a deeply nested one arrives but is refused by the bounded parse.
#include <winsock2.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/bounded_json.h"
#include "net/web_request.h"
#include "vireon_sdk/src/utils/scoped_socket.h"

namespace net {
namespace {

using vireon::utils::ScopedSocket;

class WinsockEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    WSADATA data{};
    ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &data), 0);
  }
  void TearDown() override { ::WSACleanup(); }
};
const auto* const kWinsock = testing::AddGlobalTestEnvironment(new WinsockEnvironment);

// Serves HTTP/1.1 on 127.0.0.1, one exchange per connection, until destroyed:
// reads the request (headers and the announced body) and answers 200 with
// `answer`. A client that stops reading ends the send after a few seconds.
class LoopbackServer {
 public:
  explicit LoopbackServer(std::string answer)
      : answer_(std::move(answer)), listener_(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {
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
        ScopedSocket client(::accept(listener_.Get(), nullptr, nullptr));
        if (!client) return;  // the listener was closed
        Serve(client.Get());
      }
    });
  }
  ~LoopbackServer() {
    listener_.Close();
    thread_.join();
  }

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v3/answer"; }

 private:
  void Serve(SOCKET client) {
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
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
                             std::to_string(answer_.size()) + "\r\nConnection: close\r\n\r\n";
    const std::string whole = head + answer_;
    for (size_t sent = 0; sent < whole.size();) {
      const int chunk_size = static_cast<int>(std::min<size_t>(whole.size() - sent, 1 << 16));
      const int n = ::send(client, whole.data() + sent, chunk_size, 0);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
    ::shutdown(client, SD_SEND);
  }

  std::string answer_;
  ScopedSocket listener_;
  uint16_t port_ = 0;
  std::thread thread_;
};

std::string DeepAnswer(int levels) {
  std::string text = R"({"msg":"SUCCESS","code":0,"data":)";
  text.append(static_cast<size_t>(levels), '[');
  text += "1";
  text.append(static_cast<size_t>(levels), ']');
  return text + "}";
}

// A JSON string of exactly `size` bytes.
std::string StringAnswer(size_t size) { return '"' + std::string(size - 2, 'x') + '"'; }

struct PostStack {
  const char* name;
  std::function<HttpResult(const std::string& url, const std::string& body)> post;
  int32_t too_large_error;  // what an answer past the bound fails with
};
const PostStack kPostStacks[] = {
    {"libcurl", [](const std::string& u, const std::string& b) { return CurlPostSigned(u, b); }, CURLE_WRITE_ERROR},
    {"WinHTTP", [](const std::string& u, const std::string& b) { return WinHttpPostSigned(u, b); },
     static_cast<int32_t>(WinHttpClient::kErrorAnswerTooLarge)},
};

TEST(AnswerLimitsTest, AnswersAreBoundedInSizeAndNesting) {
  enum class Outcome { kParsed, kRefusedByParse, kTransportError };
  struct Case {
    const char* what;
    std::string answer;
    Outcome outcome;
  };
  const Case cases[] = {
      {"ordinary answer", R"({"msg":"SUCCESS","code":0,"data":{"need_update":1,"list":[[1],{"k":[]}]}})",
       Outcome::kParsed},
      {"answer of exactly the bound", StringAnswer(kMaxAnswerBytes), Outcome::kParsed},
      {"16 MiB answer", StringAnswer(size_t{16} << 20), Outcome::kTransportError},
      {"50,000 levels deep", DeepAnswer(50000), Outcome::kRefusedByParse},
  };
  for (const Case& c : cases) {
    LoopbackServer server(c.answer);
    for (const PostStack& stack : kPostStacks) {
      SCOPED_TRACE(std::string(c.what) + " over " + stack.name);
      const HttpResult r = stack.post(server.Url(), R"({"version":"1.0.0.0"})");
      if (c.outcome == Outcome::kTransportError) {
        EXPECT_TRUE(RequestFailed(r)) << "http " << r.http_code;
        EXPECT_EQ(r.error_code, stack.too_large_error);
        EXPECT_TRUE(r.body.empty()) << r.body.size() << " bytes kept";
        continue;
      }
      ASSERT_EQ(r.error_code, 0);
      ASSERT_EQ(r.http_code, 200);
      ASSERT_EQ(r.body.size(), c.answer.size());
      EXPECT_TRUE(r.body == c.answer);
      if (c.outcome == Outcome::kParsed) {
        EXPECT_NO_THROW(base::ParseBoundedJson(r.body));
      } else {
        EXPECT_THROW(base::ParseBoundedJson(r.body), nlohmann::json::parse_error);
      }
    }
  }
}

}  // namespace
}  // namespace net
