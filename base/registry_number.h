// Numbers the elevated installer reads from a store any process of the user
// writes (HKCU). A REG_QWORD there holds whatever 64 bits its writer put in
// it: a count of 0xFFFFFFFF becomes -1 when cut to 32 bits, and whatever
// the installer hands on (a report, a value it writes to HKLM) carries it.
// Each such number is taken only within the range its own writer gives it;
// one outside counts as none, as a value of another type does.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace base {

// Both ends included; the stored 64 bits are read as a signed number.
struct NumberRange {
  int64_t min;
  int64_t max;
  constexpr bool Holds(int64_t value) const { return value >= min && value <= max; }
};

// A 32-bit signed number stored sign-extended, as the product writes one.
inline constexpr NumberRange kInt32Range = {INT32_MIN, INT32_MAX};

// The REG_QWORD `value_name` under `key_path` of `root` (64-bit view), when
// it lies within `range`; none when it is missing, of another type or size,
// or outside the range.
std::optional<int64_t> ReadRegQwordIn(HKEY root, std::wstring_view key_path, std::wstring_view value_name,
                                      NumberRange range);

}  // namespace base
