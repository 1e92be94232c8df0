#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>

#include "base/file_bytes.h"
#include "base/held_file.h"
#include "base/product_log.h"
#include "net/curl_peer_check.h"
#include "net/request_observer.h"
#include "net/web_request.h"

namespace net {

void EnsureCurlGlobal();

namespace {

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using ScopedEasy = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using ScopedSlist = std::unique_ptr<curl_slist, SlistDeleter>;

struct MimeDeleter {
  void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
using ScopedMime = std::unique_ptr<curl_mime, MimeDeleter>;

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using ScopedFile = std::unique_ptr<FILE, FileCloser>;

// Keeps an answer's body or header block in memory up to kMaxAnswerBytes.
// Returning less than was given makes libcurl end the transfer with
// CURLE_WRITE_ERROR; an exception must never cross libcurl's C frames.
size_t CurlWriteToString(char* data, size_t size, size_t count, void* target) noexcept {
  auto& kept = *static_cast<std::string*>(target);
  const size_t bytes = size * count;
  try {
    if (bytes > kMaxAnswerBytes - kept.size()) {
      std::string().swap(kept);
      return 0;
    }
    kept.append(data, bytes);
    return bytes;
  } catch (...) {
    std::string().swap(kept);
    return 0;
  }
}

// A download's file and the most bytes it may take. More than that, in one
// answer or in the sum of them, is refused whole (0 makes libcurl end the
// transfer with CURLE_WRITE_ERROR) and nothing of it is written.
struct CappedFile {
  FILE* file;
  uint64_t max_bytes;
  uint64_t written = 0;
  bool over = false;
};

size_t CurlWriteCapped(char* data, size_t size, size_t count, void* target) noexcept {
  auto& sink = *static_cast<CappedFile*>(target);
  const size_t bytes = size * count;
  if (bytes > sink.max_bytes - sink.written) {
    sink.over = true;
    return 0;
  }
  const size_t put = std::fwrite(data, 1, bytes, sink.file);
  sink.written += put;
  return put;
}

// A fetch's body in memory and the most bytes it may take, as CappedFile.
struct CappedBody {
  std::string* body;
  uint64_t max_bytes;
  bool over = false;
};

size_t CurlWriteCappedBody(char* data, size_t size, size_t count, void* target) noexcept {
  auto& sink = *static_cast<CappedBody*>(target);
  const size_t bytes = size * count;
  if (bytes > sink.max_bytes - sink.body->size()) {
    sink.over = true;
    std::string().swap(*sink.body);
    return 0;
  }
  try {
    sink.body->append(data, bytes);
    return bytes;
  } catch (...) {
    std::string().swap(*sink.body);
    return 0;
  }
}

// What every libcurl request shares: the URL, the header sink, the
// time-outs and the check of the server's certificate by the machine.
// libcurl takes a proxy from the environment (https_proxy and the like),
// which the user chooses: kept for users who reach the servers only through
// one. With the machine's judgment alone, such a proxy can keep an answer
// away but not forge one.
ScopedEasy NewEasy(const std::string& url, HttpResult& result, const CurlTimeouts& timeouts, CurlPeerCheck& peer) {
  EnsureCurlGlobal();
  ScopedEasy easy(curl_easy_init());
  if (!easy) {
    result.error_code = CURLE_FAILED_INIT;
    return easy;
  }
  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, CurlWriteToString);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &result.header);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, timeouts.connect_ms);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, timeouts.total_ms);
  peer.Attach(e);
  return easy;
}

// Runs the transfer and logs its failure once, naming it by `what`. A
// download cut at its cap fails as a file over its size; a server the
// machine refused, as libcurl's own check failed one
// (CURLE_PEER_FAILED_VERIFICATION).
struct Cap {
  uint64_t max_bytes;
  const bool* over;
};

void Perform(CURL* easy, HttpResult& result, const std::string& what, const CurlPeerCheck& peer,
             std::optional<Cap> cap = std::nullopt) {
  result.error_code = static_cast<int32_t>(curl_easy_perform(easy));
  long code = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
  result.http_code = static_cast<int32_t>(code);
  if (peer.refusal() != 0) {
    result.error_code = CURLE_PEER_FAILED_VERIFICATION;
    PRODUCT_LOG("{} refused: the certificate of {} is not one the machine trusts: {:#x}", what, peer.host(),
                peer.refusal());
  } else if (cap && (*cap->over || result.error_code == CURLE_FILESIZE_EXCEEDED)) {
    result.error_code = CURLE_FILESIZE_EXCEEDED;
    PRODUCT_LOG("{} refused: the answer is over its cap of {} bytes", what, cap->max_bytes);
  } else if (result.error_code != 0)
    PRODUCT_LOG("{} failed: {} ({})", what, result.error_code,
                curl_easy_strerror(static_cast<CURLcode>(result.error_code)));
}

// A download's folder may be one its user writes (their temporary folder),
// where a second name of a file the user could not write, or a link, may wait
// under the target's name, or at a folder on the way: opened or removed by
// that name, the download would reach into the link's target. The target is
// made new in its folder held from the user's root on, or not at all (errno
// set).
ScopedFile NewTargetFile(const std::wstring& path) {
  base::ScopedKernelHandle file = base::CreateNewUserFile(path, GENERIC_WRITE);
  if (!file) {
    errno = ::GetLastError() == ERROR_FILE_EXISTS ? EEXIST : EACCES;
    return nullptr;
  }
  const HANDLE handle = file.Take();
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (descriptor == -1) {
    ::CloseHandle(handle);
    return nullptr;
  }
  // The stream owns the descriptor, the descriptor the handle.
  FILE* stream = _fdopen(descriptor, "wb");
  if (stream == nullptr) _close(descriptor);
  return ScopedFile(stream);
}

}  // namespace

HttpResult CurlPostSigned(const std::string& url, const std::string& body, const CurlTimeouts& timeouts) {
  curl_slist* list = nullptr;
  for (const auto& [name, value] : SignRequestHeaders(body)) {
    curl_slist* grown = curl_slist_append(list, (name + value).c_str());
    if (!grown) {
      curl_slist_free_all(list);
      HttpResult result;
      result.error_code = CURLE_OUT_OF_MEMORY;
      return result;
    }
    list = grown;
  }
  ScopedSlist headers(list);
  return CurlPost(url, headers.get(), body, timeouts);
}

HttpResult CurlPost(const std::string& url, curl_slist* headers, const std::string& body,
                    const CurlTimeouts& timeouts) {
  RequestMonitor monitor(url, body);
  HttpResult result;
  CurlPeerCheck peer;
  ScopedEasy easy = NewEasy(url, result, timeouts, peer);
  if (!easy) {
    monitor.Finish(result);
    return result;
  }
  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, CurlWriteToString);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &result.body);
  curl_easy_setopt(e, CURLOPT_POST, 1L);
  curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  Perform(e, result, "POST " + url, peer);
  monitor.Finish(result);
  return result;
}

HttpResult CurlDownload(const std::string& url, const std::wstring& target_path, uint64_t max_bytes,
                        const CurlTimeouts& timeouts) {
  RequestMonitor monitor(url);
  HttpResult result;
  ScopedFile file = NewTargetFile(target_path);
  if (!file) {
    // Nothing was asked of the server: no exchange to report.
    result.error_code = errno;
    PRODUCT_LOG("cannot create the download target, errno {}", result.error_code);
    return result;
  }
  CurlPeerCheck peer;
  ScopedEasy easy = NewEasy(url, result, timeouts, peer);
  if (!easy) {
    monitor.Finish(result);
    return result;
  }
  CURL* e = easy.get();
  CappedFile capped{file.get(), max_bytes};
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, CurlWriteCapped);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &capped);
  // An announced length over the cap is refused before the body.
  if (max_bytes <= static_cast<uint64_t>(INT64_MAX)) {
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_bytes));
  }
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, 60L);
  Perform(e, result, "download of " + url, peer, Cap{max_bytes, &capped.over});
  file.reset();
  monitor.Finish(result);
  return result;
}

HttpResult CurlFetch(const std::string& url, uint64_t max_bytes, const CurlTimeouts& timeouts) {
  RequestMonitor monitor(url);
  HttpResult result;
  CurlPeerCheck peer;
  ScopedEasy easy = NewEasy(url, result, timeouts, peer);
  if (!easy) {
    monitor.Finish(result);
    return result;
  }
  CURL* e = easy.get();
  const uint64_t cap = std::min<uint64_t>(max_bytes, kMaxAnswerBytes);
  CappedBody sink{&result.body, cap};
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, CurlWriteCappedBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(cap));
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, 60L);
  Perform(e, result, "fetch of " + url, peer, Cap{cap, &sink.over});
  if (result.error_code != 0) std::string().swap(result.body);
  monitor.Finish(result);
  return result;
}

HttpResult CurlUploadMultipart(const std::string& url, HANDLE file, uint64_t max_bytes,
                               const CurlUploadLimits& limits) {
  HttpResult result;
  std::string bytes;
  if (file != nullptr && file != INVALID_HANDLE_VALUE) {
    // Nothing of a file over its cap is read into memory, nor of one that
    // grows past it while it is read.
    LARGE_INTEGER size = {};
    const size_t cap = static_cast<size_t>(std::min<uint64_t>(max_bytes, SIZE_MAX));
    if (::GetFileSizeEx(file, &size) && static_cast<uint64_t>(size.QuadPart) > max_bytes) {
      result.error_code = CURLE_FILESIZE_EXCEEDED;
      PRODUCT_LOG("upload to {} refused: the file holds {} bytes, over its cap of {}", url, size.QuadPart, max_bytes);
      return result;
    }
    std::optional<std::string> read = base::ReadHandleBytes(file, cap);
    if (!read) {
      result.error_code = CURLE_READ_ERROR;
      PRODUCT_LOG("upload to {} refused: the file could not be read whole within its cap of {} bytes", url,
                  max_bytes);
      return result;
    }
    bytes = std::move(*read);
  }
  RequestMonitor monitor(url, bytes);

  // No total time (0): only a transfer that stands (nearly) still ends.
  CurlPeerCheck peer;
  ScopedEasy easy = NewEasy(url, result, CurlTimeouts{limits.connect_ms, 0}, peer);
  if (!easy) {
    monitor.Finish(result);
    return result;
  }
  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_bytes_per_s);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, limits.low_speed_s);
  ScopedMime mime(curl_mime_init(e));
  auto add_text = [&mime](const char* name, const char* value) {
    curl_mimepart* part = curl_mime_addpart(mime.get());
    curl_mime_name(part, name);
    curl_mime_data(part, value, CURL_ZERO_TERMINATED);
  };
  add_text("cache-control:", "no-cache");
  add_text("content-type:", "multipart/form-data");
  // No file, or an empty one, has no buffer to send: the form then holds the
  // two text parts only, as the server has always received it.
  if (!bytes.empty()) {
    curl_mimepart* part = curl_mime_addpart(mime.get());
    curl_mime_name(part, "file");
    curl_mime_filename(part, "data");
    curl_mime_data(part, bytes.data(), bytes.size());
  }
  curl_easy_setopt(e, CURLOPT_MIMEPOST, mime.get());
  // The answer is kept, never written to the process's standard output.
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, CurlWriteToString);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &result.body);
  Perform(e, result, "upload to " + url, peer);
  monitor.Finish(result);
  return result;
}

}  // namespace net
