// Clamps for layout and scroll arithmetic.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>

namespace SkinUI {

// Unlike std::clamp, takes a range whose high end lies below its low end (a
// box smaller than its padding) and gives the low end then.
inline int ClampTo(int value, int low, int high) { return std::max(low, std::min(value, high)); }

// A position or offset worked out in 64 bits, back in a control's int.
inline int ClampToInt(std::int64_t value) { return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX)); }

}  // namespace SkinUI
