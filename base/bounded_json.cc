#include "base/bounded_json.h"

#include <fmt/format.h>

namespace base {
namespace {

// Whether `text` opens more than `bound` arrays and objects one inside the
// other, outside its strings. Where the text stops being JSON the parser
// stops too, so every container it opens lies where this reading of the text
// agrees with the parser's.
bool NestsDeeperThan(std::string_view text, int bound) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > bound) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

}  // namespace

nlohmann::json ParseBoundedJson(std::string_view text) {
  using nlohmann::json;
  // The depth is judged by a reading of its own before the parse, and not by
  // the parser's callback: with a callback, nlohmann's parser looks through
  // the whole enclosing container each time an object ends, so an array of
  // a few hundred thousand empty objects (a megabyte of a user's cache) took
  // hours of the elevated process.
  if (NestsDeeperThan(text, kMaxJsonDepth)) {
    throw json::parse_error::create(101, 0, fmt::format("nesting deeper than {} levels", kMaxJsonDepth), nullptr);
  }
  return json::parse(text);
}

}  // namespace base
