// What one entry of a folder may be called where the installer makes, opens
// or removes it by name. Every path the installer asks by name is read by
// Windows' path rules, which trim a name's trailing dots and blanks and turn
// a device's name into the device: such a name would reach another entry, or
// none, than the one a handle found. Platform-free.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// The longest name a folder entry holds, in UTF-16 units.
inline constexpr std::size_t kMaxNameUnits = 255;

namespace plain_name_detail {

constexpr wchar_t Upper(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

constexpr bool EqualsUpper(std::wstring_view text, std::wstring_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (Upper(text[i]) != upper[i]) return false;
  }
  return true;
}

}  // namespace plain_name_detail

// Whether `name` names a device wherever it stands as a path's last name:
// CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1-COM9 and LPT1-LPT9 (and the
// ports Windows numbers with superscript digits), in any case, bare or with
// an extension ("nul.txt"), blanks before the extension included.
constexpr bool IsDeviceName(std::wstring_view name) {
  using plain_name_detail::EqualsUpper;
  std::wstring_view stem = name.substr(0, name.find(L'.'));
  while (!stem.empty() && stem.back() == L' ') stem.remove_suffix(1);
  constexpr std::array<std::wstring_view, 6> kNames = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
  for (const std::wstring_view device : kNames) {
    if (EqualsUpper(stem, device)) return true;
  }
  if (stem.size() != 4 || !(EqualsUpper(stem.substr(0, 3), L"COM") || EqualsUpper(stem.substr(0, 3), L"LPT"))) {
    return false;
  }
  // Windows also takes the superscript digits 1, 2 and 3 as port numbers.
  const wchar_t digit = stem[3];
  return (digit >= L'1' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' || digit == L'\u00B3';
}

// Whether `name` is one plain name of a folder entry, the one rule for every
// name the installer makes, opens or removes in a folder: not empty, not
// longer than kMaxNameUnits, no separator or colon (a drive or a stream),
// not "." or "..", no trailing dot or blank (which every path trims, so that
// the path would reach another entry), no device name, and none of the
// characters Windows keeps out of file names: a wildcard would widen a
// search by the name to other entries, and a control character (NUL above
// all) would cut the name short where it is passed on as a C string.
constexpr bool IsPlainName(std::wstring_view name) {
  if (name.empty() || name.size() > kMaxNameUnits || name == L"." || name == L"..") return false;
  if (name.find_first_of(L"\\/:*?\"<>|") != std::wstring_view::npos) return false;
  for (const wchar_t c : name) {
    if (c < 0x20) return false;
  }
  if (name.back() == L'.' || name.back() == L' ') return false;
  return !IsDeviceName(name);
}

// A name that IsPlainName let through: what a held folder takes where it
// opens, makes or removes an entry by name. Made from a name read at run
// time only through PlainName::Of, which may refuse it; a name written in
// the program converts on its own, and one that is not plain does not
// compile.
class PlainName {
 public:
  // Nothing (ERROR_BAD_PATHNAME in GetLastError on Windows) when `name` is
  // no plain name.
  static std::optional<PlainName> Of(std::wstring_view name);

  template <std::size_t N>
  consteval PlainName(const wchar_t (&literal)[N]) : size_(N - 1) {
    const std::wstring_view name(literal, N - 1);
    // Not a constant expression: a name written in the program that is not
    // plain stops the build here.
    if (!IsPlainName(name)) throw "not a plain name";
    for (std::size_t i = 0; i < size_; ++i) text_[i] = literal[i];
  }

  constexpr std::wstring_view view() const { return {text_.data(), size_}; }
  std::wstring str() const { return std::wstring(view()); }
  operator std::wstring_view() const { return view(); }

 private:
  PlainName() = default;

  std::array<wchar_t, kMaxNameUnits> text_{};
  std::size_t size_ = 0;
};

}  // namespace base
