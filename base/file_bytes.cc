#include "base/file_bytes.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "base/scoped_handle.h"

namespace base {

std::optional<std::string> ReadFileBytes(const std::wstring& path) {
  return ReadFileBytes(path, std::string().max_size());
}

std::optional<std::string> ReadFileBytes(const std::wstring& path, size_t max_bytes) {
  const ScopedKernelHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::nullopt;
  // The size is a first guess only: a writer of another process may go on.
  LARGE_INTEGER size = {};
  std::string bytes;
  if (::GetFileSizeEx(file.Get(), &size) && size.QuadPart > 0 && size.QuadPart < (1LL << 31)) {
    if (static_cast<uint64_t>(size.QuadPart) > max_bytes) return std::nullopt;
    bytes.reserve(static_cast<size_t>(size.QuadPart));
  }
  constexpr DWORD kChunk = 1 << 16;
  for (;;) {
    const size_t held = bytes.size();
    bytes.resize(held + kChunk);
    DWORD read = 0;
    if (!::ReadFile(file.Get(), bytes.data() + held, kChunk, &read, nullptr)) return std::nullopt;
    bytes.resize(held + read);
    if (read == 0) return bytes;
    if (bytes.size() > max_bytes) return std::nullopt;
  }
}

bool WriteFileBytes(const std::wstring& path, std::string_view bytes) {
  const ScopedKernelHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                              nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  while (!bytes.empty()) {
    const DWORD part = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file.Get(), bytes.data(), part, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

}  // namespace base
