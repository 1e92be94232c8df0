#include "base/registry_number.h"

#include <string>

#include "base/registry.h"
#include "base/scoped_handle.h"

namespace base {

std::optional<int64_t> ReadRegQwordIn(HKEY root, std::wstring_view key_path, std::wstring_view value_name,
                                      NumberRange range) {
  const ScopedRegKey key = OpenRegKey(root, key_path, KEY_READ | KEY_WOW64_64KEY);
  if (!key) return std::nullopt;
  const std::wstring name(value_name);
  int64_t value = 0;
  DWORD type = REG_NONE;
  DWORD size = sizeof(value);
  if (::RegQueryValueExW(key.Get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
          ERROR_SUCCESS ||
      type != REG_QWORD || size != sizeof(value) || !range.Holds(value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace base
