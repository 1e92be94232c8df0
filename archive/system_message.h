// The system's own text for an error code, for messages that say why an
// operation failed.
#pragma once

#include <cstdint>
#include <string>

namespace arc {

// The system's text for `code` (an HRESULT; one that wraps a Win32 error
// gives that error's text), without the trailing line break and full stop.
// A code the system has no text for gives "error 0x" and its hex digits.
std::wstring SystemMessage(int32_t code);

}  // namespace arc
