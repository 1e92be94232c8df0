#include "base/user_profile_root.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>

#include "base/product_log.h"
#include "base/registry.h"
#include "base/scoped_handle.h"
#include "base/text_conversion.h"
#include "base/token_user.h"

namespace base {
namespace {

constexpr wchar_t kProfileList[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\";

struct CoTaskMemFreer {
  void operator()(wchar_t* memory) const { ::CoTaskMemFree(memory); }
};

std::wstring WithoutTrailingSeparator(std::wstring path) {
  while (path.size() > 3 && path.back() == L'\\') path.pop_back();
  return path;
}

// The value of a system variable the profile list may name, from the
// system's own answers: the user's environment could say anything.
std::optional<std::wstring> SystemVariable(std::wstring_view name) {
  wchar_t windows[MAX_PATH + 1] = {};
  const UINT length = ::GetSystemWindowsDirectoryW(windows, MAX_PATH + 1);
  if (length < 3 || length > MAX_PATH || windows[1] != L':') return std::nullopt;
  const auto is = [&](const wchar_t* known) {
    return ::CompareStringOrdinal(name.data(), static_cast<int>(name.size()), known, -1, TRUE) == CSTR_EQUAL;
  };
  if (is(L"SystemDrive")) return std::wstring(windows, 2);
  if (is(L"SystemRoot") || is(L"windir")) return WithoutTrailingSeparator(std::wstring(windows, length));
  return std::nullopt;
}

// `text` with each %NAME% of a system variable replaced; nothing when it
// names any other.
std::optional<std::wstring> ExpandSystemVariables(const std::wstring& text) {
  std::wstring out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t open = text.find(L'%', at);
    if (open == std::wstring::npos) {
      out.append(text, at);
      break;
    }
    const size_t close = text.find(L'%', open + 1);
    if (close == std::wstring::npos) return std::nullopt;
    out.append(text, at, open - at);
    const std::optional<std::wstring> value =
        SystemVariable(std::wstring_view(text).substr(open + 1, close - open - 1));
    if (!value) return std::nullopt;
    out += *value;
    at = close + 1;
  }
  return out;
}

// Why `path` is no plain drive path the installer may take as a user's
// root; null when it is one.
const char* PlainPathFault(const std::wstring& path) {
  if (path.empty()) return "no path";
  if (path.find(L'/') != std::wstring::npos) return "a forward slash";
  if (path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\') return "a UNC or device path";
  const wchar_t letter = path[0];
  if (path.size() < 3 || !((letter >= L'A' && letter <= L'Z') || (letter >= L'a' && letter <= L'z')) ||
      path[1] != L':' || path[2] != L'\\') {
    return "no drive path";
  }
  if (path.find(L':', 2) != std::wstring::npos) return "a stream name";
  size_t at = 3;
  while (at < path.size()) {
    const size_t end = std::min(path.find(L'\\', at), path.size());
    const std::wstring_view name = std::wstring_view(path).substr(at, end - at);
    // Windows trims trailing dots and blanks from a name: ".. " is "..".
    if (name.empty() && end < path.size()) return "an empty name";
    if (!name.empty() && (name.back() == L'.' || name.back() == L' ')) return "a name Windows trims";
    at = end + 1;
  }
  return nullptr;
}

// The long form of the folders of `path` that exist, with the rest as
// written. GetLongPathNameW only reads the names in each folder: it follows
// no link.
std::wstring LongForm(const std::wstring& path) {
  std::wstring head = path;
  std::wstring tail;
  while (head.size() > 3) {
    const DWORD needed = ::GetLongPathNameW(head.c_str(), nullptr, 0);
    if (needed != 0) {
      std::wstring long_head(needed, L'\0');
      const DWORD length = ::GetLongPathNameW(head.c_str(), long_head.data(), needed);
      if (length != 0 && length < needed) {
        long_head.resize(length);
        return WithoutTrailingSeparator(long_head) + tail;
      }
    }
    const size_t cut = head.find_last_of(L'\\');
    tail = head.substr(cut) + tail;
    head.resize(cut < 3 ? 3 : cut);
  }
  return head + (tail.empty() || head.back() != L'\\' ? tail : tail.substr(1));
}

std::wstring RefusedRoot(const std::wstring& path, const char* what, DWORD error) {
  PRODUCT_LOG("folder refused, {}: {} (error {})", what, WideToUtf8(path), error);
  ::SetLastError(error);
  return {};
}

}  // namespace

std::wstring TokenProfileFolder() {
  const std::wstring sid = TokenUserSid();
  if (sid.empty()) return {};
  const std::wstring stored = ReadRegString(HKEY_LOCAL_MACHINE, kProfileList + sid, L"ProfileImagePath", L"");
  const std::optional<std::wstring> expanded = ExpandSystemVariables(stored);
  if (!expanded || PlainPathFault(*expanded) != nullptr) return {};
  return LongForm(WithoutTrailingSeparator(*expanded));
}

std::wstring UserRootAnchor(const std::wstring& path) {
  if (const char* fault = PlainPathFault(path)) return RefusedRoot(path, fault, ERROR_BAD_PATHNAME);
  const std::wstring profile = TokenProfileFolder();
  if (profile.empty()) return RefusedRoot(path, "no profile folder", ERROR_BAD_PATHNAME);
  const std::wstring anchored = LongForm(WithoutTrailingSeparator(path));
  if (!IsAtOrBelow(profile, anchored)) return RefusedRoot(path, "outside the profile folder", ERROR_BAD_PATHNAME);
  return anchored;
}

std::wstring TokenKnownFolder(REFKNOWNFOLDERID id) {
  ScopedKernelHandle token;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY | TOKEN_IMPERSONATE | TOKEN_DUPLICATE,
                          token.Receive())) {
    return {};
  }
  wchar_t* raw = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, token.Get(), &raw);
  const std::unique_ptr<wchar_t, CoTaskMemFreer> folder(raw);
  if (FAILED(hr) || !folder) return {};
  return UserRootAnchor(folder.get());
}

HeldFolder HoldUserFolder(const std::wstring& path, const FolderCreation& how) {
  const std::wstring anchored = UserRootAnchor(path);
  if (anchored.empty()) {
    ::SetLastError(ERROR_BAD_PATHNAME);
    return HeldFolder::Refused(FolderRefusal::kFailed);
  }
  return HoldFolder(TokenProfileFolder(), anchored, how);
}

}  // namespace base
