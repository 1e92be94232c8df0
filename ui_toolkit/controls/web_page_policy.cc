#include "ui_toolkit/controls/web_page_policy.h"

#include <urlmon.h>

#include <algorithm>
#include <cwctype>
#include <iterator>
#include <utility>

namespace SkinUI {
namespace {

// What a page of the product's own needs: its scripts, its forms, fonts it
// brings along, a refresh, frames and the session's cookies. Controls,
// downloads, cross-site data access, Java and the shell stay refused.
constexpr DWORD kOwnPageActions[] = {
    URLACTION_SCRIPT_RUN,          URLACTION_HTML_SUBMIT_FORMS, URLACTION_HTML_SUBMIT_FORMS_FROM,
    URLACTION_HTML_SUBMIT_FORMS_TO, URLACTION_HTML_FONT_DOWNLOAD, URLACTION_HTML_SUBFRAME_NAVIGATE,
    URLACTION_HTML_META_REFRESH,   URLACTION_COOKIES,           URLACTION_COOKIES_SESSION,
};

// The site a URL belongs to, lower-cased: scheme and authority ("https://host:port")
// for a URL with an authority, else the URL without its query and fragment
// ("about:blank"). Empty when there is none.
std::wstring SiteOf(const wchar_t* url) {
  if (url == nullptr) return {};
  std::wstring text(url);
  const size_t authority = text.find(L"://");
  size_t end;
  if (authority != std::wstring::npos) {
    end = text.find_first_of(L"/\\?#", authority + 3);
  } else {
    end = text.find_first_of(L"?#");
  }
  if (end != std::wstring::npos) text.resize(end);
  std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
  return text;
}

}  // namespace

void WebPagePolicy::AddOwnSite(const wchar_t* url) {
  std::wstring site = SiteOf(url);
  if (site.empty() || std::find(sites_.begin(), sites_.end(), site) != sites_.end()) return;
  sites_.push_back(std::move(site));
}

bool WebPagePolicy::IsOwnPage(const wchar_t* url) const {
  const std::wstring site = SiteOf(url);
  return !site.empty() && std::find(sites_.begin(), sites_.end(), site) != sites_.end();
}

bool WebPagePolicy::Allows(const wchar_t* url, DWORD action) const {
  return std::find(std::begin(kOwnPageActions), std::end(kOwnPageActions), action) != std::end(kOwnPageActions) &&
         IsOwnPage(url);
}

}  // namespace SkinUI
