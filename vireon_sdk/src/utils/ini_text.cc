#include "vireon_sdk/src/utils/ini_text.h"

#include <windows.h>

#include <climits>
#include <cwctype>

namespace vireon {
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";

std::wstring_view Trimmed(std::wstring_view text) {
  while (!text.empty() && std::iswspace(text.front())) text.remove_prefix(1);
  while (!text.empty() && std::iswspace(text.back())) text.remove_suffix(1);
  return text;
}

bool SameName(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  if (a.size() > INT_MAX) return false;
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

std::wstring FromCodePage(UINT code_page, std::string_view bytes) {
  if (bytes.empty() || bytes.size() > INT_MAX) return {};
  const int size = static_cast<int>(bytes.size());
  const int length = ::MultiByteToWideChar(code_page, 0, bytes.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring text(static_cast<size_t>(length), L'\0');
  ::MultiByteToWideChar(code_page, 0, bytes.data(), size, text.data(), length);
  return text;
}

std::string ToCodePage(UINT code_page, std::wstring_view text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const int size = static_cast<int>(text.size());
  const int length = ::WideCharToMultiByte(code_page, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string bytes(static_cast<size_t>(length), '\0');
  ::WideCharToMultiByte(code_page, 0, text.data(), size, bytes.data(), length, nullptr, nullptr);
  return bytes;
}

// An odd last byte has no character and is dropped.
std::wstring FromUtf16(std::string_view bytes, bool big_endian) {
  std::wstring text(bytes.size() / 2, L'\0');
  for (size_t i = 0; i < text.size(); ++i) {
    const auto first = static_cast<unsigned char>(bytes[2 * i]);
    const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
    text[i] = static_cast<wchar_t>(big_endian ? (first << 8) | second : (second << 8) | first);
  }
  return text;
}

std::string ToUtf16(std::wstring_view text, bool big_endian) {
  std::string bytes;
  bytes.reserve(text.size() * 2);
  for (const wchar_t c : text) {
    const auto high = static_cast<char>((c >> 8) & 0xFF);
    const auto low = static_cast<char>(c & 0xFF);
    bytes += big_endian ? high : low;
    bytes += big_endian ? low : high;
  }
  return bytes;
}

// The name of a section header line: the text between its '[' and its last
// ']', without blanks around it; nothing for any other line.
std::optional<std::wstring_view> SectionName(std::wstring_view line) {
  line = Trimmed(line);
  if (line.empty() || line.front() != L'[') return std::nullopt;
  const size_t close = line.rfind(L']');
  if (close == std::wstring_view::npos) return std::nullopt;
  return Trimmed(line.substr(1, close - 1));
}

// A value line's name: the text before its first '=' (the whole line when
// it has none), without blanks around it.
std::wstring_view KeyName(std::wstring_view line) { return Trimmed(line.substr(0, line.find(L'='))); }

}  // namespace

IniText IniText::FromBytes(std::string_view bytes) {
  IniText ini;
  std::wstring text;
  if (bytes.substr(0, kUtf8Mark.size()) == kUtf8Mark) {
    ini.encoding_ = Encoding::kUtf8;
    text = FromCodePage(CP_UTF8, bytes.substr(kUtf8Mark.size()));
  } else if (bytes.substr(0, kUtf16LeMark.size()) == kUtf16LeMark) {
    ini.encoding_ = Encoding::kUtf16Le;
    text = FromUtf16(bytes.substr(kUtf16LeMark.size()), false);
  } else if (bytes.substr(0, kUtf16BeMark.size()) == kUtf16BeMark) {
    ini.encoding_ = Encoding::kUtf16Be;
    text = FromUtf16(bytes.substr(kUtf16BeMark.size()), true);
  } else {
    text = FromCodePage(CP_ACP, bytes);
  }
  // Lines end at "\r\n", at a lone '\n' and at a lone '\r'.
  size_t start = 0;
  while (start < text.size()) {
    const size_t stop = text.find_first_of(L"\r\n", start);
    if (stop == std::wstring::npos) {
      ini.lines_.push_back({text.substr(start), L""});
      break;
    }
    const size_t end_length = text.compare(stop, 2, L"\r\n") == 0 ? 2 : 1;
    ini.lines_.push_back({text.substr(start, stop - start), text.substr(stop, end_length)});
    start = stop + end_length;
  }
  return ini;
}

std::string IniText::ToBytes() const {
  std::wstring text;
  for (const Line& line : lines_) text.append(line.text).append(line.end);
  switch (encoding_) {
    case Encoding::kUtf8:
      return std::string(kUtf8Mark) + ToCodePage(CP_UTF8, text);
    case Encoding::kUtf16Le:
      return std::string(kUtf16LeMark) + ToUtf16(text, false);
    case Encoding::kUtf16Be:
      return std::string(kUtf16BeMark) + ToUtf16(text, true);
    case Encoding::kAnsi:
      break;
  }
  return ToCodePage(CP_ACP, text);
}

std::optional<IniText::Span> IniText::FindSection(std::wstring_view section) const {
  section = Trimmed(section);
  // The lines before the first header make the section with the empty name.
  std::optional<Span> found;
  if (section.empty()) found = Span{0, 0};
  for (size_t i = 0; i < lines_.size(); ++i) {
    const std::optional<std::wstring_view> name = SectionName(lines_[i].text);
    if (!name) continue;
    if (found) {
      found->end = i;
      return found;
    }
    if (SameName(*name, section)) found = Span{i + 1, i + 1};
  }
  if (found) found->end = lines_.size();
  return found;
}

std::optional<size_t> IniText::FindKey(const Span& span, std::wstring_view key) const {
  key = Trimmed(key);
  for (size_t i = span.begin; i < span.end; ++i) {
    const std::wstring_view text = Trimmed(lines_[i].text);
    if (text.empty()) continue;
    if (SameName(KeyName(text), key)) return i;
  }
  return std::nullopt;
}

std::optional<std::wstring> IniText::Get(std::wstring_view section, std::wstring_view key) const {
  const std::optional<Span> span = FindSection(section);
  if (!span) return std::nullopt;
  const std::optional<size_t> line = FindKey(*span, key);
  if (!line) return std::nullopt;
  const std::wstring_view text = lines_[*line].text;
  const size_t equals = text.find(L'=');
  if (equals == std::wstring_view::npos) return std::nullopt;
  std::wstring_view value = text.substr(equals + 1);
  value = Trimmed(value.substr(0, value.find(L'\0')));
  if (value.size() >= 2 && (value.front() == L'"' || value.front() == L'\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::wstring(value);
}

void IniText::Set(std::wstring_view section, std::wstring_view key, std::wstring_view value) {
  while (!value.empty() && std::iswspace(value.front())) value.remove_prefix(1);
  key = Trimmed(key);
  const std::optional<Span> span = FindSection(section);
  if (span) {
    if (const std::optional<size_t> line = FindKey(*span, key)) {
      // The name as the file spells it: only the value changes.
      lines_[*line].text = std::wstring(KeyName(lines_[*line].text)) + L"=" + std::wstring(value);
      return;
    }
  }
  // A last line without its end gets one before anything follows it.
  if (!lines_.empty() && lines_.back().end.empty()) lines_.back().end = L"\r\n";
  Line entry{std::wstring(key) + L"=" + std::wstring(value), L"\r\n"};
  if (!span) {
    lines_.push_back({L"[" + std::wstring(Trimmed(section)) + L"]", L"\r\n"});
    lines_.push_back(std::move(entry));
    return;
  }
  // After the section's last line that holds anything: blank lines between
  // it and the next section stay between them.
  size_t at = span->end;
  while (at > span->begin && Trimmed(lines_[at - 1].text).empty()) --at;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
}

}  // namespace vireon
