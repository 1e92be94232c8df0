// JSON text from outside the process (answers of the web API, caches on disk
// that the user can write, the install record) parsed with a bound on its
// nesting. Parsing is iterative, but copying, comparing or writing out a value
// recurses once per level: a few tens of thousands of levels, well under
// 100 KB of text, overflow the stack of the thread that touches the value.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace base {

// Far deeper than any document the product exchanges or keeps.
inline constexpr int kMaxJsonDepth = 64;

// As nlohmann::json::parse(text), and like it throws
// nlohmann::json::parse_error for text that is not JSON, or that nests arrays
// and objects more than kMaxJsonDepth deep: callers treat both as the same
// malformed text. A value deeper than the bound is never built.
nlohmann::json ParseBoundedJson(std::string_view text);

}  // namespace base
