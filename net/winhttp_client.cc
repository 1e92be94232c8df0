#include "net/winhttp_client.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <new>
#include <optional>
#include <utility>

#include "base/held_file.h"
#include "base/path_text.h"
#include "base/product_log.h"
#include "base/text_conversion.h"
#include "net/http_result.h"
#include "net/root_certificates.h"
#include "net/text_pattern.h"

namespace net {

// ---- where the body goes

class WinHttpClient::BodySink {
 public:
  virtual ~BodySink() = default;
  // Called at the start of every attempt that receives a response.
  virtual bool Reset() = 0;
  // False when the body cannot be kept; the thread's last error says why.
  virtual bool Append(const char* data, size_t size) = 0;
};

class WinHttpClient::MemorySink final : public BodySink {
 public:
  explicit MemorySink(std::string& bytes) : bytes_(bytes) {}
  bool Reset() override {
    bytes_.clear();
    bytes_.reserve(10240);
    return true;
  }
  bool Append(const char* data, size_t size) override {
    if (size > kMaxAnswerBytes - bytes_.size()) {
      std::string().swap(bytes_);
      ::SetLastError(kErrorAnswerTooLarge);
      return false;
    }
    try {
      bytes_.append(data, size);
    } catch (const std::bad_alloc&) {
      std::string().swap(bytes_);
      ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return false;
    }
    return true;
  }

 private:
  std::string& bytes_;
};

class WinHttpClient::FileSink final : public BodySink {
 public:
  explicit FileSink(std::wstring path) : path_(std::move(path)) {}
  ~FileSink() override { Discard(); }
  // The partial file lies beside the target, in a folder its user may write,
  // where a second name of another file, or a link, may stand at its name or
  // at a folder on the way: the body goes into a new file made in the folder
  // held from the user's root on, or into none. The folder stays held, and
  // the file is renamed and removed through its own handle, never by a path
  // composed after the check.
  bool Reset() override {
    Discard();
    committed_ = false;
    file_ = base::CreateNewUserFile(path_, GENERIC_WRITE | DELETE, &folder_);
    return file_.IsValid();
  }
  bool Append(const char* data, size_t size) override {
    while (size > 0) {
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
      if (!::WriteFile(file_.Get(), data, chunk, &written, nullptr) || written == 0) return false;
      data += written;
      size -= written;
    }
    return true;
  }
  // Renames the finished file onto `target`, a name in the same folder.
  bool CommitTo(const std::wstring& target) {
    if (!file_ || base::ParentPath(target) != base::ParentPath(path_)) {
      ::SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    const std::optional<base::PlainName> name = base::PlainName::Of(base::FileNameOf(target));
    if (!name || !base::RenameHeldFileIn(file_.Get(), folder_, *name, true)) return false;
    file_.Close();
    folder_.Release();
    committed_ = true;
    return true;
  }
  void Discard() {
    if (!committed_ && file_) (void)base::DeleteHeldFileOnClose(file_.Get());
    file_.Close();
    folder_.Release();
    committed_ = true;
  }

 private:
  std::wstring path_;
  base::Folder folder_;
  base::ScopedKernelHandle file_;
  bool committed_ = false;
};

// ---- helpers

std::vector<std::wstring> RegexExtractAll(const std::wstring& pattern, const std::wstring& text) {
  std::vector<std::wstring> result;
  if (pattern.empty() || text.empty()) return result;
  const std::optional<TextPattern> compiled = TextPattern::Compile(pattern, true);
  if (!compiled) return result;
  auto lower = [](std::wstring s) {
    std::transform(s.begin(), s.end(), s.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return s;
  };
  for (const TextPattern::Match& match : compiled->FindAll(text)) {
    if (match.size() < 2 || !match[1].matched) continue;
    std::wstring capture = text.substr(match[1].begin, match[1].end - match[1].begin);
    const std::wstring key = lower(capture);
    const bool seen =
        std::any_of(result.begin(), result.end(), [&](const std::wstring& other) { return lower(other) == key; });
    if (!seen) result.push_back(std::move(capture));
  }
  return result;
}

std::wstring TrimChars(const std::wstring& text, const std::wstring& set) {
  const size_t first = text.find_first_not_of(set);
  if (first == std::wstring::npos) return {};
  const size_t last = text.find_last_not_of(set);
  return text.substr(first, last - first + 1);
}

namespace {

std::wstring QueryHeaderText(HINTERNET request, DWORD info) {
  DWORD size = 0;
  ::WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size, WINHTTP_NO_HEADER_INDEX);
  if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  if (!::WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                             WINHTTP_NO_HEADER_INDEX)) {
    return {};
  }
  text.resize(size / sizeof(wchar_t));
  return text;
}

std::wstring Decode(const std::string& bytes, UINT code_page, DWORD flags) {
  const int size = ::MultiByteToWideChar(code_page, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (size <= 0) return {};
  std::wstring text(static_cast<size_t>(size), L'\0');
  ::MultiByteToWideChar(code_page, flags, bytes.data(), static_cast<int>(bytes.size()), text.data(), size);
  return text;
}

// The host of `url` (empty when it cannot be split) and whether its scheme
// is HTTPS.
struct UrlServer {
  std::wstring host;
  bool secure = false;
};

UrlServer ServerOf(const std::wstring& url) {
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(url.c_str(), 0, 0, &parts) || parts.lpszHostName == nullptr) return {};
  return {std::wstring(parts.lpszHostName, parts.dwHostNameLength), parts.nScheme == INTERNET_SCHEME_HTTPS};
}

bool IsSuccessStatus(const std::wstring& status) {
  return status.size() == 3 && status[0] == L'2' && std::iswdigit(status[1]) && std::iswdigit(status[2]);
}

}  // namespace

// ---- WinHttpClient

WinHttpClient::WinHttpClient(std::wstring url, ProgressCallback progress)
    : url_(std::move(url)), progress_(std::move(progress)) {}

WinHttpClient::~WinHttpClient() = default;

void WinHttpClient::SetProxy(std::wstring proxy, std::wstring user, std::wstring password) {
  proxy_ = std::move(proxy);
  proxy_user_ = std::move(user);
  proxy_password_ = std::move(password);
}

std::wstring WinHttpClient::GetStatusCodeText() const { return status_text_.empty() ? L"404" : status_text_; }

void WinHttpClient::NotifyProgress(uint64_t received) {
  if (!progress_ || content_length_ == 0) return;
  progress_(static_cast<double>(received) * 100.0 / static_cast<double>(content_length_));
}

bool WinHttpClient::SendRequest(bool raw, const std::wstring& verb) {
  MemorySink sink(response_bytes_);
  return Exchange(raw, verb, sink);
}

bool WinHttpClient::DownloadToFile(const std::wstring& target_path) {
  FileSink sink(target_path + L".part");
  const bool received = Exchange(true, L"GET", sink);
  if (!received || last_error_ != 0 || !IsSuccessStatus(status_text_)) return false;
  if (!sink.CommitTo(target_path)) {
    Record(::GetLastError());
    return false;
  }
  return true;
}

bool WinHttpClient::Exchange(bool raw, const std::wstring& verb_text, BodySink& sink) {
  if (url_.empty()) {
    Record(kErrorEmptyUrl);
    return false;
  }
  std::wstring verb;
  if (verb_text == L"GET" || verb_text == L"get") {
    verb = L"GET";
  } else if (verb_text == L"POST" || verb_text == L"post") {
    verb = L"POST";
  } else {
    Record(kErrorBadVerb);
    return false;
  }

  if (!session_.IsValid()) {
    session_.Reset(::WinHttpOpen(user_agent_.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session_.IsValid()) {
      Record(::GetLastError());
      return false;
    }
  }
  ::WinHttpSetTimeouts(session_.Get(), timeouts_.resolve, timeouts_.connect, timeouts_.send, timeouts_.receive);

  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(url_.c_str(), 0, 0, &parts)) return false;
  if (parts.dwHostNameLength == 0 || parts.dwHostNameLength > 259) return false;
  const DWORD path_length = parts.dwUrlPathLength + parts.dwExtraInfoLength;
  if (path_length > 1299) return false;
  host_.assign(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path = path_length == 0 ? std::wstring(L"/")
                                       : std::wstring(parts.dwUrlPathLength != 0 ? parts.lpszUrlPath
                                                                                 : parts.lpszExtraInfo,
                                                      path_length);
  const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;

  ScopedWinHttpHandle connection(::WinHttpConnect(session_.Get(), host_.c_str(), parts.nPort, 0));
  if (!connection.IsValid()) return false;
  ScopedWinHttpHandle request(::WinHttpOpenRequest(connection.Get(), verb.c_str(), path.c_str(), nullptr,
                                                   WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                   secure ? WINHTTP_FLAG_SECURE : 0));
  if (!request.IsValid()) return false;
  secure_ = secure && strict_certificates_;
  if (plain_redirects_) {
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_ALWAYS;
    ::WinHttpSetOption(request.Get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof(policy));
  }
  if (secure_) {
    // Every server of the exchange, the first and each one a redirect leads
    // to, is judged as it is reached (see OnStatus).
    ::WinHttpSetStatusCallback(request.Get(), &WinHttpClient::OnStatus,
                               WINHTTP_CALLBACK_FLAG_SEND_REQUEST | WINHTTP_CALLBACK_FLAG_REDIRECT, 0);
  }
  // The wait for the answer's headers is bounded by the receive time-out too
  // (Wine keeps it apart from the session's time-outs).
  DWORD response_timeout = static_cast<DWORD>(timeouts_.receive);
  ::WinHttpSetOption(request.Get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response_timeout,
                     sizeof(response_timeout));
  // Without strict certificates nothing is checked. With them, WinHTTP's
  // own check stays: it refuses a server nobody trusts in the handshake,
  // before the request's head (the device identifier among it) goes out.
  // It takes the user's roots as well, so every server it lets through is
  // judged by the machine's own engine too (OnStatus).
  if (secure && !strict_certificates_) {
    DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_CN_INVALID |
                  SECURITY_FLAG_IGNORE_CERT_DATE_INVALID;
    ::WinHttpSetOption(request.Get(), WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof(flags));
  }

  // The request handle lives across the attempts, so its headers are added
  // once: adding them again would coalesce every value with a copy of itself.
  const DWORD add_flags = WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_COALESCE_WITH_SEMICOLON;
  bool headers_added = false;

  for (int attempt = 0; attempt < 3; ++attempt) {
    // An attempt starts clean: a failure of an earlier one must not make a
    // later, complete exchange look failed.
    last_error_ = 0;
    hop_secure_ = secure;
    hop_host_ = host_;
    servers_judged_ = 0;
    server_refusal_ = 0;
    if (!headers_added) {
      headers_added = true;
      if (!extra_headers_.empty() &&
          !::WinHttpAddRequestHeaders(request.Get(), extra_headers_.c_str(), static_cast<DWORD>(-1), add_flags)) {
        Record(::GetLastError());
      }
      if (!request_cookies_.empty()) {
        const std::wstring cookie = L"Cookie: " + request_cookies_;
        if (!::WinHttpAddRequestHeaders(request.Get(), cookie.c_str(), static_cast<DWORD>(-1), add_flags))
          Record(::GetLastError());
      }
    }
    if (!proxy_.empty()) {
      WINHTTP_PROXY_INFO info{};
      info.dwAccessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
      info.lpszProxy = proxy_.data();
      ::WinHttpSetOption(request.Get(), WINHTTP_OPTION_PROXY, &info, sizeof(info));
      if (!proxy_user_.empty()) {
        ::WinHttpSetOption(request.Get(), WINHTTP_OPTION_PROXY_USERNAME, proxy_user_.data(),
                           static_cast<DWORD>(proxy_user_.size()));
        if (!proxy_password_.empty()) {
          ::WinHttpSetOption(request.Get(), WINHTTP_OPTION_PROXY_PASSWORD, proxy_password_.data(),
                             static_cast<DWORD>(proxy_password_.size()));
        }
      }
    }

    if (!SendOnce(request.Get())) {
      Record(::GetLastError());
      if (!SendWithDiscoveredProxy(request.Get())) continue;
    }
    // The body goes to no server the machine does not trust.
    if (RefusedServer()) return false;
    if (!post_data_.empty()) {
      DWORD written = 0;
      if (!::WinHttpWriteData(request.Get(), post_data_.data(), static_cast<DWORD>(post_data_.size()), &written))
        Record(::GetLastError());
    }
    if (!::WinHttpReceiveResponse(request.Get(), nullptr)) {
      Record(::GetLastError());
      continue;
    }
    // Nothing of an answer from a server the machine does not trust is kept.
    if (RefusedServer()) return false;

    response_text_.clear();
    ReadHeaders(request.Get());
    if (!sink.Reset()) {
      Record(::GetLastError());  // no place for the body: asking again will not make one
      return false;
    }
    ReadBody(request.Get(), sink);
    if (!raw) DecodeText();
    if (verb == L"GET" && !raw && response_text_.find(L"<html>") != std::wstring::npos &&
        response_text_.find(L"</html>") == std::wstring::npos) {
      Record(kErrorIncompletePage);
      continue;
    }
    return true;
  }
  return !status_text_.empty();
}

bool WinHttpClient::SendOnce(HINTERNET request) {
  // The context is what the status callback gets back: this client.
  return ::WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0,
                              static_cast<DWORD>(post_data_.size()), reinterpret_cast<DWORD_PTR>(this)) != FALSE;
}

// WinHTTP's own check takes the running user's roots as well as the
// machine's; the installer trusts what its libcurl requests trust, what the
// machine trusts alone. Called on the thread of the exchange, once the
// connection to each server (the first, and each one a redirect leads to) is
// secured, as the request's head goes out to it: a refusal keeps the body
// back and every byte of the answer away (RefusedServer). Only a server
// WinHTTP's own check let through (on a root of the user's own, say) gets
// the head: the address, the device identifier and a signature of the body
// kept back, nothing another could send a request of ours with. A redirect away from
// HTTPS reaches a server without a certificate, which is refused as well,
// unless the caller follows plain redirects (SetPlainRedirects).
void CALLBACK WinHttpClient::OnStatus(HINTERNET request, DWORD_PTR context, DWORD status, LPVOID information,
                                      DWORD length) {
  auto* client = reinterpret_cast<WinHttpClient*>(context);
  if (client == nullptr) return;
  if (status == WINHTTP_CALLBACK_STATUS_REDIRECT) {
    const auto* target = static_cast<const wchar_t*>(information);
    // The length is given in characters by some versions and in bytes by
    // others; the text ends at its terminating zero either way.
    const std::wstring location = target != nullptr ? std::wstring(target, ::wcsnlen(target, length)) : std::wstring();
    const UrlServer server = ServerOf(location);
    // A location that is only a path stays on the server of the hop before;
    // anything else without a host is judged against none, and fails.
    if (!server.host.empty() || location.empty() || location[0] != L'/') {
      client->hop_host_ = server.host;
      client->hop_secure_ = server.secure || server.host.empty();
    }
    return;
  }
  if (status != WINHTTP_CALLBACK_STATUS_SENDING_REQUEST) return;
  // A plain server has no certificate: reached only where its caller allows
  // plain redirects, and judged by nobody.
  if (!client->hop_secure_ && client->plain_redirects_) return;
  ++client->servers_judged_;
  PCCERT_CONTEXT certificate = nullptr;
  DWORD size = sizeof(certificate);
  uint32_t verdict = static_cast<uint32_t>(CERT_E_CHAINING);
  if (::WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &certificate, &size) && certificate) {
    verdict = ServerCertificateTrust(certificate, client->hop_host_);
    ::CertFreeCertificateContext(certificate);
  }
  if (verdict != 0 && client->server_refusal_ == 0) {
    client->server_refusal_ = verdict;
    client->refused_host_ = client->hop_host_;
  }
}

// After a send, and again after the answer's headers (a redirect reaches
// other servers): true when a server of the exchange was refused, or none
// could be judged. The exchange then ends without a status.
bool WinHttpClient::RefusedServer() {
  if (!secure_ || (server_refusal_ == 0 && servers_judged_ > 0)) return false;
  PRODUCT_LOG("the certificate of {} is not one the machine trusts: {:#x}{}", base::WideToUtf8(refused_host_),
              server_refusal_, servers_judged_ == 0 ? " (not judged)" : "");
  response_headers_.clear();
  response_text_.clear();
  response_bytes_.clear();
  status_text_.clear();
  Record(ERROR_WINHTTP_SECURE_FAILURE);
  return true;
}

// After a failed send: the current user's Internet settings may name an
// automatic-configuration script (send again through the proxy it gives) or a
// proxy list (used from the next attempt on). The user chooses these, and a
// user's proxy sees the traffic; it is kept for users who can reach the
// servers only through one. HTTPS servers are still judged by the machine's
// roots alone (OnStatus), so such a proxy can keep an answer away, not forge
// one.
bool WinHttpClient::SendWithDiscoveredProxy(HINTERNET request) {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG settings{};
  if (!::WinHttpGetIEProxyConfigForCurrentUser(&settings)) {
    Record(::GetLastError());
    return false;
  }
  const ScopedGlobalMemory auto_config_url(settings.lpszAutoConfigUrl);
  const ScopedGlobalMemory proxy_list(settings.lpszProxy);
  const ScopedGlobalMemory bypass_list(settings.lpszProxyBypass);

  if (settings.lpszAutoConfigUrl != nullptr) {
    WINHTTP_AUTOPROXY_OPTIONS options{};
    options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT | WINHTTP_AUTOPROXY_CONFIG_URL;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP;
    options.lpszAutoConfigUrl = settings.lpszAutoConfigUrl;
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO info{};
    if (!::WinHttpGetProxyForUrl(session_.Get(), url_.c_str(), &options, &info)) {
      Record(::GetLastError());
      return false;
    }
    const ScopedGlobalMemory resolved_proxy(info.lpszProxy);
    const ScopedGlobalMemory resolved_bypass(info.lpszProxyBypass);
    ::WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &info, sizeof(info));
    if (SendOnce(request)) return true;
    Record(::GetLastError());
    return false;
  }
  if (settings.lpszProxy != nullptr) {
    WINHTTP_PROXY_INFO info{};
    info.dwAccessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
    info.lpszProxy = settings.lpszProxy;
    info.lpszProxyBypass = settings.lpszProxyBypass;
    ::WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &info, sizeof(info));
  }
  return false;
}

void WinHttpClient::ReadHeaders(HINTERNET request) {
  response_headers_ = QueryHeaderText(request, WINHTTP_QUERY_RAW_HEADERS_CRLF);
  content_length_ = 0;  // announced by this response or unknown
  status_text_ = QueryHeaderText(request, WINHTTP_QUERY_STATUS_CODE);
  ParseHeaders();
}

void WinHttpClient::ParseHeaders() {
  if (!keep_charset_) {
    const auto charset = RegexExtractAll(L"charset=([A-Za-z0-9\\-_]+)", response_headers_);
    if (!charset.empty()) charset_ = charset.front();
  }
  const auto length = RegexExtractAll(L"Content-Length: ([0-9]+)", response_headers_);
  if (!length.empty()) content_length_ = std::wcstoull(length.front().c_str(), nullptr, 10);
  const auto cookies = RegexExtractAll(L"Set-Cookie:[ ]*([^\\r\\n]+)", response_headers_);
  if (!cookies.empty()) {
    std::wstring joined;
    for (const std::wstring& cookie : cookies) {
      if (!joined.empty()) joined += L"; ";
      joined += cookie;
    }
    joined = TrimChars(joined, L" ");
    if (joined.empty() || joined.back() != L';') joined += L';';
    response_cookies_ = joined;
  }
  const auto location = RegexExtractAll(L"Location: ([^\\r\\n]+)", response_headers_);
  if (!location.empty()) redirect_location_ = TrimChars(location.front(), L" ");
}

bool WinHttpClient::ReadBody(HINTERNET request, BodySink& sink) {
  std::string buffer;
  uint64_t received = 0;
  // With a bound, an answer that announces more is refused before its body.
  if (max_body_bytes_ && content_length_ > *max_body_bytes_) {
    Record(kErrorAnswerTooLarge);
    return false;
  }
  for (;;) {
    DWORD available = 0;
    if (!::WinHttpQueryDataAvailable(request, &available)) {
      Record(::GetLastError());
      break;
    }
    NotifyProgress(received);
    if (available == 0) break;
    buffer.resize(available);
    DWORD read = 0;
    if (!::WinHttpReadData(request, buffer.data(), available, &read)) {
      Record(::GetLastError());
      break;
    }
    if (read == 0) break;
    if (max_body_bytes_ && (read > *max_body_bytes_ - received ||
                            (content_length_ != 0 && read > content_length_ - received))) {
      Record(kErrorAnswerTooLarge);
      break;
    }
    if (!sink.Append(buffer.data(), read)) {
      Record(::GetLastError());
      break;
    }
    received += read;
  }
  NotifyProgress(received);
  // A body shorter than announced did not arrive whole.
  if (last_error_ == 0 && content_length_ != 0 && received < content_length_) {
    Record(ERROR_WINHTTP_INVALID_SERVER_RESPONSE);
  }
  return last_error_ == 0;
}

void WinHttpClient::DecodeText() {
  std::string bytes = response_bytes_;
  const size_t zero = bytes.find('\0');
  if (zero != std::string::npos) bytes.resize(zero);
  const bool utf8 =
      charset_.size() >= 5 && ::CompareStringOrdinal(charset_.c_str(), 5, L"utf-8", 5, TRUE) == CSTR_EQUAL;
  std::wstring text = utf8 ? Decode(bytes, CP_UTF8, 0) : std::wstring();
  if (text.empty()) text = Decode(bytes, CP_ACP, MB_PRECOMPOSED);
  if (!text.empty()) response_text_ = std::move(text);
}

}  // namespace net
