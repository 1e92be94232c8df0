#include "base/web_page.h"

#include <windows.h>

#include "base/process_util.h"
#include "base/product_log.h"
#include "base/text_conversion.h"

namespace base {
namespace {

// RFC 3986's unreserved and reserved characters and the percent sign.
bool AllowedInUrl(wchar_t c) {
  if ((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9')) return true;
  constexpr std::wstring_view kOthers = L"-._~:/?#[]@!$&'()*+,;=%";
  return kOthers.find(c) != std::wstring_view::npos;
}

bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    wchar_t c = text[i];
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool IsWebUrl(std::wstring_view url) {
  size_t after_scheme = 0;
  if (StartsWithNoCase(url, L"https://")) {
    after_scheme = 8;
  } else if (StartsWithNoCase(url, L"http://")) {
    after_scheme = 7;
  } else {
    return false;
  }
  // A host, not an empty authority or a path ("http:///C:/...").
  if (after_scheme >= url.size() || url[after_scheme] == L'/' || url[after_scheme] == L'?' ||
      url[after_scheme] == L'#') {
    return false;
  }
  for (const wchar_t c : url) {
    if (!AllowedInUrl(c)) return false;
  }
  return true;
}

bool OpenWebPage(const std::wstring& url) {
  if (!IsWebUrl(url)) {
    PRODUCT_LOG("page not opened, not a web address: {}", WideToUtf8(url));
    return false;
  }
  return ShellRunAndWait(url, L"", false, L"", SW_SHOWNORMAL) == 0;
}

}  // namespace base
