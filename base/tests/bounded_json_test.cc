#include "base/bounded_json.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using nlohmann::json;

// `levels` arrays or objects, one inside the other, around a 1.
std::string Nested(int levels, bool objects) {
  std::string text;
  text.reserve(static_cast<size_t>(levels) * 5 + 1);
  for (int i = 0; i < levels; ++i) text += objects ? "{\"a\":" : "[";
  text += "1";
  for (int i = 0; i < levels; ++i) text += objects ? "}" : "]";
  return text;
}

TEST(BoundedJsonTest, DeepTextIsRefusedLikeMalformedText) {
  struct Case {
    const char* what;
    std::string text;
    bool parses;
  };
  const std::string answer = R"({"msg":"SUCCESS","data":{"need_update":1,"list":[[1,2],{"k":[]}]}})";
  const Case cases[] = {
      {"an ordinary answer", answer, true},
      {"arrays at the bound", Nested(base::kMaxJsonDepth, false), true},
      {"objects at the bound", Nested(base::kMaxJsonDepth, true), true},
      {"arrays one past the bound", Nested(base::kMaxJsonDepth + 1, false), false},
      {"objects one past the bound", Nested(base::kMaxJsonDepth + 1, true), false},
      {"50,000 arrays", Nested(50000, false), false},
      {"50,000 objects", Nested(50000, true), false},
      {"deep value inside an ordinary answer",
       R"({"msg":"SUCCESS","data":)" + Nested(20000, false) + "}", false},
      // Brackets in a string open nothing.
      {"a string of brackets at the bound's depth",
       "[\"[[[{{{\\\"[\"," + Nested(base::kMaxJsonDepth - 1, false) + "]", true},
      {"malformed", "{\"msg\":", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.parses) {
      json parsed;
      ASSERT_NO_THROW(parsed = base::ParseBoundedJson(c.text));
      EXPECT_EQ(parsed, json::parse(c.text));
    } else {
      EXPECT_THROW(base::ParseBoundedJson(c.text), json::parse_error);
    }
  }
}

// A wide text costs its length, not its square: an array of a million empty
// objects (4 MiB, a size the user's caches may have) is read whole. A parse
// that looked through the array at each object's end never ended here.
TEST(BoundedJsonTest, AWideTextIsReadWhole) {
  constexpr size_t kObjects = 1'000'000;
  std::string text = "[";
  text.reserve(kObjects * 3 + 2);
  for (size_t i = 0; i < kObjects; ++i) text += i == 0 ? "{}" : ",{}";
  text += "]";
  json parsed;
  ASSERT_NO_THROW(parsed = base::ParseBoundedJson(text));
  EXPECT_EQ(parsed.size(), kObjects);
}

}  // namespace
