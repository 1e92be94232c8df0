#include "probes/duvex_loader.h"

#include <shlwapi.h>

#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "base/failure_boundary.h"
#include "base/held_library.h"
#include "base/library_version_floor.h"
#include "base/process_util.h"
#include "base/product_log.h"
#include "base/scoped_handle.h"
#include "base/signature_check.h"
#include "base/text_conversion.h"
#include "vireon_sdk/src/report/vireon_client.h"

namespace probes {
namespace {

constexpr size_t kFolderChars = 1024;

// The oldest build of the library this build loads (cmake/QlLibraryFloors.cmake).
constexpr base::FileVersion kDuvexVersionFloor = {QL_DUVEX_VERSION_FLOOR};

using InitFn = int(__cdecl*)(const char* app_key, int, const char*, const char* options_json, const char*, bool flag);
using RecordFn = int(__cdecl*)(const char* app_key, char* record, int size);

std::mutex g_once_mutex;
bool g_init_result = false;

std::mutex g_id_mutex;
// Never destroyed (nor the refused path): telemetry threads ask for the id
// while the process exits.
std::string& g_cached_id = *new std::string;

// A refused library is looked for again on every call, as a missing one is;
// the log names the same file once, not on every telemetry event.
std::mutex g_refusal_mutex;
std::wstring& g_refused_path = *new std::wstring;

void LogRefusedOnce(const wchar_t* path, std::string_view why) {
  {
    std::lock_guard lock(g_refusal_mutex);
    if (g_refused_path == path) return;
    g_refused_path = path;
  }
  PRODUCT_LOG("{} not loaded: {}", base::WideToUtf8(path), why);
}

std::string WithStatus(std::string_view why, unsigned long status) {
  return fmt::format("{}, status: {:#x}", why, status);
}

// The identifier goes into JSON bodies and telemetry texts: a library that
// hands back bytes that are not a printable ASCII identifier gives none.
bool IsUsableIdentifier(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

}  // namespace

DuvexLoader& DuvexLoader::Instance() {
  // Never destroyed: the telemetry getters may ask while the process exits.
  static DuvexLoader* const instance = new DuvexLoader();
  return *instance;
}

HMODULE DuvexLoader::Load(const wchar_t* folder, int& code) {
  if (module_) {
    code = kDuvexOk;
    return module_.Get();
  }
  if (folder == nullptr) {
    code = kDuvexNoFolder;
    return nullptr;
  }
  wchar_t path[kFolderChars] = {};
  if (*folder == L'\0') {
    const DWORD length = ::GetModuleFileNameW(nullptr, path, kFolderChars);
    if (length == 0) {
      code = kDuvexNoModuleName;
      return nullptr;
    }
    path[kFolderChars - 1] = L'\0';
    wchar_t* const last_backslash = std::wcsrchr(path, L'\\');
    if (last_backslash == nullptr) {
      code = kDuvexNoFolderInName;
      return nullptr;
    }
    *last_backslash = L'\0';
  } else {
    ::lstrcpynW(path, folder, kFolderChars);
  }
  if (!::PathAppendW(path, L"duvex.dll") || !::PathFileExistsW(path)) {
    code = kDuvexMissing;
    return nullptr;
  }
  // The folder is the one the installer was started from, which the user
  // can write, and the installer runs elevated: a library there runs only
  // when the installer's own signer signed it, else it is as good as absent.
  // Every build the maker ever signed passes that check, an old one with its
  // old flaws too: it runs only when it is no older than the oldest build
  // this installer takes. Its folders, from the drive's root on, and the file
  // stay held from the check until it is loaded, so that neither the file nor
  // a folder above it (the user's own download folder) can be swapped in
  // between; what it imports comes from the system folder, never from beside
  // it.
  base::SignerCheck signer;
  std::string too_old;
  const base::HeldLibraryLoad load = base::LoadHeldLibrary(path, [&](HANDLE file) {
    signer = base::CheckOurSignerOfOpenFile(file, path);
    if (signer.match != base::SignerMatch::kSameSigner) return false;
    too_old = base::LibraryVersionRefusal(file, kDuvexVersionFloor);
    return too_old.empty();
  });
  switch (load.refusal) {
    case base::Refusal::kNone:
      module_.Reset(load.module);
      code = kDuvexOk;
      break;
    case base::Refusal::kRefused:
      LogRefusedOnce(path, !too_old.empty() ? too_old
                                            : WithStatus(base::SignerMatchName(signer.match),
                                                         static_cast<unsigned long>(signer.trust_status)));
      code = kDuvexMissing;
      break;
    case base::Refusal::kNotLoaded:
      code = kDuvexLoadFailed;
      break;
    case base::Refusal::kMissing:
      code = kDuvexMissing;
      break;
    default:
      LogRefusedOnce(path, WithStatus(base::LibraryRefusalName(load.refusal), load.error));
      code = kDuvexMissing;
      break;
  }
  return module_.Get();
}

int DuvexLoader::Init(std::map<std::string, std::string> options, bool flag, const wchar_t* folder) {
  const std::map<std::string, std::string> consumed = std::move(options);
  std::lock_guard lock(init_mutex_);
  if (initialised_) return kDuvexOk;
  int code = kDuvexOk;
  if (Load(folder, code) == nullptr) return code;
  const auto init = reinterpret_cast<InitFn>(reinterpret_cast<void (*)()>(::GetProcAddress(module_.Get(), "a1")));
  if (init == nullptr) return kDuvexNoInitExport;
  const std::string options_text = consumed.empty() ? std::string() : BuildDuvexOptionsJson(consumed);
  if (init(kDuvexAppKey, 0, "", options_text.c_str(), "", flag) != 0) return kDuvexInitRejected;
  app_key_ = kDuvexAppKey;
  initialised_ = true;
  return kDuvexOk;
}

DuvexRecord DuvexLoader::GetIdRecord() {
  std::lock_guard lock(record_mutex_);
  if (initialised_ && record_[0] == '\0' && module_) {
    const auto fetch = reinterpret_cast<RecordFn>(reinterpret_cast<void (*)()>(::GetProcAddress(module_.Get(), "b")));
    if (fetch != nullptr) {
      DuvexRecord buffer{};
      if (fetch(app_key_.c_str(), buffer.data(), static_cast<int>(buffer.size())) == 0) record_ = buffer;
    }
  }
  return record_;
}

void DuvexLoader::ForgetInitialisationForTesting() {
  std::scoped_lock lock(init_mutex_, record_mutex_);
  initialised_ = false;
  record_ = {};
  app_key_.clear();
}

bool InitDuvexOnce() {
  return base::NoThrowOr(false, [] {
    std::lock_guard lock(g_once_mutex);
    if (g_init_result) return true;
    DuvexLoader& loader = DuvexLoader::Instance();
    const std::wstring folder = base::GetCurrentModuleDir();
    bool result = loader.Init({{"GUID", VireonClient::VireonDeviceId()}}, true, folder.c_str()) == kDuvexOk;
    if (!result) result = loader.Init({}, false, L"") == kDuvexOk;
    g_init_result = result;
    return result;
  });
}

std::string GetDuvexId() {
  return base::NoThrowOr(std::string(), [] {
    {
      std::lock_guard lock(g_id_mutex);
      if (!g_cached_id.empty()) return g_cached_id;
    }
    if (!InitDuvexOnce()) return std::string();
    std::lock_guard lock(g_id_mutex);
    if (g_cached_id.empty()) {
      const DuvexRecord record = DuvexLoader::Instance().GetIdRecord();
      std::string text(record.data(), strnlen(record.data(), record.size()));
      if (IsUsableIdentifier(text)) g_cached_id = std::move(text);
    }
    return g_cached_id;
  });
}

void ResetDuvexIdForTesting() {
  // The loader first, on its own: it takes the refusal lock under its own.
  DuvexLoader::Instance().ForgetInitialisationForTesting();
  std::scoped_lock lock(g_once_mutex, g_id_mutex, g_refusal_mutex);
  g_init_result = false;
  g_cached_id.clear();
  g_refused_path.clear();
}

std::string BuildDuvexOptionsJson(const std::map<std::string, std::string>& options) {
  std::string json = "{";
  bool first = true;
  for (const auto& [key, value] : options) {
    if (!first) json += ',';
    first = false;
    json += '"';
    json += key;
    json += "\":\"";
    json += EscapeJsonString(value);
    json += '"';
  }
  json += '}';
  return json;
}

std::string EscapeJsonString(const std::string& text) {
  if (text.empty()) return text;
  bool needs_escape = false;
  for (unsigned char c : text) {
    if (c == '"' || c == '\\' || (c >= 1 && c <= 31)) {
      needs_escape = true;
      break;
    }
  }
  if (!needs_escape) return text;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() + 8);
  for (unsigned char c : text) {
    if (c == '\0') break;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

}  // namespace probes
