// The maker's device-identifier library "duvex.dll": a second machine
// identifier, looked for beside the installer at run time. When the library
// is missing, fails, is not signed by the installer's own signer, or is an
// older build than the oldest this build takes, the identifier is empty and
// is asked for again later.
#pragma once

#include <windows.h>

#include <array>
#include <map>
#include <mutex>
#include <string>

#include "base/scoped_handle.h"

namespace probes {

// The key this product passes to the library (not the telemetry app key).
inline constexpr char kDuvexAppKey[] = "0KRD7XPQ4LZ2VMT9";
inline constexpr size_t kDuvexRecordSize = 70;

// Result codes of loading and initialising the library.
enum DuvexCode : int {
  kDuvexOk = 0,
  kDuvexNoModuleName = 1,
  kDuvexNoFolderInName = 2,
  kDuvexMissing = 3,  // also a library not signed by the installer's signer, below the floor, or behind a link
  kDuvexLoadFailed = 4,
  kDuvexNoInitExport = 5,
  kDuvexInitRejected = 6,
  kDuvexNoFolder = 7,
};

using DuvexRecord = std::array<char, kDuvexRecordSize>;

class DuvexLoader {
 public:
  // The process-wide holder; never destroyed, the library stays loaded.
  static DuvexLoader& Instance();

  DuvexLoader() = default;
  DuvexLoader(const DuvexLoader&) = delete;
  DuvexLoader& operator=(const DuvexLoader&) = delete;

  // Loads "duvex.dll" from `folder` (empty: the installer's own folder; null:
  // kDuvexNoFolder). A library already loaded gives kDuvexOk. One without a
  // valid signature of the running program's signer, one whose version
  // resource states no file version or one below QL_DUVEX_VERSION_FLOOR, or
  // one reached through a junction or link on the way, is not loaded and
  // gives kDuvexMissing.
  HMODULE Load(const wchar_t* folder, int& code);
  // Loads and initialises the library once ("a1"); a DuvexCode.
  int Init(std::map<std::string, std::string> options, bool flag, const wchar_t* folder);
  // The identifier record from "b", fetched once; all zeros until then.
  DuvexRecord GetIdRecord();
  // Tests only: forgets the initialisation and the record, as in a new
  // process; a loaded library stays loaded, as it always does.
  void ForgetInitialisationForTesting();

 private:
  bool initialised_ = false;
  std::mutex init_mutex_;
  std::mutex record_mutex_;
  // Freed with the loader; the process-wide one is never destroyed.
  base::ScopedModule module_;
  DuvexRecord record_{};
  std::string app_key_;
};

// True once an initialisation succeeded in this process; a failure is tried
// again on the next call.
bool InitDuvexOnce();
// The library's identifier; empty when the library is unavailable or gave no
// usable identifier. Kept once it is known.
std::string GetDuvexId();
// Tests only: forgets the kept identifier, the initialisation of the
// process-wide loader and the refusals already logged, as in a new process
// (the product asks the library once per process on purpose).
void ResetDuvexIdForTesting();

// {"key":"escaped value",...} in key order, without blanks.
std::string BuildDuvexOptionsJson(const std::map<std::string, std::string>& options);
// The text escaped for the inside of a JSON string.
std::string EscapeJsonString(const std::string& text);

}  // namespace probes
