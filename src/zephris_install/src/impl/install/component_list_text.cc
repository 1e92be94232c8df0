#include "src/zephris_install/src/impl/install/component_list_text.h"

#include <string>

#include "base/plain_name.h"
#include "base/text_conversion.h"

namespace {

// C0, DEL and C1: no name or registry text of the maker's holds one, and a
// line break or a NUL would make one text read as another.
bool IsControl(wchar_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// The text as UTF-16, or none when it is not UTF-8 (the conversion would put
// substitutes in, and the name used would not be the one listed).
bool ToWide(std::string_view text, std::wstring& wide) {
  wide = base::Utf8ToWide(text);
  return base::WideToUtf8(wide) == text;
}

}  // namespace

std::string_view ComponentNameProblem(std::string_view name) {
  if (name.empty()) return "empty";
  std::wstring wide;
  if (!ToWide(name, wide)) return "not UTF-8";
  if (wide.size() > kMaxComponentNameUnits) return "longer than a name may be";
  for (const wchar_t c : wide) {
    if (IsControl(c)) return "a control character";
    if (c == L'\\' || c == L'/') return "a separator";
    if (c == L':') return "a colon";
    if (std::wstring_view(L"<>\"|?*").find(c) != std::wstring_view::npos) return "a character no name may hold";
  }
  if (wide.back() == L'.' || wide.back() == L' ') return "ends in a dot or a blank";
  if (base::IsDeviceName(wide)) return "a device name";
  return {};
}

bool IsPlainVersion(std::string_view text) {
  constexpr size_t kMaxParts = 4;
  size_t parts = 1;
  bool part_has_digit = false;
  for (const char c : text) {
    if (c == '.') {
      if (!part_has_digit || ++parts > kMaxParts) return false;
      part_has_digit = false;
    } else if (c >= '0' && c <= '9') {
      part_has_digit = true;
    } else {
      return false;
    }
  }
  return part_has_digit;
}

std::string_view ExperimentIdProblem(std::string_view text) {
  if (text.size() > kMaxExperimentIdBytes) return "longer than the bound";
  std::wstring wide;
  if (!ToWide(text, wide)) return "not UTF-8";
  for (const wchar_t c : wide) {
    if (IsControl(c)) return "a control character";
  }
  return {};
}
