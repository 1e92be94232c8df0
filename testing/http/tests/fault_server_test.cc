// The fault server as the Windows tests use it: a separate process on a
// loopback port, here with a short client limit so that a client that stops
// reading, or never closes, is cut off within the case.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "testing/host_process/spawn.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kClientLimitS = 3;
constexpr int64_t kFileBytes = 8 * 1024 * 1024;

class FaultServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(::testing::TempDir()) / ("fault_server_test_" + std::to_string(::getpid()));
    fs::create_directories(root_);
    std::ofstream(root_ / "big.bin", std::ios::binary).flush();
    fs::resize_file(root_ / "big.bin", kFileBytes);

    const host_process::Spawned server =
        host_process::Spawn({QL_FAULT_SERVER, "--port", "0", "--root", root_.string(), "--client-limit",
                             std::to_string(kClientLimitS), "--idle-exit", "60"});
    pid_ = server.pid;
    ASSERT_GE(pid_, 0);
    const std::string line = host_process::FirstLine(server.out_fd);
    ::close(server.out_fd);
    const bool listening = std::sscanf(line.c_str(), "listening on %d", &port_) == 1;
    ASSERT_TRUE(listening) << "the server said: " << line;
  }

  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // A connection that has asked for `name` with `headers`; -1 when it failed.
  int Request(const std::string& name, const std::string& headers = "") const {
    return Send("GET /files/" + name + " HTTP/1.1\r\nHost: x\r\n" + headers + "\r\n");
  }

  // A connection that has sent `request`; -1 when it failed.
  int Send(const std::string& request) const {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // A small window, so that the server's own buffer fills and it waits.
    const int window = 16 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof(window));
    const timeval bound{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof(bound));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  // The body bytes `fd` gives within `bound`, up to `limit`; the head is
  // read through first unless an earlier call did.
  static int64_t ReadBody(int fd, int64_t limit, Clock::duration bound, bool head_read = false) {
    const auto until = Clock::now() + bound;
    std::string head = head_read ? "\r\n\r\n" : "";
    int64_t body = 0;
    char buffer[64 * 1024];
    while (body < limit && Clock::now() < until) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
      if (n <= 0) break;
      if (!head.ends_with("\r\n\r\n")) {
        const size_t old = head.size();
        head.append(buffer, static_cast<size_t>(n));
        const size_t end = head.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        body += static_cast<int64_t>(old + static_cast<size_t>(n) - (end + 4));
        head.resize(end + 4);
        continue;
      }
      body += n;
    }
    return body;
  }

  // The answer to a GET of `path` on a connection of its own.
  std::string Get(const std::string& path) const {
    const int fd = Send("GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    if (fd < 0) return "";
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof(buffer), 0)) > 0;) answer.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return answer;
  }

  fs::path root_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// A client that holds its connection and reads nothing (a killed program
// whose socket Wine keeps) must not hold the answer's thread for good, nor
// keep a connection the server is done with: either is reset.
TEST_F(FaultServerTest, AClientThatStopsReadingOrNeverClosesIsResetAfterTheLimit) {
  std::ofstream(root_ / "small.bin", std::ios::binary) << std::string(1000, 's');
  const struct {
    const char* name;
    std::string file;
    std::string headers;
    int error;  // a reset that follows the server's close reads as EPIPE on Linux
  } cases[] = {
      {"an answer larger than both ends' buffers", "big.bin", "", ECONNRESET},
      {"an answer that fits them, the server closing after it", "small.bin", "Connection: close\r\n", EPIPE},
      {"an answer that fits them, the connection kept for a next request", "small.bin", "", ECONNRESET},
      {"a throttled answer", "big.bin?rate=64k", "", ECONNRESET},
  };
  // The clients stop side by side: each waits out the limit.
  struct Outcome {
    int fd = -1;
    bool reset = false;
    int error = 0;
    Clock::duration took{};
  };
  Outcome outcomes[std::size(cases)];
  std::vector<std::thread> clients;
  for (size_t i = 0; i < std::size(cases); ++i) {
    clients.emplace_back([&, i] {
      Outcome& o = outcomes[i];
      o.fd = Request(cases[i].file, cases[i].headers);
      if (o.fd < 0) return;
      const auto start = Clock::now();
      while (!o.reset && Clock::now() - start < std::chrono::seconds(kClientLimitS + 10)) {
        pollfd p{o.fd, 0, 0};  // errors and hang-ups are reported unasked
        o.reset = ::poll(&p, 1, 100) > 0 && (p.revents & (POLLERR | POLLHUP));
      }
      o.took = Clock::now() - start;
      socklen_t size = sizeof(o.error);
      ::getsockopt(o.fd, SOL_SOCKET, SO_ERROR, &o.error, &size);
      ::close(o.fd);
    });
  }
  for (std::thread& client : clients) client.join();
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const Outcome& o = outcomes[i];
    ASSERT_GE(o.fd, 0) << "no connection";
    EXPECT_TRUE(o.reset) << "the connection still stands " << kClientLimitS + 10 << " s after the request";
    EXPECT_EQ(o.error, cases[i].error) << std::strerror(o.error);
    EXPECT_GE(o.took, std::chrono::seconds(kClientLimitS)) << "cut before the limit";
  }
}

// The limit runs from the client's last progress, not from the answer's
// start or end: a client that pauses for less than it, again and again, for
// longer in all than the limit after the last byte was queued for it, still
// gets every byte.
TEST_F(FaultServerTest, AClientThatPausesForLessThanTheLimitGetsTheWholeFile) {
  const int fd = Request("big.bin");
  ASSERT_GE(fd, 0);
  std::string head;
  int64_t body = 0;
  int64_t since_pause = 0;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
    if (n <= 0) break;
    int64_t taken = n;
    if (!head.ends_with("\r\n\r\n")) {
      const std::string chunk(buffer, static_cast<size_t>(n));
      const size_t end = (head + chunk).find("\r\n\r\n");
      if (end == std::string::npos) {
        head += chunk;
        continue;
      }
      taken = static_cast<int64_t>(head.size() + chunk.size() - (end + 4));
      head = (head + chunk).substr(0, end + 4);
    }
    body += taken;
    since_pause += taken;
    if (body >= kFileBytes) break;
    if (since_pause >= 1024 * 1024) {
      since_pause = 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(kClientLimitS * 1000 / 2));
    }
  }
  ::close(fd);
  EXPECT_TRUE(head.starts_with("HTTP/1.1 200 ")) << head;
  EXPECT_EQ(body, kFileBytes);
}

// A test lifts the throttle of a key once the slow transfer has served its
// purpose: the key's answer under way, and its later ones, then come at full
// speed; another key's stays throttled, and a release must name its key. At
// 64 KB a second the file takes two minutes.
TEST_F(FaultServerTest, AReleasedKeysAnswersComeAtFullSpeed) {
  const int released = Request("big.bin?key=fast&rate=64k");
  ASSERT_GE(released, 0);
  const int64_t before = ReadBody(released, 128 * 1024, std::chrono::seconds(10));
  ASSERT_GE(before, 128 * 1024) << "the throttled answer did not start";
  EXPECT_NE(Get("/release").find(" 400 "), std::string::npos) << "a release without a key";
  EXPECT_NE(Get("/release?key=fast").find(" 200 "), std::string::npos);

  EXPECT_EQ(ReadBody(released, kFileBytes - before, std::chrono::seconds(30), true), kFileBytes - before);
  ::close(released);
  // Read from its start, and so within the server's client limit: two
  // seconds at 64 KB a second, and what the buffers on the way hold.
  const int other = Request("big.bin?key=slow&rate=64k");
  ASSERT_GE(other, 0);
  EXPECT_LT(ReadBody(other, kFileBytes, std::chrono::seconds(2)), 512 * 1024) << "the other key was released too";
  ::close(other);
  const int later = Request("big.bin?key=fast&rate=64k");
  ASSERT_GE(later, 0);
  EXPECT_EQ(ReadBody(later, kFileBytes, std::chrono::seconds(30)), kFileBytes);
  ::close(later);
}

}  // namespace
