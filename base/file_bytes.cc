#include "base/file_bytes.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "base/file_entry.h"
#include "base/held_file.h"
#include "base/reparse_tag.h"
#include "base/scoped_handle.h"

namespace base {

std::optional<std::string> ReadFileBytes(const std::wstring& path) {
  return ReadFileBytes(path, std::string().max_size());
}

std::optional<std::string> ReadFileBytes(const std::wstring& path, size_t max_bytes) {
  const ScopedKernelHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::nullopt;
  return ReadHandleBytes(file.Get(), max_bytes);
}

std::optional<std::string> ReadHandleBytes(HANDLE file, size_t max_bytes) {
  // The size is a first guess only: a writer of another process may go on.
  LARGE_INTEGER size = {};
  std::string bytes;
  if (::GetFileSizeEx(file, &size) && size.QuadPart > 0) {
    if (static_cast<uint64_t>(size.QuadPart) > max_bytes) return std::nullopt;
    if (size.QuadPart < (1LL << 31)) bytes.reserve(static_cast<size_t>(size.QuadPart));
  }
  constexpr DWORD kChunk = 1 << 16;
  for (;;) {
    const size_t held = bytes.size();
    bytes.resize(held + kChunk);
    // Read at its offset: the handle's own position is not this read's.
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(static_cast<uint64_t>(held));
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(held) >> 32);
    DWORD read = 0;
    if (!::ReadFile(file, bytes.data() + held, kChunk, &read, &at)) {
      if (::GetLastError() != ERROR_HANDLE_EOF) return std::nullopt;
      read = 0;
    }
    bytes.resize(held + read);
    if (read == 0) return bytes;
    if (bytes.size() > max_bytes) return std::nullopt;
  }
}

namespace {

// Opens `path` for writing without emptying it, and only as a plain file of
// one name: nothing when a link or a second name of another file stands there.
ScopedKernelHandle OpenOwnFile(const std::wstring& path, DWORD disposition) {
  constexpr DWORD kAccess = GENERIC_WRITE | FILE_READ_ATTRIBUTES;
  constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
  ScopedKernelHandle file(::CreateFileW(path.c_str(), kAccess, kShare, nullptr, disposition,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file || !IsPlainFileByHandleAndName(file.Get(), path)) return ScopedKernelHandle();
  // Written through its filter: bytes written past a compressed or cloud
  // file's filter would not be the bytes it reads back.
  file = WithItsDataAt(std::move(file), path, kAccess, kShare);
  BY_HANDLE_FILE_INFORMATION info;
  if (!file || !::GetFileInformationByHandle(file.Get(), &info) || info.nNumberOfLinks != 1) {
    return ScopedKernelHandle();
  }
  return file;
}

}  // namespace

namespace {

bool WriteAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD part = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), part, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

}  // namespace

bool WriteNewFileBytes(const Folder& folder, const std::wstring& name, std::string_view bytes) {
  const std::optional<PlainName> plain = PlainName::Of(name);
  if (!plain) return false;
  (void)RemoveFileIn(folder, *plain);
  const ScopedKernelHandle file = CreateNewFileIn(folder, *plain, GENERIC_WRITE);
  return file.IsValid() && WriteAll(file.Get(), bytes);
}

bool WriteFileBytes(const std::wstring& path, std::string_view bytes) {
  // The file may lie in a folder another user's process can write, where a
  // link or a second name of a file it could not write may stand under the
  // name: emptied and written through that name, the other file would take
  // the bytes. Such an entry goes as itself, and the bytes go to a new file.
  ScopedKernelHandle file = OpenOwnFile(path, OPEN_ALWAYS);
  if (!file) {
    const std::optional<EntryKind> found = KindAt(path);
    // Nothing there that could be opened, or a real folder: nothing to replace.
    if (!found || found->IsPlainFolder()) return false;
    if (!RemoveEntry(path)) return false;
    file = OpenOwnFile(path, CREATE_NEW);
    if (!file) return false;
  }
  if (!::SetEndOfFile(file.Get())) return false;
  return WriteAll(file.Get(), bytes);
}

}  // namespace base
