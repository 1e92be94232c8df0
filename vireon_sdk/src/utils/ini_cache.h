// The telemetry client's cache of its two small ini files (the per-executable
// log-id counter and the sibling component's time stamp). Values are read
// from disk once and then served from memory; only what this process wrote
// goes back to disk, so a value another component keeps in the same files is
// never overwritten with the copy read earlier.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace vireon {

class IniCache {
 public:
  // The process-wide cache, made on first use and kept until exit.
  static IniCache& Instance();

  // A file larger than this is neither read nor written: the user owns it,
  // and the two files this cache serves hold a line or two per program.
  static constexpr size_t kMaxFileBytes = size_t{1} << 20;
  // The longest value read from a file; what lies beyond is cut.
  static constexpr size_t kMaxValueLength = 258;

  IniCache() = default;
  IniCache(const IniCache&) = delete;
  IniCache& operator=(const IniCache&) = delete;

  // The cached value, else the file's value as the profile functions read it
  // (IniText, at most kMaxValueLength characters) or `default_value`,
  // which is then cached.
  std::wstring Read(const std::wstring& file, const std::wstring& section, const std::wstring& key,
                    const std::wstring& default_value);
  // Caches the value and marks it for the next Flush; nothing touches disk.
  void Write(const std::wstring& file, const std::wstring& section, const std::wstring& key,
             const std::wstring& value);
  // Writes every value changed since the last Flush into its file, read again
  // first so that every other value in it stays; the file's encoding and its
  // other lines stay as they were (IniText). Results of the writes are
  // ignored. A file is read only through a handle that holds it as a plain
  // file of one name behind no link, its folders made when missing and held
  // (base/held_file.h), and written only as a new file renamed onto its
  // name: a file that is not such a plain file, or is over kMaxFileBytes,
  // stays as it is.
  void Flush();

  // Holds the cache for a read-modify-write; Read, Write and Flush may be
  // called while it is held (the lock is re-entrant).
  std::unique_lock<std::recursive_mutex> Lock() { return std::unique_lock<std::recursive_mutex>(mutex_); }

 private:
  struct Entry {
    std::wstring value;
    bool changed = false;
  };
  using Keys = std::map<std::wstring, Entry>;
  using Sections = std::map<std::wstring, Keys>;

  std::recursive_mutex mutex_;
  std::map<std::wstring, Sections> files_;
};

}  // namespace vireon
