#include "base/bounded_json.h"

#include <fmt/format.h>

namespace base {

nlohmann::json ParseBoundedJson(std::string_view text) {
  using nlohmann::json;
  // Stopping at the first container past the bound, instead of discarding it,
  // keeps a hostile text from costing more than its first few hundred bytes.
  const json::parser_callback_t refuse_deep = [](int depth, json::parse_event_t event, json&) {
    // `depth` counts the containers around the one that starts.
    const bool opens = event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
    if (opens && depth >= kMaxJsonDepth) {
      throw json::parse_error::create(101, 0, fmt::format("nesting deeper than {} levels", kMaxJsonDepth),
                                      nullptr);
    }
    return true;
  };
  return json::parse(text, refuse_deep);
}

}  // namespace base
