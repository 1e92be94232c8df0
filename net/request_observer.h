// Who watches the request layer. Every request function describes its
// finished exchange to one observer, which the program sets at start-up; the
// request layer itself knows nothing of telemetry.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "net/http_result.h"

namespace net {

// One finished exchange, as the caller asked for it.
struct RequestRecord {
  std::string url;
  std::string method;  // "Download" for the downloads, "Post" for the POSTs and the upload
  std::string body;    // the POST body, the uploaded file's bytes, or "null" for a download
  uint64_t elapsed_ms = 0;  // from the start of the request to its end
};

// Called on the thread that made the request, after its result is complete.
// It must not throw; an exception it lets out is logged and dropped.
using RequestObserver = std::function<void(const RequestRecord& request, const HttpResult& result)>;

// Replaces the observer (an empty one stops the reports). Safe from any
// thread; requests already finishing may still reach the earlier observer.
void SetRequestObserver(RequestObserver observer);

// Made when a request starts; Finish hands the exchange to the observer.
class RequestMonitor {
 public:
  // The download form: method "Download", body "null".
  explicit RequestMonitor(std::string url);
  // The post form: method "Post".
  RequestMonitor(std::string url, std::string body);

  void Finish(const HttpResult& result);

 private:
  RequestRecord record_;
  uint64_t start_ms_;
};

}  // namespace net
