#include "base/key_walk.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/nt_file.h"
#include "base/nt_key.h"
#include "base/token_user.h"

namespace base {
namespace {

// The value a link key holds: the native name of the key it stands for.
constexpr wchar_t kLinkValue[] = L"SymbolicLinkValue";

std::vector<std::wstring> Elements(std::wstring_view path) {
  path = path.substr(0, path.find(L'\0'));
  std::vector<std::wstring> elements;
  while (!path.empty()) {
    const std::size_t end = path.find(L'\\');
    const std::wstring_view element = path.substr(0, end);
    if (!element.empty()) elements.emplace_back(element);
    if (end == std::wstring_view::npos) break;
    path.remove_prefix(end + 1);
  }
  return elements;
}

// Key names compare as the registry compares them: without regard to case.
bool SameKeyName(std::wstring_view a, std::wstring_view b) {
  return a.size() == b.size() &&
         ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

// Whatever the value's type: a real key that merely carries such a value is
// its owner's to lose, and a value that cannot be looked at counts as there.
bool HoldsLinkValue(HKEY key) {
  DWORD size = 0;
  const LONG found = ::RegQueryValueExW(key, kLinkValue, nullptr, nullptr, nullptr, &size);
  return found != ERROR_FILE_NOT_FOUND;
}

std::optional<std::wstring> LinkTarget(HKEY link) {
  DWORD type = REG_NONE;
  DWORD size = 0;
  if (::RegQueryValueExW(link, kLinkValue, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
  if (type != REG_LINK || size % sizeof(wchar_t) != 0) return std::nullopt;
  std::wstring target(size / sizeof(wchar_t), L'\0');
  if (::RegQueryValueExW(link, kLinkValue, nullptr, &type, reinterpret_cast<BYTE*>(target.data()), &size) !=
          ERROR_SUCCESS ||
      type != REG_LINK || size != target.size() * sizeof(wchar_t)) {
    return std::nullopt;
  }
  return target;
}

// The classes hive of the user this process runs as, when `link` names it.
ScopedRegKey UserClassesHiveNamedBy(HKEY link, REGSAM access) {
  const std::optional<std::wstring> target = LinkTarget(link);
  if (!target) return ScopedRegKey();
  const std::wstring sid = TokenUserSid();
  if (sid.empty()) return ScopedRegKey();
  const std::wstring hive = sid + L"_Classes";
  if (!SameKeyName(*target, L"\\REGISTRY\\USER\\" + hive)) return ScopedRegKey();
  ScopedRegKey key;
  if (::RegOpenKeyExW(HKEY_USERS, hive.c_str(), REG_OPTION_OPEN_LINK, access, key.Receive()) != ERROR_SUCCESS ||
      HoldsLinkValue(key.Get())) {
    return ScopedRegKey();
  }
  return key;
}

// One element below `parent`, opened as itself. `parent_name` is the
// parent's native name, or empty when `parent` is the caller's root (which
// may be a predefined handle that has no name to ask for); one element below
// a root is looked up there alone, so nothing can send it elsewhere.
struct Step {
  ScopedRegKey key;
  std::wstring name;
  KeyWalkEnd end = KeyWalkEnd::kFailed;
};

Step OpenElement(HKEY parent, const std::wstring& parent_name, const std::wstring& element, REGSAM access,
                 bool create) {
  Step step;
  LONG status = ::RegOpenKeyExW(parent, element.c_str(), REG_OPTION_OPEN_LINK, access, step.key.Receive());
  if (status == ERROR_FILE_NOT_FOUND && create) {
    if (!parent_name.empty()) {
      HKEY made = nullptr;
      const NTSTATUS created = nt::CreateKeyNoFollow(&made, access, parent, element, REG_OPTION_NON_VOLATILE, nullptr);
      status = NT_SUCCESS(created) ? ERROR_SUCCESS : static_cast<LONG>(nt::ToWin32Error(created));
      if (NT_SUCCESS(created)) step.key.Reset(made);
    } else {
      // Below a predefined root only the Win32 call can make a key, and it
      // cannot take a link as itself: one that appeared since the open above
      // would be followed. So the key is only made here, then opened again as
      // itself like any other.
      ScopedRegKey made;
      status = ::RegCreateKeyExW(parent, element.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                                 made.Receive(), nullptr);
      made.Close();
      if (status == ERROR_SUCCESS) {
        status = ::RegOpenKeyExW(parent, element.c_str(), REG_OPTION_OPEN_LINK, access, step.key.Receive());
      }
    }
  }
  if (status == ERROR_FILE_NOT_FOUND) {
    step.end = KeyWalkEnd::kMissing;
    return step;
  }
  if (status != ERROR_SUCCESS) return Step();

  const std::optional<std::wstring> name = nt::KeyName(step.key.Get());
  if (!name) return Step();
  // Opened as itself, the element is its parent's child by name. Any other
  // name means the parent became a link after it was looked at, and the open
  // went on to the link's target.
  if (!parent_name.empty() && !SameKeyName(*name, parent_name + L"\\" + element)) {
    step.key.Close();
    step.end = KeyWalkEnd::kThroughLink;
    return step;
  }
  step.name = *name;
  step.end = HoldsLinkValue(step.key.Get()) ? KeyWalkEnd::kLink : KeyWalkEnd::kKey;
  return step;
}

}  // namespace

WalkedKey WalkKeyPath(HKEY root, std::wstring_view path, REGSAM access, KeyWalkMode mode) {
  const std::vector<std::wstring> elements = Elements(path);
  if (elements.empty()) return WalkedKey();
  const bool create = mode == KeyWalkMode::kCreate;

  ScopedRegKey current;
  std::wstring current_name;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const bool last = i + 1 == elements.size();
    const REGSAM want =
        (last ? access : (create ? KEY_CREATE_SUB_KEY : 0)) | KEY_QUERY_VALUE | KEY_WOW64_64KEY;
    Step step = OpenElement(i == 0 ? root : current.Get(), current_name, elements[i], want, create);
    switch (step.end) {
      case KeyWalkEnd::kKey:
        break;
      case KeyWalkEnd::kLink: {
        if (last) return WalkedKey{std::move(step.key), KeyWalkEnd::kLink};
        ScopedRegKey hive = UserClassesHiveNamedBy(step.key.Get(), want);
        if (!hive) return WalkedKey{ScopedRegKey(), KeyWalkEnd::kThroughLink};
        const std::optional<std::wstring> hive_name = nt::KeyName(hive.Get());
        if (!hive_name) return WalkedKey();
        step.key = std::move(hive);
        step.name = *hive_name;
        break;
      }
      default:
        return WalkedKey{ScopedRegKey(), step.end};
    }
    current = std::move(step.key);
    current_name = std::move(step.name);
  }
  return WalkedKey{std::move(current), KeyWalkEnd::kKey};
}

WalkedKey WalkChildKey(HKEY parent, std::wstring_view name, REGSAM access) {
  const std::optional<std::wstring> parent_name = nt::KeyName(parent);
  const std::wstring element(name.substr(0, name.find(L'\0')));
  if (!parent_name || parent_name->empty() || element.empty() || element.find(L'\\') != std::wstring::npos) {
    return WalkedKey();
  }
  Step step = OpenElement(parent, *parent_name, element, access | KEY_QUERY_VALUE | KEY_WOW64_64KEY, false);
  return WalkedKey{std::move(step.key), step.end};
}

}  // namespace base
