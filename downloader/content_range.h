// The Content-Range header of a ranged answer, "bytes <first>-<last>/<total>".
#pragma once

#include <cstdint>
#include <string>

namespace courier {

// Reads `value` as scanf reads " bytes %lld-%lld/%31s": white space may stand
// before "bytes" and before each number, a number may carry a sign, and the
// total is the first 31 characters after the slash that are not white space,
// read as strtoll does ("*" for an unknown total, -1). The text ends at a NUL.
// True for a well-formed range: first >= 0 and last >= first. A number out of
// the 64-bit range is refused.
bool ParseContentRange(const std::string& value, int64_t* first, int64_t* last, int64_t* total);

}  // namespace courier
