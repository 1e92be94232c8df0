// The request functions of both stacks against a loopback server of the test's
// own that answers each POST with a body the case chooses: an ordinary answer
// still arrives whole, one past the in-memory bound fails as a transport
// error, and a deeply nested one arrives but is refused by the bounded parse.
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/bounded_json.h"
#include "net/web_request.h"
#include "testing/http/loopback_server.h"

namespace net {
namespace {

std::string DeepAnswer(int levels) {
  std::string text = R"({"msg":"SUCCESS","code":0,"data":)";
  text.append(static_cast<size_t>(levels), '[');
  text += "1";
  text.append(static_cast<size_t>(levels), ']');
  return text + "}";
}

// A JSON string of exactly `size` bytes.
std::string StringAnswer(size_t size) { return '"' + std::string(size - 2, 'x') + '"'; }

struct PostStack {
  const char* name;
  std::function<HttpResult(const std::string& url, const std::string& body)> post;
  int32_t too_large_error;  // what an answer past the bound fails with
};
const PostStack kPostStacks[] = {
    {"libcurl", [](const std::string& u, const std::string& b) { return CurlPostSigned(u, b); }, CURLE_WRITE_ERROR},
    {"WinHTTP", [](const std::string& u, const std::string& b) { return WinHttpPostSigned(u, b); },
     static_cast<int32_t>(WinHttpClient::kErrorAnswerTooLarge)},
};

TEST(AnswerLimitsTest, AnswersAreBoundedInSizeAndNesting) {
  enum class Outcome { kParsed, kRefusedByParse, kTransportError };
  struct Case {
    const char* what;
    std::string answer;
    Outcome outcome;
  };
  const Case cases[] = {
      {"ordinary answer", R"({"msg":"SUCCESS","code":0,"data":{"need_update":1,"list":[[1],{"k":[]}]}})",
       Outcome::kParsed},
      {"answer of exactly the bound", StringAnswer(kMaxAnswerBytes), Outcome::kParsed},
      {"16 MiB answer", StringAnswer(size_t{16} << 20), Outcome::kTransportError},
      {"50,000 levels deep", DeepAnswer(50000), Outcome::kRefusedByParse},
  };
  for (const Case& c : cases) {
    http_rig::LoopbackServer server(c.answer, "application/json; charset=utf-8");
    for (const PostStack& stack : kPostStacks) {
      SCOPED_TRACE(std::string(c.what) + " over " + stack.name);
      const HttpResult r = stack.post(server.Url("/v3/answer"), R"({"version":"1.0.0.0"})");
      if (c.outcome == Outcome::kTransportError) {
        EXPECT_TRUE(RequestFailed(r)) << "http " << r.http_code;
        EXPECT_EQ(r.error_code, stack.too_large_error);
        EXPECT_TRUE(r.body.empty()) << r.body.size() << " bytes kept";
        continue;
      }
      ASSERT_EQ(r.error_code, 0);
      ASSERT_EQ(r.http_code, 200);
      ASSERT_EQ(r.body.size(), c.answer.size());
      EXPECT_TRUE(r.body == c.answer);
      if (c.outcome == Outcome::kParsed) {
        EXPECT_NO_THROW(base::ParseBoundedJson(r.body));
      } else {
        EXPECT_THROW(base::ParseBoundedJson(r.body), nlohmann::json::parse_error);
      }
    }
  }
}

}  // namespace
}  // namespace net
