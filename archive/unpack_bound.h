// What one extraction may unpack. An archive says itself how much it holds,
// and a few kilobytes can say gigabytes (or a million empty files): its
// listing is held to the bound before anything is written, and the bytes
// really written are counted against it as they come, since the listing is
// the archive's word too.
#pragma once

#include <cstdint>
#include <string>

#include "archive/archive_exception.h"

namespace arc {

class InputArchive;

// The code of a refusal by the bound (ERROR_FILE_TOO_LARGE as an HRESULT):
// the archive holds more than any archive of its size may.
inline constexpr int32_t kUnpackBoundPassed = HResultFromWin32(223);
// The code of a refusal by the free space alone (ERROR_DISK_FULL as an
// HRESULT): the archive may be sound, the volume is too small for it.
inline constexpr int32_t kUnpackPastFreeSpace = HResultFromWin32(112);

// Each member that is 0 (false) sets no bound of its kind.
struct UnpackLimits {
  // Most bytes the items may unpack to, as a multiple of the archive file's size.
  uint64_t max_ratio = 0;
  // Most entries the extraction may make: files, and the folders the items
  // name or imply by their paths.
  uint64_t max_entries = 0;
  // The items must fit the space the output folder's volume has free.
  bool within_free_space = false;

  bool Any() const { return max_ratio != 0 || max_entries != 0 || within_free_space; }
};

class UnpackBound {
 public:
  // Reads the listing of the opened archive (every item's path, folder flag
  // and size) and throws ArchiveException(reason, Code()) when it holds more
  // entries or bytes than `limits` allow for an archive file of
  // `archive_size` bytes unpacked into `out_dir`; nothing is written then.
  UnpackBound(const InputArchive& archive, const std::wstring& archive_path, uint64_t archive_size,
              const std::wstring& out_dir, const UnpackLimits& limits);

  // Counts bytes about to be written: false, with nothing counted, when they
  // would pass the bound, which then counts as passed. The items themselves
  // are the listing's: the engine unpacks the items it listed, under the
  // paths it listed.
  bool TakeBytes(uint64_t bytes) noexcept;

  bool Passed() const noexcept { return passed_; }
  // The code of a refusal by the byte bound: kUnpackPastFreeSpace when the
  // free space is the tighter bound, else kUnpackBoundPassed.
  int32_t Code() const noexcept { return bytes_code_; }
  // Why the extraction was stopped; empty while the bound holds.
  std::wstring Refusal() const;

 private:
  std::wstring archive_path_;
  uint64_t max_bytes_ = UINT64_MAX;
  std::wstring bytes_reason_;  // what the byte bound is, for the messages
  int32_t bytes_code_ = kUnpackBoundPassed;
  uint64_t written_ = 0;
  bool passed_ = false;
};

}  // namespace arc
