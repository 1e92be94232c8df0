// Numbers as the product's messages format them: the classic locale's forms,
// also where a format asks for the locale's ("L").
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <fmt/format.h>
#include <fmt/xchar.h>

namespace {

TEST(NumberFormatTest, LocaleFormsAreTheClassicOnes) {
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {fmt::format("{:L}", 1234567), "1234567"},
      {fmt::format("{:L}", -1234567890123LL), "-1234567890123"},
      {fmt::format("{:L}", UINT64_MAX), "18446744073709551615"},
      {fmt::format("{:12L}|", 1234567), "     1234567|"},
      {fmt::format("{:L}", 1234.5), "1234.5"},
      {fmt::format("{:.2Lf}", 1234567.125), "1234567.12"},
      {fmt::format("{:Le}", 0.25), "2.500000e-01"},
      {fmt::format("{:L}", 1e21), "1e+21"},
      {fmt::format("{:L}", true), "true"},
      {fmt::format("{} {} {:.3f} {:x}", 1234567, 0.1, 2.0 / 3, 255), "1234567 0.1 0.667 ff"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);

  EXPECT_EQ(fmt::format(L"{:L}", 1234567), L"1234567");
  EXPECT_EQ(fmt::format(L"{:.1Lf}", 98765.25), L"98765.2");
  EXPECT_EQ(fmt::format(L"{}", 12345.5), L"12345.5");
}

}  // namespace
