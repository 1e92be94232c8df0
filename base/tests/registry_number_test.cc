#include "base/registry_number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/registry.h"
#include "base/tests/settings_test_util.h"

namespace {

// What a number a user writes is read as, against the range the reader
// gives it: the ends are inside, the stored 64 bits are a signed number, and
// a value of another type or size is none, as one outside the range is.
struct StoredNumberCase {
  const char* name;
  DWORD type;
  std::vector<uint8_t> bytes;
  base::NumberRange range;
  std::optional<int64_t> read;
};

void PrintTo(const StoredNumberCase& c, std::ostream* os) { *os << c.name; }

std::vector<uint8_t> Qword(uint64_t value) {
  std::vector<uint8_t> bytes(8);
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  return bytes;
}

constexpr base::NumberRange kCount = {1, 16};

class StoredNumberTest : public testing::TestWithParam<StoredNumberCase> {
 protected:
  void TearDown() override { base::DeleteRegTree(HKEY_CURRENT_USER, key_); }
  const std::wstring key_ = L"SOFTWARE\\QlTest\\" + settings_test::UniqueName(L"RegistryNumber");
};

TEST_P(StoredNumberTest, IsReadOnlyWithinItsRange) {
  const StoredNumberCase& c = GetParam();
  settings_test::SetRawValue(HKEY_CURRENT_USER, key_, L"Number", c.type, c.bytes.data(),
                             static_cast<DWORD>(c.bytes.size()));
  EXPECT_EQ(base::ReadRegQwordIn(HKEY_CURRENT_USER, key_, L"Number", c.range), c.read);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StoredNumberTest,
    testing::Values(
        // A machine's own values.
        StoredNumberCase{"TwoCards", REG_QWORD, Qword(2), kCount, 2},
        StoredNumberCase{"LowestEnd", REG_QWORD, Qword(1), kCount, 1},
        StoredNumberCase{"HighestEnd", REG_QWORD, Qword(16), kCount, 16},
        StoredNumberCase{"MinusOneSignExtended", REG_QWORD, Qword(~uint64_t{0}), base::kInt32Range, -1},
        StoredNumberCase{"LowestInt32", REG_QWORD, Qword(0xFFFFFFFF80000000ull), base::kInt32Range, INT32_MIN},
        // What a user can put there.
        StoredNumberCase{"AllOnesOf32Bits", REG_QWORD, Qword(0xFFFFFFFFull), kCount, std::nullopt},
        StoredNumberCase{"AllOnesOf32BitsAsAType", REG_QWORD, Qword(0xFFFFFFFFull), base::kInt32Range, std::nullopt},
        StoredNumberCase{"Negative", REG_QWORD, Qword(~uint64_t{0}), kCount, std::nullopt},
        StoredNumberCase{"Huge", REG_QWORD, Qword(uint64_t{1} << 40), kCount, std::nullopt},
        StoredNumberCase{"LowBitsOfATypeAboveOtherBits", REG_QWORD, Qword(0x100000002ull), base::kInt32Range,
                         std::nullopt},
        StoredNumberCase{"OneAboveTheEnd", REG_QWORD, Qword(17), kCount, std::nullopt},
        StoredNumberCase{"OneBelowTheEnd", REG_QWORD, Qword(0), kCount, std::nullopt},
        StoredNumberCase{"Dword", REG_DWORD, {2, 0, 0, 0}, kCount, std::nullopt},
        StoredNumberCase{"ShortQword", REG_QWORD, {2, 0, 0, 0}, kCount, std::nullopt},
        StoredNumberCase{"Text", REG_SZ, {'2', 0, 0, 0}, kCount, std::nullopt},
        StoredNumberCase{"Binary", REG_BINARY, Qword(2), kCount, std::nullopt}),
    [](const testing::TestParamInfo<StoredNumberCase>& info) { return std::string(info.param.name); });

TEST(StoredNumberAbsentTest, IsNone) {
  const std::wstring key = L"SOFTWARE\\QlTest\\" + settings_test::UniqueName(L"RegistryNumberAbsent");
  EXPECT_EQ(base::ReadRegQwordIn(HKEY_CURRENT_USER, key, L"Number", kCount), std::nullopt);
}

}  // namespace
