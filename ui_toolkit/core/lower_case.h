// Skin names (controls, attributes) compare without regard to case.
#pragma once

#include <cwctype>
#include <string>

namespace SkinUI {

// |text| in lower case; an absent text gives an empty one.
inline std::wstring Lower(const wchar_t* text) {
  std::wstring s(text != nullptr ? text : L"");
  for (wchar_t& c : s) c = static_cast<wchar_t>(towlower(c));
  return s;
}

}  // namespace SkinUI
