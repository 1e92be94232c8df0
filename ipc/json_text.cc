#include "ipc/json_text.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "base/bounded_json.h"
#include "ipc/text_buffers.h"

namespace ipc {
namespace {

using nlohmann::json;

// The length of the well-formed UTF-8 sequence at `at` (at most `left`
// bytes), or 0 when there is none: the sequences that the JSON library
// accepts, no more (overlong forms, surrogates and values past U+10FFFF are
// refused).
size_t Utf8Sequence(const unsigned char* at, size_t left) {
  const unsigned char lead = at[0];
  auto in = [&](size_t i, unsigned char low, unsigned char high) { return i < left && at[i] >= low && at[i] <= high; };
  if (lead >= 0xC2 && lead <= 0xDF) return in(1, 0x80, 0xBF) ? 2 : 0;
  if (lead == 0xE0) return in(1, 0xA0, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
  if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
    return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
  }
  if (lead == 0xED) return in(1, 0x80, 0x9F) && in(2, 0x80, 0xBF) ? 3 : 0;
  if (lead == 0xF0) return in(1, 0x90, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  if (lead >= 0xF1 && lead <= 0xF3) return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  if (lead == 0xF4) return in(1, 0x80, 0x8F) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  return 0;
}

// Whether none of the eight bytes at `at` is one that a string's text
// treats apart: a control byte, a quote, a backslash or a non-ASCII byte.
// (Borrows may make a word with such a byte look special in more places; a
// word without one never does.)
bool PlainWord(const unsigned char* at) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  uint64_t word;
  std::memcpy(&word, at, sizeof(word));
  const uint64_t quote = word ^ (kOnes * '"');
  const uint64_t backslash = word ^ (kOnes * '\\');
  const uint64_t special = ((word - kOnes * 0x20) & ~word) | ((quote - kOnes) & ~quote) |
                           ((backslash - kOnes) & ~backslash) | word;
  return (special & kHigh) == 0;
}

void AppendLibraryText(const json& value, std::string& out) {
  out += value.dump(-1, ' ', false, json::error_handler_t::strict);
}

void AppendString(const std::string& text, std::string& out) {
  static const char kHex[] = "0123456789abcdef";
  const size_t mark = out.size();
  out += '"';
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  size_t run = 0;  // start of the bytes not yet appended, which go as they are
  for (size_t i = 0; i < size;) {
    if (i + 8 <= size && PlainWord(bytes + i)) {
      i += 8;
      continue;
    }
    const unsigned char c = bytes[i];
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      const size_t length = Utf8Sequence(bytes + i, size - i);
      if (length == 0) {
        // Not UTF-8: the library says so, in its own words.
        out.resize(mark);
        AppendLibraryText(json(text), out);
        return;
      }
      i += length;
      continue;
    }
    out.append(text, run, i - run);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: {
        const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        out.append(escape, sizeof(escape));
      }
    }
    run = ++i;
  }
  out.append(text, run, size - run);
  out += '"';
}

template <typename Number>
void AppendNumber(Number number, std::string& out) {
  char digits[24];
  const auto written = std::to_chars(digits, digits + sizeof(digits), number);
  out.append(digits, written.ptr);
}

// String values at least this long are cut out of the text before parsing.
constexpr size_t kCutLength = 512;

struct Cut {
  size_t ordinal;  // among all string literals of the text, in order
  size_t begin;    // the literal's content, quotes excluded
  size_t end;
};

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The string values of `text` worth cutting out: long, without escapes, of
// bytes the library takes as they are, and not followed by a colon (a key
// stays where it is). Literals are found as the library's scanner finds
// them; where the two could differ, the library has already refused the
// text, at the same place in the cut text.
std::vector<Cut> FindCuts(std::string_view text) {
  std::vector<Cut> cuts;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  size_t ordinal = 0;
  for (size_t at = 0; at < size;) {
    const void* quote = std::memchr(bytes + at, '"', size - at);
    if (quote == nullptr) break;
    const size_t begin = static_cast<const unsigned char*>(quote) - bytes + 1;
    bool plain = true;
    size_t i = begin;
    while (i < size && bytes[i] != '"') {
      if (i + 8 <= size && PlainWord(bytes + i)) {
        i += 8;
        continue;
      }
      const unsigned char c = bytes[i];
      if (c == '\\') {
        plain = false;
        i += 2;
      } else if (c < 0x20) {
        plain = false;
        ++i;
      } else if (c < 0x80) {
        ++i;
      } else if (const size_t length = Utf8Sequence(bytes + i, size - i); length != 0) {
        i += length;
      } else {
        plain = false;
        ++i;
      }
    }
    if (i >= size) break;  // never closed: the library refuses the text
    size_t next = i + 1;
    while (next < size && IsJsonSpace(text[next])) ++next;
    const bool key = next < size && text[next] == ':';
    if (plain && !key && i - begin >= kCutLength) cuts.push_back(Cut{ordinal, begin, i});
    ++ordinal;
    at = i + 1;
  }
  return cuts;
}

// The cut text did not come back as the cuts say: never for a text the
// library takes whole; the text is then parsed as it is.
struct CutMismatch {};

}  // namespace

void AppendJsonText(const json& value, std::string& out) {
  switch (value.type()) {
    case json::value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ',';
        first = false;
        AppendString(it.key(), out);
        out += ':';
        AppendJsonText(it.value(), out);
      }
      out += '}';
      return;
    }
    case json::value_t::array: {
      out += '[';
      bool first = true;
      for (const json& element : value) {
        if (!first) out += ',';
        first = false;
        AppendJsonText(element, out);
      }
      out += ']';
      return;
    }
    case json::value_t::string:
      AppendString(value.get_ref<const std::string&>(), out);
      return;
    case json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case json::value_t::null:
      out += "null";
      return;
    case json::value_t::number_integer:
      AppendNumber(value.get<json::number_integer_t>(), out);
      return;
    case json::value_t::number_unsigned:
      AppendNumber(value.get<json::number_unsigned_t>(), out);
      return;
    default:  // floats, binary values, discarded values
      AppendLibraryText(value, out);
      return;
  }
}

namespace {

// The refusals of a bounded parse: nesting deeper than base::ParseBoundedJson
// takes, and more values than the caller takes.
class ParseBounds {
 public:
  explicit ParseBounds(size_t max_values) : max_values_(max_values) {}

  void Opening(int depth) {
    if (depth >= base::kMaxJsonDepth) {
      throw json::parse_error::create(101, 0, fmt::format("nesting deeper than {} levels", base::kMaxJsonDepth),
                                      nullptr);
    }
    Value();
  }
  void Value() {
    if (++values_ > max_values_) {
      throw json::parse_error::create(101, 0, fmt::format("more than {} values", max_values_), nullptr);
    }
  }

 private:
  size_t max_values_;
  size_t values_ = 0;
};

json ParseWhole(std::string_view text, size_t max_values) {
  if (max_values == SIZE_MAX) return base::ParseBoundedJson(text);
  ParseBounds bounds(max_values);
  const json::parser_callback_t bounded = [&](int depth, json::parse_event_t event, json&) {
    if (event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) {
      bounds.Opening(depth);
    } else if (event == json::parse_event_t::value) {
      bounds.Value();
    }
    return true;
  };
  return json::parse(text, bounded);
}

// The text with the contents of the cut strings left out.
std::string CutText(std::string_view text, const std::vector<Cut>& cuts) {
  size_t cut_bytes = 0;
  for (const Cut& cut : cuts) cut_bytes += cut.end - cut.begin;
  std::string rest;
  rest.reserve(text.size() - cut_bytes);
  size_t from = 0;
  for (const Cut& cut : cuts) {
    rest.append(text.substr(from, cut.begin - from));
    from = cut.end;
  }
  rest.append(text.substr(from));
  return rest;
}

// Reads a text through as events, building only the top-level members asked
// for (see ParseJsonHead). String literals are counted as FindCuts counts
// them, so that a cut one that is kept comes back from the original text.
class HeadReader {
 public:
  HeadReader(std::string_view text, const std::vector<Cut>& cuts, std::initializer_list<std::string_view> members,
             std::string_view skipped)
      : text_(text), cuts_(cuts), members_(members), skipped_(skipped) {}

  JsonHead Take() { return std::move(head_); }

  bool null() { return Scalar(nullptr); }
  bool boolean(bool value) { return Scalar(value); }
  bool number_integer(json::number_integer_t value) { return Scalar(value); }
  bool number_unsigned(json::number_unsigned_t value) { return Scalar(value); }
  bool number_float(json::number_float_t value, const std::string&) { return Scalar(value); }
  bool binary(json::binary_t&) { return true; }
  bool string(std::string& value) {
    const size_t ordinal = ordinal_++;
    const Cut* cut = nullptr;
    if (next_cut_ < cuts_.size() && cuts_[next_cut_].ordinal == ordinal) {
      cut = &cuts_[next_cut_++];
      if (!value.empty()) throw CutMismatch{};
    }
    if (!Keeps()) return true;
    if (cut != nullptr) return Put(std::string(text_.substr(cut->begin, cut->end - cut->begin)));
    return Put(value);
  }
  bool key(std::string& name) {
    ++ordinal_;
    if (depth_ == 1) key_ = name;
    return true;
  }
  bool start_object(size_t) { return Open(json::object()); }
  bool start_array(size_t) { return Open(json::array()); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }
  template <typename Exception>
  bool parse_error(size_t, const std::string&, const Exception& error) {
    throw error;
  }

 private:
  // A value that stands where Put keeps it: the top-level value itself, or
  // a member of a top-level object, named in members_ or skipped_.
  bool Keeps() const {
    if (depth_ == 0) return true;
    if (depth_ != 1 || !head_.value.is_object()) return false;
    if (key_ == skipped_) return true;
    for (std::string_view member : members_) {
      if (key_ == member) return true;
    }
    return false;
  }
  bool Put(json value) {
    if (depth_ == 0) {
      head_.value = std::move(value);
    } else if (key_ == skipped_) {
      head_.has_skipped = true;
    } else {
      head_.value[key_] = std::move(value);
    }
    return true;
  }
  bool Scalar(json value) { return Keeps() ? Put(std::move(value)) : true; }
  bool Open(json empty) {
    bounds_.Opening(depth_);
    if (Keeps()) Put(std::move(empty));
    ++depth_;
    return true;
  }
  bool Close() {
    --depth_;
    return true;
  }

  std::string_view text_;
  const std::vector<Cut>& cuts_;
  std::initializer_list<std::string_view> members_;
  std::string_view skipped_;
  ParseBounds bounds_{SIZE_MAX};  // the nesting bound only
  JsonHead head_;
  int depth_ = 0;
  size_t ordinal_ = 0;
  size_t next_cut_ = 0;
  std::string key_;
};

}  // namespace

json ParseJsonText(std::string_view text) { return ParseJsonText(text, SIZE_MAX); }

json ParseJsonText(std::string_view text, size_t max_values) {
  const std::vector<Cut> cuts = FindCuts(text);
  if (cuts.empty()) return ParseWhole(text, max_values);
  const std::string rest = CutText(text, cuts);

  ParseBounds bounds(max_values);
  size_t ordinal = 0;
  size_t next_cut = 0;
  const json::parser_callback_t put_back = [&](int depth, json::parse_event_t event, json& parsed) {
    // The nesting bound of base::ParseBoundedJson, and the caller's count.
    if (event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) {
      bounds.Opening(depth);
    } else if (event == json::parse_event_t::value) {
      bounds.Value();
    }
    const bool literal =
        event == json::parse_event_t::key || (event == json::parse_event_t::value && parsed.is_string());
    if (!literal) return true;
    if (next_cut < cuts.size() && cuts[next_cut].ordinal == ordinal) {
      const Cut& cut = cuts[next_cut++];
      if (event != json::parse_event_t::value || !parsed.get_ref<const std::string&>().empty()) throw CutMismatch{};
      const std::string_view value = text.substr(cut.begin, cut.end - cut.begin);
      std::string copy = value.size() >= kKeptTextMinimum ? TextBuffers::Instance().Take(value.size()) : std::string();
      copy.assign(value);
      parsed = std::move(copy);
    }
    ++ordinal;
    return true;
  };
  try {
    json value = json::parse(rest, put_back);
    if (next_cut != cuts.size()) throw CutMismatch{};
    return value;
  } catch (const CutMismatch&) {
    return ParseWhole(text, max_values);
  } catch (const json::parse_error&) {
    // Refused: the whole text, as it came, gets the library's own word.
    return ParseWhole(text, max_values);
  }
}

JsonHead ParseJsonHead(std::string_view text, std::initializer_list<std::string_view> members,
                       std::string_view skipped) {
  const std::vector<Cut> cuts = FindCuts(text);
  if (!cuts.empty()) {
    try {
      HeadReader reader(text, cuts, members, skipped);
      json::sax_parse(CutText(text, cuts), &reader);
      return reader.Take();
    } catch (const CutMismatch&) {
    } catch (const json::parse_error&) {
      // Refused: the whole text, as it came, gets the library's own word.
    }
  }
  const std::vector<Cut> none;
  HeadReader reader(text, none, members, skipped);
  json::sax_parse(text, &reader);
  return reader.Take();
}

}  // namespace ipc
