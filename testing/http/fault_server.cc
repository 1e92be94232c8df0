// The test rig's fault-injecting HTTP server: serves the files of one folder
// on a loopback port and, chosen per request by the query string, stalls,
// answers with an error status, resets the connection, ignores Range, lies
// about Content-Length, leaves the length out, or redirects. It keeps a log
// of every request per key, which tests read back from /stats?key=K to see
// which byte ranges were fetched.
//
//   ql_fault_server --port 18081 --root DIR [--idle-exit SECONDS] [--client-limit SECONDS]
//
// With --port 0 it takes a free port; it prints "listening on PORT" once it
// accepts connections either way.
//
// Query parameters of /files/<name> and /redirect/<name>:
//   key=K            groups requests for /stats and for `times`
//   times=N          the GET faults below hit only the first N GETs of the key
//   status=CODE      GET answered with CODE and a short error body
//   reset=BYTES      GET: headers and BYTES of body, then a connection reset
//   stall=BYTES      GET: headers and BYTES of body, then silence
//   body_length=N    GET: claims Content-Length N, sends the real body, closes
//   head_status=CODE HEAD answered with CODE
//   head_stall=1     HEAD never answered
//   head_length=N    HEAD claims Content-Length N
//   norange=1        Range ignored, no Accept-Ranges header
//   accept_ranges=V  Accept-Ranges: V (with V "none", Range is ignored too)
//   nolength=1       no Content-Length; the body ends when the connection closes
//   content_md5=V    Content-MD5: V
//   rate=BYTES       the body is sent at most this fast (k and m suffixes)
//   rate_gets=N      only the first N GETs of the key are slowed down by rate
//   redirect_md5=V, redirect_accept_ranges=V
//                    the 302 of /redirect/<name> carries Content-MD5: V or
//                    Accept-Ranges: V (the file's own answer need not)
// Other paths: /redirect/<name> answers 302 to /files/<name> with the same
// query; /loop redirects to itself; /stats?key=K lists "METHOD RANGE STATUS
// BYTES" lines; /release?key=K lifts `rate` from the key's answers, those
// under way and those to come, once a test has seen what the slow transfer
// was for; /health answers "ok".
#include <arpa/inet.h>
#include <errno.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/http/fault_plan.h"

namespace {

using Clock = std::chrono::steady_clock;

// Longest a stalled answer stays silent; the connection then ends as any
// other (EndConnection). The server never waits unboundedly on anything.
constexpr int kStallLimitMs = 120 * 1000;

// A client killed mid-answer under Wine can leave its socket open in the
// wineserver (a wait for the socket that the killed thread had made still
// holds it), with nobody reading; the wineserver then polls the socket's
// unread bytes in a loop for the rest of the run, until the connection is
// reset (a plain close does not end that: the unread bytes stay). So a
// connection whose client takes none of what is queued for it for this
// long, or, once it has taken all of it, sends nothing for this long (no next
// request, or no close of its end once the server closed its own), is reset;
// without that bound an answer's thread also waited on it for good. A stall
// (stall=, head_stall=) keeps its own time first.
int g_client_limit_s = 30;

std::string g_root;
std::atomic<int64_t> g_last_request_ms{0};

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

struct LogEntry {
  std::string method;
  std::string range;
  std::atomic<int> status{0};
  std::atomic<int64_t> bytes{0};
};

struct KeyState {
  std::deque<LogEntry> entries;  // a deque keeps references stable
  int gets = 0;
  std::atomic<bool> released{false};  // /release: no more throttling
};

std::mutex g_log_mutex;
std::map<std::string, KeyState> g_keys;

void ResetConnection(int fd) {
  linger l{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
}

// Waits until the connection is ready for `event`: POLLOUT, room for more of
// an answer; POLLIN, the client sent something or closed its end (or an
// error, which the next recv meets). False when the client has stopped: the
// bytes queued here for it made no progress for the client limit (all of
// them may have reached it, and it stayed silent that long); the connection
// is then set to be reset. The limit runs from the client's last progress,
// not from the start or end of an answer, so a client that still takes bytes
// is not cut off (a reset drops what is still queued here).
bool AwaitClient(int fd, short event) {
  int queued = -1;
  int64_t since = NowMs();
  for (;;) {
    pollfd p{fd, event, 0};
    const int ready = ::poll(&p, 1, 500);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) {
      ResetConnection(fd);
      return false;
    }
    int now_queued = 0;
    if (::ioctl(fd, SIOCOUTQ, &now_queued) != 0) now_queued = 0;
    if (queued < 0 || now_queued < queued) {
      queued = now_queued;
      since = NowMs();
    }
    if (NowMs() - since >= int64_t{g_client_limit_s} * 1000) {
      ResetConnection(fd);
      return false;
    }
  }
}

// False when the client is gone or has stopped (see AwaitClient).
bool SendAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!AwaitClient(fd, POLLOUT)) return false;
      continue;
    }
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// Ends a connection. One set to be reset goes at once; otherwise the client
// is told the server is done and is reset when it does not close its end
// (see AwaitClient).
void EndConnection(int fd) {
  linger l{};
  socklen_t size = sizeof(l);
  const bool reset = ::getsockopt(fd, SOL_SOCKET, SO_LINGER, &l, &size) == 0 && l.l_onoff && l.l_linger == 0;
  if (!reset && ::shutdown(fd, SHUT_WR) == 0) {
    char sink[4096];
    while (AwaitClient(fd, POLLIN) && ::recv(fd, sink, sizeof(sink), 0) > 0) {
    }
  }
  ::close(fd);
}

const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 302: return "Found";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

std::string Head(int status, const std::map<std::string, std::string>& headers, bool close) {
  std::string text = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n";
  for (const auto& [name, value] : headers) text += name + ": " + value + "\r\n";
  text += close ? "Connection: close\r\n\r\n" : "\r\n";
  return text;
}

// Waits until the client goes away or the stall limit passes.
void HoldSilently(int fd) {
  const int64_t until = NowMs() + kStallLimitMs;
  char sink[4096];
  while (NowMs() < until) {
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, 500);
    if (r < 0) return;
    if (r > 0) {
      const ssize_t n = ::recv(fd, sink, sizeof(sink), 0);
      if (n <= 0) return;
    }
  }
}

// Sends `length` bytes of the file from `first`, at most `rate` bytes a
// second when rate > 0 until `released` says otherwise. Each block is counted
// in `*sent` before it goes out, so that a client that has its last byte
// already sees it in /stats.
bool SendFileBytes(int fd, std::ifstream& file, int64_t first, int64_t length, int64_t rate,
                   const std::atomic<bool>& released, std::atomic<int64_t>* sent) {
  file.clear();
  file.seekg(first);
  std::vector<char> buffer(64 * 1024);
  const int64_t chunk_limit = rate > 0 ? std::max<int64_t>(1, std::min<int64_t>(rate / 20, buffer.size())) : buffer.size();
  if (rate > 0) {
    // A throttled answer queues here only a little ahead of the client: with
    // the kernel's own buffer (megabytes) a client that stopped would be
    // seen to stop only once that had filled at the throttled rate.
    const int room = static_cast<int>(4 * chunk_limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &room, sizeof(room));
  }
  const int64_t start_ms = NowMs();
  int64_t done = 0;
  while (done < length) {
    const bool throttled = rate > 0 && !released.load();
    const int64_t n = std::min<int64_t>(throttled ? chunk_limit : static_cast<int64_t>(buffer.size()), length - done);
    file.read(buffer.data(), n);
    if (file.gcount() != n) return false;
    *sent += n;
    if (!SendAll(fd, buffer.data(), static_cast<size_t>(n))) {
      *sent -= n;
      return false;
    }
    done += n;
    if (throttled) {
      const int64_t due_ms = start_ms + done * 1000 / rate;
      const int64_t wait = due_ms - NowMs();
      if (wait > 0) std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    }
  }
  return true;
}

std::string Stats(const std::string& key) {
  std::lock_guard lock(g_log_mutex);
  std::string text;
  const auto it = g_keys.find(key);
  if (it == g_keys.end()) return text;
  for (const LogEntry& e : it->second.entries) {
    text += e.method + " " + (e.range.empty() ? "-" : e.range) + " " + std::to_string(e.status.load()) + " " +
            std::to_string(e.bytes.load()) + "\n";
  }
  return text;
}

bool SafeName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name.find("..") == std::string::npos;
}

// Answers one request; false when the connection must end afterwards.
bool Serve(int fd, const rig::Request& request) {
  g_last_request_ms = NowMs();
  const bool client_close = request.headers.count("connection") && request.headers.at("connection") == "close";
  auto simple = [&](int status, const std::string& body, std::map<std::string, std::string> headers = {}) {
    headers["Content-Length"] = std::to_string(body.size());
    headers["Content-Type"] = "text/plain";
    const std::string text = Head(status, headers, client_close) + (request.method == "HEAD" ? "" : body);
    return SendAll(fd, text.data(), text.size()) && !client_close;
  };

  if (request.path == "/health") return simple(200, "ok\n");
  if (request.path == "/stats") return simple(200, Stats(rig::QueryValue(request, "key")));
  if (request.path == "/release") {
    // Without a key it would release every keyless request of every test.
    const std::string key = rig::QueryValue(request, "key");
    if (key.empty()) return simple(400, "no key\n");
    std::lock_guard lock(g_log_mutex);
    g_keys[key].released = true;
    return simple(200, "released\n");
  }
  if (request.path == "/loop") return simple(302, "loop\n", {{"Location", "/loop"}});

  std::string name;
  bool redirect = false;
  if (request.path.rfind("/files/", 0) == 0) {
    name = request.path.substr(7);
  } else if (request.path.rfind("/redirect/", 0) == 0) {
    name = request.path.substr(10);
    redirect = true;
  }
  if (!SafeName(name)) return simple(404, "not found\n");

  // The log entry is made when the request arrives, so a test that kills its
  // client mid-transfer still sees the request.
  const std::string key = rig::QueryValue(request, "key", "-");
  LogEntry* entry = nullptr;
  const std::atomic<bool>* released = nullptr;  // a map keeps references stable
  int get_number = 0;
  {
    std::lock_guard lock(g_log_mutex);
    KeyState& state = g_keys[key];
    released = &state.released;
    entry = &state.entries.emplace_back();
    entry->method = request.method;
    entry->range = request.headers.count("range") ? request.headers.at("range") : "";
    if (request.method == "GET" && !redirect) get_number = ++state.gets;
  }
  auto record = [&](int status) { entry->status = status; };
  std::atomic<int64_t>& sent = entry->bytes;

  if (redirect) {
    const std::string location = "/files/" + name;
    std::string query;
    for (const auto& [k, v] : request.query) query += (query.empty() ? "?" : "&") + k + "=" + v;
    std::map<std::string, std::string> headers{{"Location", location + query}};
    if (const std::string md5 = rig::QueryValue(request, "redirect_md5"); !md5.empty()) headers["Content-MD5"] = md5;
    if (const std::string ranges = rig::QueryValue(request, "redirect_accept_ranges"); !ranges.empty()) {
      headers["Accept-Ranges"] = ranges;
    }
    record(302);
    return simple(302, "moved\n", headers);
  }

  const std::string path = g_root + "/" + name;
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    record(404);
    return simple(404, "not found\n");
  }
  std::ifstream file(path, std::ios::binary);
  const int64_t size = st.st_size;

  const std::string accept_ranges = rig::QueryValue(request, "accept_ranges");
  const bool nolength = rig::QueryValue(request, "nolength") == "1";
  const bool honour_range = rig::QueryValue(request, "norange") != "1" && accept_ranges != "none" && !nolength;
  rig::FileAnswer answer = rig::AnswerForFile(request, size, honour_range);
  if (!accept_ranges.empty()) answer.headers["Accept-Ranges"] = accept_ranges;
  if (const std::string md5 = rig::QueryValue(request, "content_md5"); !md5.empty()) answer.headers["Content-MD5"] = md5;
  if (nolength) answer.headers.erase("Content-Length");

  if (request.method == "HEAD") {
    if (rig::QueryValue(request, "head_stall") == "1") {
      HoldSilently(fd);
      record(0);
      return false;
    }
    if (const std::string status = rig::QueryValue(request, "head_status"); !status.empty()) {
      record(std::atoi(status.c_str()));
      return simple(std::atoi(status.c_str()), "");
    }
    if (const std::string claimed = rig::QueryValue(request, "head_length"); !claimed.empty()) {
      answer.headers["Content-Length"] = claimed;
    }
    record(answer.status);
    const std::string text = Head(answer.status, answer.headers, client_close || nolength);
    return SendAll(fd, text.data(), text.size()) && !client_close && !nolength;
  }
  if (request.method != "GET") {
    record(405);
    return simple(405, "method\n");
  }

  const int64_t times = rig::QueryBytes(request, "times", INT64_MAX);
  const bool faulty = get_number <= times;
  // rate_gets=N throttles only the first N GETs of the key.
  const int64_t rate =
      get_number <= rig::QueryBytes(request, "rate_gets", INT64_MAX) ? rig::QueryBytes(request, "rate", 0) : 0;

  if (faulty) {
    if (const std::string status = rig::QueryValue(request, "status"); !status.empty()) {
      const int code = std::atoi(status.c_str());
      record(code);
      return simple(code, "fault " + status + "\n");
    }
    const int64_t reset_after = rig::QueryBytes(request, "reset", -1);
    const int64_t stall_after = rig::QueryBytes(request, "stall", -1);
    if (reset_after >= 0 || stall_after >= 0) {
      record(answer.status);
      const std::string text = Head(answer.status, answer.headers, false);
      if (!SendAll(fd, text.data(), text.size())) return false;
      const int64_t cut = std::min(answer.length, reset_after >= 0 ? reset_after : stall_after);
      const bool sent_cut = SendFileBytes(fd, file, answer.first, cut, rate, *released, &sent);
      if (reset_after >= 0) {
        ResetConnection(fd);
      } else if (sent_cut) {
        HoldSilently(fd);
      }
      return false;
    }
    if (const std::string claimed = rig::QueryValue(request, "body_length"); !claimed.empty()) {
      answer.headers["Content-Length"] = claimed;
      record(answer.status);
      const std::string text = Head(answer.status, answer.headers, true);
      if (SendAll(fd, text.data(), text.size())) {
        SendFileBytes(fd, file, answer.first, answer.length, rate, *released, &sent);
      }
      return false;
    }
  }

  const bool close_after = client_close || nolength;
  record(answer.status);
  const std::string text = Head(answer.status, answer.headers, close_after);
  bool ok = SendAll(fd, text.data(), text.size());
  if (ok) ok = SendFileBytes(fd, file, answer.first, answer.length, rate, *released, &sent);
  return ok && !close_after;
}

void HandleConnection(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  std::string buffer;
  char chunk[8192];
  for (;;) {
    size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
      // A client that stopped is reset at once, not closed and waited for:
      // the whole last answer may lie unread in a killed client's socket.
      if (buffer.size() > 64 * 1024 || !AwaitClient(fd, POLLIN)) {
        EndConnection(fd);
        return;
      }
      const ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
      if (n <= 0) {
        EndConnection(fd);
        return;
      }
      buffer.append(chunk, static_cast<size_t>(n));
    }
    const std::string head = buffer.substr(0, end + 4);
    buffer.erase(0, end + 4);
    const auto request = rig::ParseRequest(head);
    if (!request) {
      const std::string bad = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      SendAll(fd, bad.data(), bad.size());
      break;
    }
    if (!Serve(fd, *request)) break;
  }
  EndConnection(fd);
}

// A whole decimal number of at most six digits; -1 for anything else.
int Number(const std::string& text) {
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stoi(text);
}

}  // namespace

int main(int argc, char** argv) {
  int port = -1;
  int idle_exit = 900;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--port") port = Number(argv[i + 1]);
    else if (name == "--root") g_root = argv[i + 1];
    else if (name == "--idle-exit") idle_exit = Number(argv[i + 1]);
    else if (name == "--client-limit") g_client_limit_s = Number(argv[i + 1]);
  }
  if (port < 0 || port > 65535 || g_root.empty() || idle_exit <= 0 || g_client_limit_s <= 0) {
    std::fprintf(stderr, "usage: %s --port PORT --root DIR [--idle-exit SECONDS] [--client-limit SECONDS]\n",
                 argv[0]);
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);

  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(listener, 128) != 0) {
    std::perror("bind/listen");
    return 1;
  }
  socklen_t address_size = sizeof(address);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &address_size);
  std::printf("listening on %d\n", ntohs(address.sin_port));
  std::fflush(stdout);

  // The server ends by itself once nobody has used it for a while, so a rig
  // whose stop step never ran does not linger.
  g_last_request_ms = NowMs();
  std::thread([idle_exit] {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      if (NowMs() - g_last_request_ms.load() > int64_t{idle_exit} * 1000) std::_Exit(0);
    }
  }).detach();

  for (;;) {
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    g_last_request_ms = NowMs();
    std::thread(HandleConnection, fd).detach();
  }
}
