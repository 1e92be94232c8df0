#include "net/text_pattern.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "base/text_conversion.h"
#include "net/winhttp_client.h"

namespace net {
namespace {

using Texts = std::vector<std::wstring>;

// The headers of one response, as WinHTTP hands them over.
const std::wstring kHeaders =
    L"HTTP/1.1 200 OK\r\n"
    L"Content-Type: text/html; charset=GB2312\r\n"
    L"content-length: 7\r\n"
    L"Content-Length: 1234\r\n"
    L"Set-Cookie: a=1; Path=/\r\n"
    L"set-cookie:b=2\r\n"
    L"Set-Cookie:   \x5B89\x88C5=3\r\n"
    L"SET-COOKIE: A=1; path=/\r\n"
    L"Location: https://example.test/next?x=1 \r\n"
    L"\r\n";

// The request layer's own patterns over header texts they must take or refuse.
TEST(TextPatternTest, HeaderPatternsTable) {
  const struct {
    const wchar_t* pattern;
    std::wstring text;
    Texts expected;
  } cases[] = {
      {L"charset=([A-Za-z0-9\\-_]+)", kHeaders, {L"GB2312"}},
      {L"charset=([A-Za-z0-9\\-_]+)", L"Content-Type: text/plain; CHARSET=utf-8;x", {L"utf-8"}},
      {L"charset=([A-Za-z0-9\\-_]+)", L"charset=big5_hkscs charset=BIG5_HKSCS charset=x", {L"big5_hkscs", L"x"}},
      {L"charset=([A-Za-z0-9\\-_]+)", L"charset=\"utf-8\"", {}},
      {L"charset=([A-Za-z0-9\\-_]+)", L"charset= utf-8", {}},
      {L"charset=([A-Za-z0-9\\-_]+)", L"charset=\x00FCtf", {}},
      {L"Content-Length: ([0-9]+)", kHeaders, {L"7", L"1234"}},
      {L"Content-Length: ([0-9]+)", L"Content-Length:12\r\nContent-Length: x", {}},
      {L"Content-Length: ([0-9]+)", L"Content-Length: 007 Content-Length: 7", {L"007", L"7"}},
      {L"Content-Length: ([0-9]+)", L"Content-Length: \xFF11\xFF12", {}},
      {L"Set-Cookie:[ ]*([^\\r\\n]+)", kHeaders, {L"a=1; Path=/", L"b=2", L"\x5B89\x88C5=3"}},
      // The blank may be the capture: "[ ]*" gives it back.
      {L"Set-Cookie:[ ]*([^\\r\\n]+)", L"Set-Cookie:\r\nSet-Cookie: \r\n", {L" "}},
      {L"Set-Cookie:[ ]*([^\\r\\n]+)", L"Set-Cookie: x" + std::wstring(100000, L'y'), {L"x" + std::wstring(100000, L'y')}},
      {L"Location: ([^\\r\\n]+)", kHeaders, {L"https://example.test/next?x=1 "}},
      {L"Location: ([^\\r\\n]+)", L"Location:\r\n", {}},
      {L"Location: ([^\\r\\n]+)", L"Content-Location: /a\r\nLocation: /b", {L"/a", L"/b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(base::WideToUtf8(c.pattern) + " in " + base::WideToUtf8(c.text.substr(0, 80)));
    EXPECT_EQ(RegexExtractAll(c.pattern, c.text), c.expected);
  }
}

TEST(TextPatternTest, PatternsThatDoNotCompileGiveNothing) {
  const wchar_t* refused[] = {
      // as std::regex refuses them
      L"(x", L"x)", L"[x", L"*x", L"+", L"?x", L"x{2", L"x{3,2}", L"x{,2}", L"{2}", L"\\", L"[z-a]", L"[\\d-z]",
      L"\\x4", L"\\u12G4", L"^*", L"x|*",
      // taken by std::regex, which no header pattern needs
      L"(?=x)", L"(?!x)", L"(x)\\1", L"[[:alpha:]]", L"[[=a=]]",
  };
  for (const wchar_t* pattern : refused) {
    SCOPED_TRACE(base::WideToUtf8(pattern));
    EXPECT_FALSE(TextPattern::Compile(pattern, true).has_value());
    EXPECT_TRUE(RegexExtractAll(pattern, L"x)(x{2}xx[z-a]").empty());
  }
}

// What it takes, it matches as std::regex does (the case-blind ECMAScript
// search RegexExtractAll made before): every match and every capture.
TEST(TextPatternTest, MatchesAsStdRegexDoes) {
  const wchar_t* patterns[] = {
      L"a",         L"(a)|(b)",     L"a*",         L"(a*)b",      L"(a|ab)(c|bcd)(d*)", L"(?:ab)+c",
      L"a{2}",      L"a{1,2}?",     L"(a{0,})x",   L"[^a-c]+",    L"[\\-_\\]x]",        L"\\d+\\.\\d*",
      L"\\w+\\b",   L"\\B\\w",      L"^a",         L"a$",         L"\\s\\S",            L"(.)(.)?",
      L"x*?y",      L"(a+)+?b",     L"()",         L"(|a)+",      L"\\x41\\u0062",      L"[\\w-]",
      L"\\.\\*\\?", L"[.]",         L"a]b}",       L"[^]",        L"[]",                L"\\0",
  };
  const std::wstring texts[] = {
      L"",        L"a",           L"aab abc abcd bx",  L"AbC aBcD",    L"x.y 1.25 3. -_]",
      L"\r\n\t ", L"aaaaxyy\nz",  L"a]b} [].*?",       std::wstring(L"a\0b", 3),
  };
  for (const wchar_t* pattern : patterns) {
    const std::wregex oracle(pattern, std::regex_constants::ECMAScript | std::regex_constants::icase);
    const auto compiled = TextPattern::Compile(pattern, true);
    ASSERT_TRUE(compiled.has_value()) << base::WideToUtf8(pattern);
    for (const std::wstring& text : texts) {
      SCOPED_TRACE(base::WideToUtf8(pattern) + " in " + testing::PrintToString(text));
      std::vector<std::vector<std::wstring>> expected;
      for (std::wsregex_iterator it(text.begin(), text.end(), oracle), end; it != end; ++it) {
        std::vector<std::wstring> parts;
        for (size_t i = 0; i < it->size(); ++i) {
          parts.push_back((*it)[i].matched ? L"[" + std::to_wstring(it->position(i)) + L"]" + (*it)[i].str() : L"-");
        }
        expected.push_back(parts);
      }
      std::vector<std::vector<std::wstring>> found;
      for (const TextPattern::Match& match : compiled->FindAll(text)) {
        std::vector<std::wstring> parts;
        for (const TextPattern::Capture& part : match) {
          parts.push_back(part.matched ? L"[" + std::to_wstring(part.begin) + L"]" +
                                             text.substr(part.begin, part.end - part.begin)
                                       : L"-");
        }
        found.push_back(parts);
      }
      EXPECT_EQ(found, expected);
    }
  }
}

}  // namespace
}  // namespace net
