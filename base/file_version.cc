#include "base/file_version.h"

#include <windows.h>

#include <charconv>
#include <vector>

namespace base {

std::optional<FileVersion> ParseFileVersion(std::string_view text) {
  FileVersion version{};
  size_t part = 0;
  while (true) {
    const size_t dot = text.find('.');
    const std::string_view number = text.substr(0, dot);
    if (part >= version.size() || number.empty() || number.size() > 5) return std::nullopt;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), version[part]);
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    ++part;
    if (dot == std::string_view::npos) return version;
    text.remove_prefix(dot + 1);
  }
}

std::optional<FileVersion> ParseFileVersion(std::wstring_view text) {
  std::string narrow;
  narrow.reserve(text.size());
  for (const wchar_t c : text) {
    // Digits and dots only: anything else makes no version.
    if ((c < L'0' || c > L'9') && c != L'.') return std::nullopt;
    narrow.push_back(static_cast<char>(c));
  }
  return ParseFileVersion(std::string_view(narrow));
}

std::optional<FileVersion> FileVersionOf(const std::wstring& path) {
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return std::nullopt;
  std::vector<BYTE> block(size);
  if (!::GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return std::nullopt;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || fixed == nullptr ||
      length < sizeof(VS_FIXEDFILEINFO) || fixed->dwSignature != VS_FFI_SIGNATURE) {
    return std::nullopt;
  }
  return FileVersion{HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
                     LOWORD(fixed->dwFileVersionLS)};
}

}  // namespace base
