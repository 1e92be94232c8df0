#include "downloader/content_range.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace courier {
namespace {

struct HeaderRange {
  int64_t first;
  int64_t last;
  int64_t total;
  bool operator==(const HeaderRange&) const = default;
};

void PrintTo(const HeaderRange& r, std::ostream* out) { *out << r.first << '-' << r.last << '/' << r.total; }

TEST(ContentRange, TableOfHeaderValues) {
  const struct {
    std::string value;
    std::optional<HeaderRange> range;  // empty: refused
  } cases[] = {
      {"bytes 0-99/100", HeaderRange{0, 99, 100}},
      {" bytes 100-199/*", HeaderRange{100, 199, -1}},
      {"\t\r\n bytes 5-5/6", HeaderRange{5, 5, 6}},
      {"bytes0-9/10", HeaderRange{0, 9, 10}},
      {"bytes  +7- 9/  10", HeaderRange{7, 9, 10}},
      {"bytes 0-0/0", HeaderRange{0, 0, 0}},
      {"bytes 00-010/0100", HeaderRange{0, 10, 100}},
      {"bytes 0-9/10 trailing words", HeaderRange{0, 9, 10}},
      {"bytes 0-9/10abc", HeaderRange{0, 9, 10}},
      {"bytes 0-9/-5", HeaderRange{0, 9, -5}},
      {"bytes 4294967296-8589934591/8589934592", HeaderRange{4294967296, 8589934591, 8589934592}},
      {"bytes 0-9223372036854775807/*", HeaderRange{0, INT64_MAX, -1}},
      // The total is the first 31 characters of its word.
      {"bytes 0-9/" + std::string(31, '1') + "2", HeaderRange{0, 9, INT64_MAX}},
      {"bytes 0-9/12345678901234567890123456789012", HeaderRange{0, 9, INT64_MAX}},
      {"bytes 0-9/" + std::string(30, '0') + "12", HeaderRange{0, 9, 1}},
      {std::string("bytes 0-9/10\0 and more", 22), HeaderRange{0, 9, 10}},
      {"", {}},
      {"bytes", {}},
      {"bytes 0-9/", {}},
      {"bytes 0-9/ ", {}},
      {"bytes 0-9/*x", {}},
      {"bytes 0-9/x", {}},
      {"bytes 0-9 /10", {}},
      {"bytes 0 -9/10", {}},
      {"bytes 0-9", {}},
      {"bytes -1-9/10", {}},
      {"bytes 10-9/20", {}},
      {"bytes 0--9/10", {}},
      {"bytes 0x0-9/10", {}},
      {"bytes a-9/10", {}},
      {"Bytes 0-9/10", {}},
      {"octets 0-9/10", {}},
      {"bytes=0-9/10", {}},
      {std::string("bytes 0-9\0/10", 13), {}},
      {"bytes 0-9223372036854775808/*", {}},  // beyond 64 bits: refused, not clamped
      {"bytes 99999999999999999999-99999999999999999999/*", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.value));
    HeaderRange r{-7, -7, -7};
    const bool parsed = ParseContentRange(c.value, &r.first, &r.last, &r.total);
    EXPECT_EQ(parsed ? std::optional<HeaderRange>(r) : std::nullopt, c.range);
  }
}

}  // namespace
}  // namespace courier
