#include "vireon_sdk/src/utils/ini_cache.h"

#include <windows.h>

#include <optional>

#include "base/held_file.h"
#include "base/path_text.h"
#include "base/product_log.h"
#include "base/text_conversion.h"
#include "vireon_sdk/src/utils/ini_text.h"

namespace vireon {
namespace {

// The files lie in the user's application data, and the elevated installer
// reports too. Every folder below its root (HoldUserFileFolder) is held, and the
// file is read only through a handle that holds it as a plain file of one
// name, and written only as a new file made in the held folder and renamed
// onto its name: nothing is ever opened by the file's path, so whatever the
// user puts at that name meanwhile (a second name of another file, a link)
// is replaced as itself, never written through.
base::Folder HoldIniFolder(const std::wstring& file, bool create) {
  const std::wstring folder = base::ParentPath(file);
  if (folder.empty()) return {};
  base::FolderCreation how;
  how.create = create;
  // A file never written yet is asked for on every event: not logged.
  how.quiet = !create;
  return base::HoldUserFileFolder(folder, how);
}

// What stands at the file's name, read through the handle that held it.
struct IniRead {
  bool usable = false;  // nothing there, or a plain file of one name within the cap
  IniText text;
};

IniRead ReadIni(const base::Folder& folder, const std::wstring& name) {
  IniRead read;
  if (!folder) return read;
  const std::optional<base::PlainName> plain = base::PlainNameIn(folder, name);
  const base::HeldFile held =
      plain ? base::HoldFileIn(folder, *plain, false, base::FileHold::kReadHold) : base::HeldFile();
  if (!held) {
    read.usable = held.refusal() == base::Refusal::kMissing;
    return read;
  }
  const std::optional<std::string> bytes = base::ReadHeldFile(held, IniCache::kMaxFileBytes);
  if (!bytes) {
    PRODUCT_LOG("ini file not read, over {} bytes or unreadable: {}", IniCache::kMaxFileBytes,
                base::WideToUtf8(folder.path() + L"\\" + name));
    return read;
  }
  read.usable = true;
  read.text = IniText::FromBytes(*bytes);
  return read;
}

// Replaces the file `name` of the held `folder` with `bytes` in one step: a
// reader sees the old file or the new one, never a part.
bool ReplaceIni(const base::Folder& folder, const std::wstring& name, const std::string& bytes) {
  // One name per process, freed first: a process that ended before its
  // rename leaves at most one such file, which the next with its id removes.
  const std::wstring staged = name + L"." + std::to_wstring(::GetCurrentProcessId()) + L".new";
  const std::optional<base::PlainName> target = base::PlainName::Of(name);
  const std::optional<base::PlainName> plain = base::PlainName::Of(staged);
  if (!target || !plain || !base::FreeNameIn(folder, *plain)) return false;
  base::ScopedKernelHandle file = base::CreateNewFileIn(folder, *plain, GENERIC_WRITE | DELETE);
  if (!file) return false;
  std::string_view rest = bytes;
  while (!rest.empty()) {
    DWORD written = 0;
    if (!::WriteFile(file.Get(), rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr) || written == 0) {
      (void)base::DeleteHeldFileOnClose(file.Get());
      return false;
    }
    rest.remove_prefix(written);
  }
  if (!base::RenameHeldFileIn(file.Get(), folder, *target, true)) {
    PRODUCT_LOG("ini file not replaced: {} (error {})", base::WideToUtf8(folder.path() + L"\\" + name),
                ::GetLastError());
    (void)base::DeleteHeldFileOnClose(file.Get());
    return false;
  }
  return true;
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
  const IniRead read = ReadIni(HoldIniFolder(file, false), base::FileNameOf(file));
  std::wstring value = read.text.Get(section, key).value_or(default_value);
  if (value.size() > kMaxValueLength) value.resize(kMaxValueLength);
  Entry& entry = keys[key];
  entry.value = std::move(value);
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
    bool changed = false;
    for (const auto& [section, keys] : sections) {
      for (const auto& [key, entry] : keys) changed = changed || entry.changed;
    }
    if (!changed) continue;
    // Read again right before the write: values other programs keep in the
    // same file stay as they are now.
    const base::Folder folder = HoldIniFolder(file, true);
    const std::wstring name = base::FileNameOf(file);
    IniRead read = ReadIni(folder, name);
    for (auto& [section, keys] : sections) {
      for (auto& [key, entry] : keys) {
        if (!entry.changed) continue;
        entry.changed = false;
        read.text.Set(section, key, entry.value);
      }
    }
    // A file that cannot be read as it is (a link, a second name, one over
    // the cap) stays as it is.
    if (read.usable) (void)ReplaceIni(folder, name, read.text.ToBytes());
  }
}

}  // namespace vireon
