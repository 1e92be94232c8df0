// What the web browser control lets a page do. The control is a window onto
// the product's own pages: the sites it was pointed at (its home page and
// what the program navigates it to) may run scripts, submit forms and the
// like; every other action, and every action of any other site, is refused.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace SkinUI {

class WebPagePolicy {
 public:
  // Makes the site of |url| one of the control's own; nothing for a null or
  // empty URL.
  void AddOwnSite(const wchar_t* url);
  bool IsOwnPage(const wchar_t* url) const;
  // Whether the URL action |action| (URLACTION_*) is allowed to the page at
  // |url|.
  bool Allows(const wchar_t* url, DWORD action) const;

 private:
  std::vector<std::wstring> sites_;
};

}  // namespace SkinUI
