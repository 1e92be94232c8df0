#include "vireon_sdk/src/utils/ini_cache.h"

#include <windows.h>

#include "base/held_file.h"

namespace vireon {
namespace {

// The files lie in the user's application data, and the elevated installer
// reports too: every folder below that root (UserFileRoot) is held and the
// file checked to be plain and of one name while it is read or written by
// name, and a link anywhere there is neither read nor written through.
base::HeldUserFile HoldIniFile(const std::wstring& file, bool create) {
  const std::wstring root = base::UserFileRoot(file);
  if (root.empty()) return {};
  // The profile functions write sharing no reading: the file is checked
  // right before each read and write, its folders stay held.
  return base::HoldUserFile(root, file, create, base::FileHold::kCheckOnly);
}

}  // namespace

IniCache& IniCache::Instance() {
  // Never destroyed: reporting threads may still use it while the process exits.
  static IniCache* const instance = new IniCache();
  return *instance;
}

std::wstring IniCache::Read(const std::wstring& file, const std::wstring& section, const std::wstring& key,
                            const std::wstring& default_value) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Keys& keys = files_[file][section];
  if (const auto it = keys.find(key); it != keys.end()) return it->second.value;
  wchar_t buffer[260] = {};
  if (const base::HeldUserFile held = HoldIniFile(file, false)) {
    ::GetPrivateProfileStringW(section.c_str(), key.c_str(), default_value.c_str(), buffer, 259, file.c_str());
  } else {
    default_value.copy(buffer, 259);
  }
  Entry& entry = keys[key];
  entry.value = buffer;
  return entry.value;
}

void IniCache::Write(const std::wstring& file, const std::wstring& section, const std::wstring& key,
                     const std::wstring& value) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Entry& entry = files_[file][section][key];
  entry.value = value;
  entry.changed = true;
}

void IniCache::Flush() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (auto& [file, sections] : files_) {
    base::HeldUserFile held;
    for (auto& [section, keys] : sections) {
      for (auto& [key, entry] : keys) {
        if (!entry.changed) continue;
        entry.changed = false;
        if (!held) held = HoldIniFile(file, true);
        if (held) ::WritePrivateProfileStringW(section.c_str(), key.c_str(), entry.value.c_str(), file.c_str());
      }
    }
  }
}

}  // namespace vireon
