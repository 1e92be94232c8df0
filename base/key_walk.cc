#include "base/key_walk.h"

#include <cstdint>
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

// The key a step starts from. A predefined root (HKEY_CURRENT_USER and the
// like) is no handle the native calls take; it is named outright instead,
// where it stands for one key whose name can be told.
struct Parent {
  HKEY key = nullptr;
  std::wstring name;        // the native name; empty when it cannot be told
  bool predefined = false;
};

bool IsPredefinedRoot(HKEY key) {
  const auto value = reinterpret_cast<std::uintptr_t>(key);
  return (value & ~std::uintptr_t{0xFFF}) == reinterpret_cast<std::uintptr_t>(HKEY_CLASSES_ROOT);
}

// The merged classes view and the other predefined roots stand for no one
// key: they keep no name, and nothing is made below them.
Parent RootOf(HKEY root) {
  if (root == HKEY_LOCAL_MACHINE) return Parent{root, L"\\REGISTRY\\MACHINE", true};
  if (root == HKEY_USERS) return Parent{root, L"\\REGISTRY\\USER", true};
  if (root == HKEY_CURRENT_USER) {
    const std::wstring sid = TokenUserSid();
    return Parent{root, sid.empty() ? std::wstring() : L"\\REGISTRY\\USER\\" + sid, true};
  }
  if (IsPredefinedRoot(root)) return Parent{root, std::wstring(), true};
  return Parent{root, nt::KeyName(root).value_or(std::wstring()), false};
}

// One element below `parent`, taken as itself: opened, or with `create`
// made when missing. The make opens what stands there in the same step and
// takes a link as itself, naming the key relative to the parent's handle or
// outright below a predefined root. The Win32 call would follow a link at
// the element, and one planted between a look and the make would send the
// make on to the link's target, there to make a key. A parent whose name
// cannot be told gets nothing made below it.
struct Step {
  ScopedRegKey key;
  std::wstring name;
  KeyWalkEnd end = KeyWalkEnd::kFailed;
};

LONG TakeElement(const Parent& parent, const std::wstring& element, REGSAM access, bool create, ScopedRegKey* key) {
  if (!create) return ::RegOpenKeyExW(parent.key, element.c_str(), REG_OPTION_OPEN_LINK, access, key->Receive());
  if (parent.name.empty()) return ERROR_ACCESS_DENIED;
  HKEY made = nullptr;
  const NTSTATUS created =
      parent.predefined
          ? nt::CreateKeyNoFollow(&made, access, nullptr, parent.name + L"\\" + element, REG_OPTION_NON_VOLATILE,
                                  nullptr)
          : nt::CreateKeyNoFollow(&made, access, parent.key, element, REG_OPTION_NON_VOLATILE, nullptr);
  if (!NT_SUCCESS(created)) return static_cast<LONG>(nt::ToWin32Error(created));
  key->Reset(made);
  return ERROR_SUCCESS;
}

Step OpenElement(const Parent& parent, const std::wstring& element, REGSAM access, bool create) {
  Step step;
  const LONG status = TakeElement(parent, element, access, create, &step.key);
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
  if (!parent.name.empty() && !SameKeyName(*name, parent.name + L"\\" + element)) {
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

  Parent parent = RootOf(root);
  ScopedRegKey current;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const bool last = i + 1 == elements.size();
    const REGSAM want =
        (last ? access : (create ? KEY_CREATE_SUB_KEY : 0)) | KEY_QUERY_VALUE | KEY_WOW64_64KEY;
    Step step = OpenElement(parent, elements[i], want, create);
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
    parent = Parent{current.Get(), std::move(step.name), false};
  }
  return WalkedKey{std::move(current), KeyWalkEnd::kKey};
}

WalkedKey WalkChildKey(HKEY parent, std::wstring_view name, REGSAM access) {
  const std::optional<std::wstring> parent_name = nt::KeyName(parent);
  const std::wstring element(name.substr(0, name.find(L'\0')));
  if (!parent_name || parent_name->empty() || element.empty() || element.find(L'\\') != std::wstring::npos) {
    return WalkedKey();
  }
  Step step = OpenElement(Parent{parent, *parent_name, false}, element,
                          access | KEY_QUERY_VALUE | KEY_WOW64_64KEY, false);
  return WalkedKey{std::move(step.key), step.end};
}

WalkedKey MakeChildKey(HKEY parent, std::wstring_view name, REGSAM access) {
  const std::wstring element(name.substr(0, name.find(L'\0')));
  if (element.empty() || element.find(L'\\') != std::wstring::npos) return WalkedKey();
  Step step = OpenElement(RootOf(parent), element, access | KEY_QUERY_VALUE | KEY_WOW64_64KEY, true);
  return WalkedKey{std::move(step.key), step.end};
}

}  // namespace base
