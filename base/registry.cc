#include "base/registry.h"

#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "base/failure_boundary.h"
#include "base/key_walk.h"
#include "base/nt_key.h"
#include "base/product_log.h"
#include "base/scoped_handle.h"
#include "base/text_conversion.h"

namespace base {
namespace {

// Callers hand in views; the registry wants NUL-terminated texts, and a view
// need not be one. The copy also cuts the text at an embedded NUL, as the
// registry would.
std::wstring Terminated(std::wstring_view text) { return std::wstring(text.substr(0, text.find(L'\0'))); }

ScopedRegKey OpenForRead(HKEY root, std::wstring_view key_path) {
  return OpenRegKey(root, key_path, KEY_READ | KEY_WOW64_64KEY);
}

// Writes reach only real keys: a link key on the path (one a user made in
// their own hive, say) is neither entered nor written.
ScopedRegKey OpenOrCreateForWrite(HKEY root, std::wstring_view key_path) {
  WalkedKey walked = WalkKeyPath(root, key_path, KEY_READ | KEY_WRITE, KeyWalkMode::kCreate);
  if (walked.end == KeyWalkEnd::kKey) return std::move(walked.key);
  if (walked.end == KeyWalkEnd::kLink || walked.end == KeyWalkEnd::kThroughLink) {
    PRODUCT_LOG("registry key {} not written: a link key stands on its path", WideToUtf8(key_path));
  }
  return ScopedRegKey();
}

// The link key itself goes, so that the path is free again; its target is
// no business of this side.
bool RemoveLinkKey(HKEY link) {
  const std::optional<std::wstring> name = nt::KeyName(link);
  const NTSTATUS removed = nt::DeleteKey(link);
  PRODUCT_LOG("link key {} found where a key was to be removed: {} the link alone",
              WideToUtf8(name.value_or(L"?")), NT_SUCCESS(removed) ? "removed" : "could not remove");
  return NT_SUCCESS(removed);
}

// The subkeys a key holds at the moment of asking; nothing when it cannot
// be asked.
std::optional<DWORD> SubkeyCount(HKEY key) {
  DWORD count = 0;
  if (::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return count;
}

// Up to `count` names of subkeys, listed before any of them is removed.
std::optional<std::vector<std::wstring>> SubkeyNames(HKEY key, DWORD count) {
  std::vector<std::wstring> names;
  wchar_t name[256];  // a key name holds at most 255 characters
  for (DWORD index = 0; index < count; ++index) {
    DWORD length = static_cast<DWORD>(std::size(name));
    const LONG listed = ::RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (listed == ERROR_NO_MORE_ITEMS) break;
    if (listed != ERROR_SUCCESS) return std::nullopt;
    names.emplace_back(name, length);
  }
  return names;
}

// A user process can add subkeys under a key of its own hive as fast as
// they are removed, for as long as it likes. Each pass removes the subkeys
// the key held when it began; a pass that begins with no fewer of them than
// the one before has gained nothing, and the removal gives up.
constexpr int kTreeRemovalPasses = 8;

// That bound is each key's, and every subkey a user adds back brings passes
// of its own: one who adds back all but one subkey per pass at every level
// of a tree keeps the removal going for as long as they like. So the whole
// removal opens at most this many keys, links included, and gives up after
// them. The product's trees hold some dozens.
constexpr int kTreeRemovalKeys = 4096;

// The product's trees are a few levels deep; the registry itself stops at
// 512 (not every registry does). A tree deeper than this below the removed
// key is a user's making, and each level is one more frame of the walk.
constexpr int kTreeRemovalDepth = 256;

// What one removal has left to spend, shared by every level of its walk.
class TreeRemoval {
 public:
  explicit TreeRemoval(HKEY top) : top_(top) {}

  // One more key met; false once the removal has met as many as it takes.
  bool TakeKey() {
    if (keys_left_ > 0) {
      --keys_left_;
      return true;
    }
    GiveUp("keys met", kTreeRemovalKeys);
    return false;
  }

  // Whether keys `depth` levels below the removed key may be entered.
  bool Deeper(int depth) {
    if (depth <= kTreeRemovalDepth) return true;
    GiveUp("levels below it", kTreeRemovalDepth);
    return false;
  }

 private:
  // Called once at most: every level of the walk returns at once after it.
  void GiveUp(const char* what, int bound) {
    const std::optional<std::wstring> name = nt::KeyName(top_);
    PRODUCT_LOG("registry key {} not removed: more than {} {}", WideToUtf8(name.value_or(L"?")), bound, what);
  }

  HKEY top_;
  int keys_left_ = kTreeRemovalKeys;
};

// Removes a real key that a walk reached, with everything below it, each
// subkey opened as itself: a link below is removed as a key, never entered.
// `depth` counts the levels below the removed key.
bool RemoveReachedTree(HKEY key, TreeRemoval& removal, int depth) {
  std::optional<DWORD> before;
  for (int pass = 0; pass < kTreeRemovalPasses; ++pass) {
    const std::optional<DWORD> count = SubkeyCount(key);
    if (!count) return false;
    if (*count == 0) {
      if (NT_SUCCESS(nt::DeleteKey(key))) return true;
      // A subkey that came between the count and the removal is one more
      // pass's; anything else is a failure of its own.
      const std::optional<DWORD> now = SubkeyCount(key);
      if (!now || *now == 0) return false;
      continue;
    }
    if (before && *count >= *before) break;
    before = count;
    if (!removal.Deeper(depth + 1)) return false;
    const std::optional<std::vector<std::wstring>> names = SubkeyNames(key, *count);
    if (!names) return false;
    for (const std::wstring& name : *names) {
      if (!removal.TakeKey()) return false;
      WalkedKey child = WalkChildKey(key, name, DELETE | KEY_ENUMERATE_SUB_KEYS);
      switch (child.end) {
        case KeyWalkEnd::kKey:
          if (!RemoveReachedTree(child.key.Get(), removal, depth + 1)) return false;
          break;
        case KeyWalkEnd::kLink:
          if (!RemoveLinkKey(child.key.Get())) return false;
          break;
        case KeyWalkEnd::kMissing:
          break;  // another remover was quicker
        default:
          return false;
      }
    }
  }
  const std::optional<std::wstring> name = nt::KeyName(key);
  PRODUCT_LOG("registry key {} not removed: its subkeys kept coming back", WideToUtf8(name.value_or(L"?")));
  return false;
}

// Reads a value that must be a REG_QWORD; anything longer than 8 bytes fails
// the query itself.
bool QueryQword(HKEY key, std::wstring_view value_name, uint64_t* out) {
  const std::wstring name = Terminated(value_name);
  uint64_t buffer = 0;
  DWORD type = REG_NONE;
  DWORD size = sizeof(buffer);
  if (::RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&buffer), &size) !=
      ERROR_SUCCESS) {
    return false;
  }
  if (type != REG_QWORD || size != sizeof(buffer)) return false;
  *out = buffer;
  return true;
}

}  // namespace

ScopedRegKey OpenRegKey(HKEY root, std::wstring_view key_path, REGSAM access) {
  HKEY opened = nullptr;
  if (::RegOpenKeyExW(root, Terminated(key_path).c_str(), 0, access, &opened) != ERROR_SUCCESS) {
    return ScopedRegKey();
  }
  return ScopedRegKey(opened);
}

RegText ReadRegText(HKEY root, std::wstring_view key_path, std::wstring_view value_name, std::size_t max_chars) {
  const auto ended = [](RegTextEnd end) { return RegText{end, std::wstring()}; };
  return NoThrowOr(ended(RegTextEnd::kFailed), [&] {
    HKEY opened = nullptr;
    const LONG open =
        ::RegOpenKeyExW(root, Terminated(key_path).c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &opened);
    if (open == ERROR_FILE_NOT_FOUND) return ended(RegTextEnd::kNoText);
    if (open != ERROR_SUCCESS) return ended(RegTextEnd::kFailed);
    const ScopedRegKey key(opened);

    const std::wstring name = Terminated(value_name);
    DWORD type = REG_NONE;
    DWORD size = 0;
    const LONG query = ::RegQueryValueExW(key.Get(), name.c_str(), nullptr, &type, nullptr, &size);
    if (query == ERROR_FILE_NOT_FOUND) return ended(RegTextEnd::kNoText);
    if (query != ERROR_SUCCESS) return ended(RegTextEnd::kFailed);
    if ((type != REG_SZ && type != REG_EXPAND_SZ) || size == 0 || size % sizeof(wchar_t) != 0) {
      return ended(RegTextEnd::kNoText);
    }
    // The terminator aside; a text that grows between the two queries fails
    // the second one.
    if (size / sizeof(wchar_t) - 1 > max_chars) return ended(RegTextEnd::kTooLong);

    std::vector<wchar_t> buffer(size / sizeof(wchar_t), L'\0');
    DWORD read_size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    DWORD read_type = REG_NONE;
    if (::RegQueryValueExW(key.Get(), name.c_str(), nullptr, &read_type, reinterpret_cast<BYTE*>(buffer.data()),
                           &read_size) != ERROR_SUCCESS) {
      return ended(RegTextEnd::kFailed);
    }
    if ((read_type != REG_SZ && read_type != REG_EXPAND_SZ) || read_size % sizeof(wchar_t) != 0) {
      return ended(RegTextEnd::kFailed);  // changed between the two queries
    }
    // A text stored without its terminator cannot be trusted to end where the
    // writer meant it to.
    if (read_size == 0 || buffer[read_size / sizeof(wchar_t) - 1] != L'\0') return ended(RegTextEnd::kFailed);
    return RegText{RegTextEnd::kText, std::wstring(buffer.data())};
  });
}

std::wstring ReadRegString(HKEY root, std::wstring_view key_path, std::wstring_view value_name,
                           std::wstring_view default_value, std::size_t max_chars) {
  const std::wstring fallback = Terminated(default_value);
  return NoThrowOr(fallback, [&] {
    RegText read = ReadRegText(root, key_path, value_name, max_chars);
    return read.end == RegTextEnd::kText ? std::move(read.text) : fallback;
  });
}

uint64_t ReadRegQword(HKEY root, std::wstring_view key_path, std::wstring_view value_name, uint64_t default_value) {
  ScopedRegKey key = OpenForRead(root, key_path);
  if (!key) return default_value;
  uint64_t value = 0;
  return QueryQword(key.Get(), value_name, &value) ? value : default_value;
}

bool HasHklmQword(std::wstring_view key_path, std::wstring_view value_name) {
  ScopedRegKey key = OpenForRead(HKEY_LOCAL_MACHINE, key_path);
  uint64_t value = 0;
  return key && QueryQword(key.Get(), value_name, &value);
}

bool WriteRegString(HKEY root, std::wstring_view key_path, std::wstring_view value_name, std::wstring_view value) {
  ScopedRegKey key = OpenOrCreateForWrite(root, key_path);
  if (!key) return false;
  const std::wstring name = Terminated(value_name);
  const std::wstring text = Terminated(value);
  if (name.empty() && text.empty()) return true;
  const DWORD bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
  return ::RegSetValueExW(key.Get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), bytes) ==
         ERROR_SUCCESS;
}

bool WriteRegQword(HKEY root, std::wstring_view key_path, std::wstring_view value_name, uint64_t value) {
  ScopedRegKey key = OpenOrCreateForWrite(root, key_path);
  if (!key) return false;
  const std::wstring name = Terminated(value_name);
  return ::RegSetValueExW(key.Get(), name.c_str(), 0, REG_QWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof(value)) == ERROR_SUCCESS;
}

bool DeleteRegValue(HKEY root, std::wstring_view key_path, std::wstring_view value_name) {
  WalkedKey walked = WalkKeyPath(root, key_path, KEY_SET_VALUE, KeyWalkMode::kOpen);
  switch (walked.end) {
    case KeyWalkEnd::kMissing:
      return true;
    case KeyWalkEnd::kKey: {
      const LONG removed = ::RegDeleteValueW(walked.key.Get(), Terminated(value_name).c_str());
      return removed == ERROR_SUCCESS || removed == ERROR_FILE_NOT_FOUND;
    }
    case KeyWalkEnd::kLink:
    case KeyWalkEnd::kThroughLink:
      PRODUCT_LOG("value in registry key {} not removed: a link key stands on its path", WideToUtf8(key_path));
      return false;
    default:
      return false;
  }
}

bool DeleteRegTree(HKEY root, std::wstring_view key_path) {
  WalkedKey walked = WalkKeyPath(root, key_path, DELETE | KEY_ENUMERATE_SUB_KEYS, KeyWalkMode::kOpen);
  switch (walked.end) {
    case KeyWalkEnd::kMissing:
      return true;
    case KeyWalkEnd::kKey: {
      TreeRemoval removal(walked.key.Get());
      return removal.TakeKey() && RemoveReachedTree(walked.key.Get(), removal, 0);
    }
    case KeyWalkEnd::kLink:
      return RemoveLinkKey(walked.key.Get());
    case KeyWalkEnd::kThroughLink:
      PRODUCT_LOG("registry key {} not removed: a link key stands on its path", WideToUtf8(key_path));
      return false;
    default:
      return false;
  }
}

}  // namespace base
