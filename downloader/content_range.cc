#include "downloader/content_range.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

namespace courier {
namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

void SkipSpace(std::string_view text, size_t& at) {
  while (at < text.size() && IsSpace(text[at])) ++at;
}

// White space, an optional sign and at least one decimal digit.
bool ReadInteger(std::string_view text, size_t& at, int64_t& value) {
  SkipSpace(text, at);
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  const uint64_t bound = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
  uint64_t magnitude = 0;
  const size_t digits_from = at;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    const unsigned digit = static_cast<unsigned>(text[at] - '0');
    if (magnitude > (bound - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  if (at == digits_from) return false;
  value = static_cast<int64_t>(negative ? 0 - magnitude : magnitude);
  return true;
}

bool Expect(std::string_view text, size_t& at, std::string_view literal) {
  if (text.substr(at, literal.size()) != literal) return false;
  at += literal.size();
  return true;
}

}  // namespace

bool ParseContentRange(const std::string& value, int64_t* first, int64_t* last, int64_t* total) {
  const std::string_view text(value.c_str());
  size_t at = 0;
  int64_t a = 0;
  int64_t b = 0;
  SkipSpace(text, at);
  if (!Expect(text, at, "bytes") || !ReadInteger(text, at, a) || !Expect(text, at, "-") ||
      !ReadInteger(text, at, b) || !Expect(text, at, "/")) {
    return false;
  }
  SkipSpace(text, at);
  size_t end = at;
  while (end < text.size() && end - at < 31 && !IsSpace(text[end])) ++end;
  if (end == at) return false;
  const std::string rest(text.substr(at, end - at));

  *first = a;
  *last = b;
  if (rest == "*") {
    *total = -1;
  } else {
    char* stop = nullptr;
    *total = std::strtoll(rest.c_str(), &stop, 10);
    if (stop == rest.c_str()) return false;
  }
  return a >= 0 && b >= a;
}

}  // namespace courier
