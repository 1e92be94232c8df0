// Setting or clearing bits of a flags or style word by a switch.
#pragma once

namespace SkinUI {

// Sets |bits| in |flags| when |on|, clears them otherwise.
template <typename Flags, typename Bits>
constexpr void SetBits(Flags& flags, Bits bits, bool on) {
  if (on) {
    flags |= bits;
  } else {
    flags &= ~bits;
  }
}

}  // namespace SkinUI
