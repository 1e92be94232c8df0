#include <algorithm>

#include "base/product_log.h"
#include "base/text_conversion.h"
#include "net/request_observer.h"
#include "net/web_request.h"

namespace net {
namespace {

int32_t StatusNumber(const WinHttpClient& client) {
  try {
    return static_cast<int32_t>(std::stol(client.GetStatusCodeText()));
  } catch (const std::exception&) {
    return 404;
  }
}

}  // namespace

HttpResult WinHttpDownload(const std::string& url, const std::wstring& target_path, uint64_t max_bytes,
                           WinHttpClient::ProgressCallback progress, std::optional<WinHttpTimeouts> timeouts,
                           PlainHttpRedirect plain_redirect) {
  return WinHttpGet(base::Utf8ToWide(url), target_path, max_bytes, std::move(progress), timeouts, plain_redirect);
}

HttpResult WinHttpGet(const std::wstring& url, const std::wstring& target_path, uint64_t max_bytes,
                      WinHttpClient::ProgressCallback progress, std::optional<WinHttpTimeouts> timeouts,
                      PlainHttpRedirect plain_redirect) {
  RequestMonitor monitor(base::WideToUtf8(url));
  HttpResult result;
  WinHttpClient client(url, std::move(progress));
  client.SetStrictCertificates(true);
  client.SetPlainRedirects(plain_redirect == PlainHttpRedirect::kFollowed);
  client.SetMaxBodyBytes(max_bytes);
  if (timeouts) client.SetTimeouts(*timeouts);
  // Streamed into a file beside the target and moved onto it only when the
  // answer is 2xx and complete: an error page never replaces the target.
  client.DownloadToFile(target_path);
  result.header = base::WideToUtf8(client.ResponseHeaders());
  result.http_code = StatusNumber(client);
  result.error_code = static_cast<int32_t>(client.LastError());
  if (client.LastError() == WinHttpClient::kErrorAnswerTooLarge) {
    PRODUCT_LOG("download of {} refused: the answer is over {} bytes or longer than it announced",
                base::WideToUtf8(url), max_bytes);
  }
  monitor.Finish(result);
  return result;
}

HttpResult WinHttpFetch(const std::string& url, uint64_t max_bytes) {
  RequestMonitor monitor(url);
  HttpResult result;
  WinHttpClient client(base::Utf8ToWide(url));
  client.SetStrictCertificates(true);
  client.SetMaxBodyBytes(std::min<uint64_t>(max_bytes, kMaxAnswerBytes));
  client.SendRequest(true, L"GET");
  result.header = base::WideToUtf8(client.ResponseHeaders());
  result.http_code = StatusNumber(client);
  result.error_code = static_cast<int32_t>(client.LastError());
  if (client.LastError() == WinHttpClient::kErrorAnswerTooLarge) {
    PRODUCT_LOG("fetch of {} refused: the answer is over {} bytes or longer than it announced", url, max_bytes);
  }
  if (!RequestFailed(result)) result.body = client.ResponseBytes();
  monitor.Finish(result);
  return result;
}

HttpResult WinHttpPostSigned(const std::string& url, const std::string& body) {
  RequestMonitor monitor(url, body);
  HttpResult result;
  WinHttpClient client(base::Utf8ToWide(url));
  client.SetStrictCertificates(true);
  client.SetPostData(body);
  std::wstring extra;
  for (const auto& [name, value] : SignRequestHeaders(body))
    extra += base::Utf8ToWide(name) + base::Utf8ToWide(value) + L"\r\n";
  client.SetExtraHeaders(std::move(extra));
  client.SendRequest(false, L"POST");
  result.http_code = StatusNumber(client);
  result.body = base::WideToUtf8(client.ResponseText());
  result.header = base::WideToUtf8(client.ResponseHeaders());
  result.error_code = static_cast<int32_t>(client.LastError());
  monitor.Finish(result);
  return result;
}

}  // namespace net
