#include "base/user_profile_root.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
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

// The length of the root of `path` (its drive's "X:\" or its share's
// "\\server\share"); 0 for a path on neither.
size_t RootLength(const std::wstring& path) {
  if (const std::wstring share = ShareRootOf(path); !share.empty()) return share.size();
  return VolumeRootOf(path).size();
}

// Why `path` is no plain path on a drive or a share the installer may take
// as a user's root; null when it is one.
const char* PlainPathFault(const std::wstring& path) {
  if (path.empty()) return "no path";
  if (path.find(L'/') != std::wstring::npos) return "a forward slash";
  const size_t root = RootLength(path);
  if (root == 0) {
    return path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\' ? "a UNC or device path" : "no drive path";
  }
  if (path.find(L':', 2) != std::wstring::npos) return "a stream name";
  size_t at = root;
  if (at < path.size() && path[at] == L'\\' && path[at - 1] != L'\\') ++at;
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
// written; its root as written. GetLongPathNameW only reads the names in
// each folder: it follows no link.
std::wstring LongForm(const std::wstring& path) {
  const size_t root = std::max<size_t>(RootLength(path), 3);
  std::wstring head = path;
  std::wstring tail;
  while (head.size() > root) {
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
    head.resize(cut < root ? root : cut);
  }
  return head + (tail.empty() || head.back() != L'\\' ? tail : tail.substr(1));
}

// On the system's drive, outside the profile, lie the machine's own folders
// (its Start menu, its Desktop, its application data, its temporary folder)
// and the other users' profiles: none is a folder of this user's, and which
// account wrote what there an access list does not always tell.
bool OnTheSystemDrive(const std::wstring& path) {
  const std::wstring root = VolumeRootOf(path);
  if (root.empty()) return false;
  wchar_t windows[MAX_PATH + 1] = {};
  const UINT length = ::GetSystemWindowsDirectoryW(windows, MAX_PATH + 1);
  if (length < 3 || length > MAX_PATH) return true;
  return ::CompareStringOrdinal(root.c_str(), 2, windows, 2, TRUE) == CSTR_EQUAL;
}

// Whether a folder not taken is told of for the first time in this process:
// the same folder is asked for again and again (every telemetry event asks
// for the application data folder), and one line says it all.
bool FirstTimeNotTaken(const std::wstring& folder) {
  static std::mutex* const mutex = new std::mutex;
  static std::set<std::wstring>* const told = new std::set<std::wstring>;
  const std::lock_guard lock(*mutex);
  return told->insert(folder).second;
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

TakenUserFolder TakeUserFolder(const std::wstring& path) {
  const auto refused = [&](Refusal why) { return TakenUserFolder{{}, path, why}; };
  if (PlainPathFault(path) != nullptr) return refused(Refusal::kFailed);
  const std::wstring folder = LongForm(WithoutTrailingSeparator(path));
  const std::wstring profile = TokenProfileFolder();
  if (!profile.empty() && IsAtOrBelow(profile, folder)) return {folder, {}, Refusal::kNone};
  if (OnTheSystemDrive(folder)) return refused(Refusal::kFailed);
  FolderCreation look;
  look.create = false;
  look.quiet = true;
  const Folder held = HoldUserFolder(folder, look);
  // What is still missing is judged as it is made.
  if (held || held.refusal() == Refusal::kMissing) return {folder, {}, Refusal::kNone};
  return refused(held.refusal());
}

TakenUserFolder TakeUserTempFolder() {
  wchar_t buffer[MAX_PATH + 1] = {};
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
  // No folder named at all: none is taken in its place either.
  if (length == 0 || length > MAX_PATH) return {{}, {}, Refusal::kFailed};
  TakenUserFolder taken = TakeUserFolder(std::wstring(buffer, length));
  if (!taken.folder.empty()) return taken;
  const std::wstring profile = TokenProfileFolder();
  if (!profile.empty()) taken.folder = profile + L"\\AppData\\Local\\Temp";
  return taken;
}

const char* RefusalText(Refusal why) {
  switch (why) {
    case Refusal::kNone:
      return "taken";
    case Refusal::kMissing:
      return "missing";
    case Refusal::kLink:
      return "a link or no folder on the way";
    case Refusal::kUntrusted:
      return "others could move a folder on the way or change it";
    case Refusal::kNoAccessLists:
      return "its volume keeps no access lists";
    default:
      return "no plain path to a folder of the user's (outside the profile on the system's drive, say)";
  }
}

std::wstring UserTempRoot() {
  const TakenUserFolder taken = TakeUserTempFolder();
  if (!taken.refused.empty() && FirstTimeNotTaken(taken.refused)) {
    PRODUCT_LOG("temporary folder not taken, {}: {}; {} instead", RefusalText(taken.why), WideToUtf8(taken.refused),
                WideToUtf8(taken.folder));
  }
  return taken.folder;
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
  const TakenUserFolder taken = TakeUserFolder(folder.get());
  if (!taken.folder.empty()) return taken.folder;
  // Windows' own places for them in every profile.
  const wchar_t* in_profile = ::IsEqualGUID(id, FOLDERID_RoamingAppData) ? L"AppData\\Roaming"
                              : ::IsEqualGUID(id, FOLDERID_LocalAppData) ? L"AppData\\Local"
                                                                         : nullptr;
  const std::wstring profile = TokenProfileFolder();
  const bool tell = FirstTimeNotTaken(taken.refused);
  if (in_profile == nullptr || profile.empty()) {
    if (tell) PRODUCT_LOG("user folder not taken, {}: {}", RefusalText(taken.why), WideToUtf8(taken.refused));
    return {};
  }
  const std::wstring stand_in = profile + L'\\' + in_profile;
  if (tell) {
    PRODUCT_LOG("user folder not taken, {}: {}; {} instead", RefusalText(taken.why), WideToUtf8(taken.refused),
                WideToUtf8(stand_in));
  }
  return stand_in;
}

Folder HoldUserFolder(const std::wstring& path, const FolderCreation& how) {
  if (const char* fault = PlainPathFault(path)) {
    if (!how.quiet) RefusedRoot(path, fault, ERROR_BAD_PATHNAME);
    ::SetLastError(ERROR_BAD_PATHNAME);
    return Folder::Refused(Refusal::kFailed);
  }
  const std::wstring folder = LongForm(WithoutTrailingSeparator(path));
  const std::wstring profile = TokenProfileFolder();
  if (!profile.empty() && IsAtOrBelow(profile, folder)) return HoldFolder(profile, folder, how);
  if (OnTheSystemDrive(folder)) {
    if (!how.quiet) RefusedRoot(folder, "outside the profile folder on the system's drive", ERROR_BAD_PATHNAME);
    ::SetLastError(ERROR_BAD_PATHNAME);
    return Folder::Refused(Refusal::kFailed);
  }
  // Another drive or a share: from its root down, nobody else's.
  const std::wstring share = ShareRootOf(folder);
  FolderCreation judged = how;
  judged.judged = ChainTrust::kUser;
  return HoldFolder(share.empty() ? VolumeRootOf(folder) : share, folder, judged);
}

}  // namespace base
