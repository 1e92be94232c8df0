#include "base/plain_name.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace base {

std::optional<PlainName> PlainName::Of(std::wstring_view name) {
  if (!IsPlainName(name)) {
#ifdef _WIN32
    ::SetLastError(ERROR_BAD_PATHNAME);
#endif
    return std::nullopt;
  }
  PlainName plain;
  name.copy(plain.text_.data(), name.size());
  plain.size_ = name.size();
  return plain;
}

}  // namespace base
