// The installer's request layer: signed JSON POSTs to the product's web API,
// downloads into files and the multipart log upload, over libcurl and over
// WinHTTP. Every function is synchronous, keeps nothing between calls, never
// throws, verifies the server's certificate (chain and host name) and gives
// its outcome in an HttpResult. Retries and fallbacks belong to the callers.
// Each finished exchange is handed to the request observer
// (net/request_observer.h), which the program sets at start-up.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <curl/curl.h>

#include "net/http_result.h"
#include "net/signing/request_signing.h"
#include "net/winhttp_client.h"

namespace net {

// Connect and total time-outs of the libcurl requests, in milliseconds. A
// request never waits without bound for a host that does not answer.
struct CurlTimeouts {
  long connect_ms = 10000;
  long total_ms = 60000;
};
// Downloads carry whole installers: a longer total, and a transfer that
// delivers nothing for 60 seconds is given up.
inline constexpr CurlTimeouts kCurlDownloadTimeouts{10000, 30 * 60 * 1000};

// An upload has no total time: a big package on a slow link takes as long as
// it takes while it keeps moving. It is given up when its connection is not
// made within `connect_ms`, or when it has moved fewer than
// `low_speed_bytes_per_s` a second for `low_speed_s` seconds in a row (the
// server stopped reading, or stopped answering after the last byte); either
// ends it with CURLE_OPERATION_TIMEDOUT.
struct CurlUploadLimits {
  long connect_ms = 10000;
  long low_speed_bytes_per_s = 1024;
  long low_speed_s = 60;
};

// Makes ready, once per process, what the first libcurl request would
// otherwise make itself: libcurl's global state (the system's security
// packages) and the machine's chain engine that judges the server, together
// a few hundred milliseconds under Wine. Callers start it on a thread of
// their own ahead of their first request, which then waits only for what is
// left.
void PrepareForRequests();

// The seven signed headers for `body`, with the current time, the nonce of
// the current second and the process's device identifier.
CgiSignedHeaders SignRequestHeaders(const std::string& body);

HttpResult CurlPostSigned(const std::string& url, const std::string& body, const CurlTimeouts& timeouts = {});
// `headers` is owned by the caller.
HttpResult CurlPost(const std::string& url, curl_slist* headers, const std::string& body,
                    const CurlTimeouts& timeouts = {});
// The downloads write at most `max_bytes` (the size the file's list or answer
// gives, or the caller's bound for what it fetches): an answer that announces
// more, sends more, or sends more than it announced fails with
// CURLE_FILESIZE_EXCEEDED (libcurl) or WinHttpClient::kErrorAnswerTooLarge
// (WinHTTP), and no byte beyond the bound reaches the file.
HttpResult CurlDownload(const std::string& url, const std::wstring& target_path, uint64_t max_bytes,
                        const CurlTimeouts& timeouts = kCurlDownloadTimeouts);
// A GET of a server-given URL kept in memory, for what is used from there at
// once: HttpResult::body holds the answer's body, at most `max_bytes` (and
// never more than kMaxAnswerBytes). A larger announced length or body fails
// as the downloads do (CURLE_FILESIZE_EXCEEDED, WinHttpClient::
// kErrorAnswerTooLarge) and keeps no byte of it. Nothing is written to disk:
// the bytes a caller uses are the bytes the server sent.
HttpResult CurlFetch(const std::string& url, uint64_t max_bytes, const CurlTimeouts& timeouts = kCurlDownloadTimeouts);
HttpResult WinHttpFetch(const std::string& url, uint64_t max_bytes);
// Parts: "cache-control:" = "no-cache", "content-type:" = "multipart/form-data"
// and, when the file has bytes, "file" (file name "data") with all of them.
// The file is read through `file`, from its first byte, and never opened here
// by a name: what a caller wrote into a folder others can write is sent only
// as the file it holds. `file` stays the caller's; without one (null) the form
// holds the two text parts only. A file of more than `max_bytes` is neither
// read nor sent (CURLE_FILESIZE_EXCEEDED), nor one that cannot be read whole
// (CURLE_READ_ERROR): nothing is asked of the server then. The answer's body
// is kept in HttpResult::body.
HttpResult CurlUploadMultipart(const std::string& url, HANDLE file, uint64_t max_bytes,
                               const CurlUploadLimits& limits = {});

HttpResult WinHttpPostSigned(const std::string& url, const std::string& body);
// Whether a WinHTTP download follows a redirect from HTTPS to a plain-HTTP
// address (a content network's mirror). Only a download whose bytes its
// caller checks afterwards against a digest from the maker's verified answer
// may: nobody vouches for a plain answer, and anyone on the way can change it.
// Every HTTPS server of the exchange is judged all the same.
enum class PlainHttpRedirect { kRefused, kFollowed };
HttpResult WinHttpDownload(const std::string& url, const std::wstring& target_path, uint64_t max_bytes,
                           WinHttpClient::ProgressCallback progress = {},
                           std::optional<WinHttpTimeouts> timeouts = std::nullopt,
                           PlainHttpRedirect plain_redirect = PlainHttpRedirect::kRefused);
HttpResult WinHttpGet(const std::wstring& url, const std::wstring& target_path, uint64_t max_bytes,
                      WinHttpClient::ProgressCallback progress = {},
                      std::optional<WinHttpTimeouts> timeouts = std::nullopt,
                      PlainHttpRedirect plain_redirect = PlainHttpRedirect::kRefused);

}  // namespace net
