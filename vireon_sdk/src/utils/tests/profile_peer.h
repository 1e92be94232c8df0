// The other programs that share the client's ini files: the profile
// functions, used as a program started afresh uses them, and the files'
// bytes as they lie on disk.
#pragma once

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vireon::profile_peer {

inline constexpr wchar_t kAbsent[] = L"<absent>";

inline void PutBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The profile functions keep what they read and trust it while the file's
// time of last write stays the same; a file replaced within one tick of that
// clock would read as it was. Dropped, as by a program started afresh.
inline void ForgetCached(const std::filesystem::path& path) {
  ::WritePrivateProfileStringW(nullptr, nullptr, nullptr, path.c_str());
}

inline std::wstring Value(const std::filesystem::path& path, const std::wstring& section, const std::wstring& key) {
  ForgetCached(path);
  wchar_t value[1024] = {};
  ::GetPrivateProfileStringW(section.c_str(), key.c_str(), kAbsent, value, 1023, path.c_str());
  return value;
}

inline void Write(const std::filesystem::path& path, const std::wstring& section, const std::wstring& key,
                  const std::wstring& value) {
  ForgetCached(path);
  ::WritePrivateProfileStringW(section.c_str(), key.c_str(), value.c_str(), path.c_str());
  ForgetCached(path);
}

}  // namespace vireon::profile_peer
