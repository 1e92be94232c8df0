#include "base/file_md5.h"

#include <windows.h>

#include <memory>

#include "base/md5.h"
#include "base/scoped_handle.h"

namespace base {
namespace {

constexpr DWORD kChunkSize = 1 << 20;
constexpr const char kNoDigest[] = "null";

// The digest of what the handle reads from where it stands to the end.
std::string Md5FromHere(HANDLE file) {
  const std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kChunkSize]);
  if (!buffer) return kNoDigest;
  Md5Context context;
  for (;;) {
    DWORD read = 0;
    if (!::ReadFile(file, buffer.get(), kChunkSize, &read, nullptr)) return kNoDigest;
    if (read == 0) break;
    context.Update(buffer.get(), read);
  }
  const Md5Context::Digest digest = context.Final();
  return BytesToHex(digest.data(), digest.size());
}

}  // namespace

std::string FileMd5Hex(const std::wstring& path) {
  ScopedKernelHandle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) return kNoDigest;
  // A handle just opened reads from the start, and need not be one that
  // seeks (a pipe).
  return Md5FromHere(file.Get());
}

std::string FileMd5Hex(HANDLE file) {
  const LARGE_INTEGER start{};
  if (file == nullptr || file == INVALID_HANDLE_VALUE || !::SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) {
    return kNoDigest;
  }
  return Md5FromHere(file);
}

}  // namespace base
