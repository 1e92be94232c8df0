#include "base/folder.h"

#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "base/admin_only_folder.h"
#include "base/link_refusal.h"
#include "base/new_folder.h"
#include "base/product_log.h"
#include "base/reparse_tag.h"
#include "base/text_conversion.h"
#include "base/volume_access_lists.h"

namespace base {
namespace {

std::wstring WithoutTrailingSeparators(std::wstring path) {
  // "X:\" keeps its separator: "X:" alone names the drive's current folder.
  while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  return path;
}

bool IsPathSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// A handle that may only read a folder's attributes takes no share of it:
// its lack of delete sharing keeps nobody from renaming or deleting the
// folder. One that may traverse the folder does, for as long as it is open.
constexpr DWORD kHoldAccess = FILE_READ_ATTRIBUTES | FILE_TRAVERSE;

Folder Refuse(Refusal why, const std::wstring& path, const char* what, DWORD error, bool quiet) {
  if (!quiet) PRODUCT_LOG("folder refused, {}: {} (error {})", what, WideToUtf8(path), error);
  ::SetLastError(error);
  return Folder::Refused(why);
}

Folder RefuseUntrusted(const std::wstring& path, const std::string& why, bool quiet) {
  if (!quiet) PRODUCT_LOG("folder refused, others could move or change it: {}: {}", WideToUtf8(path), why);
  ::SetLastError(ERROR_ACCESS_DENIED);
  return Folder::Refused(Refusal::kUntrusted);
}

// Whether two handles hold the same file or folder.
bool SameObject(HANDLE left, HANDLE right) {
  BY_HANDLE_FILE_INFORMATION a;
  BY_HANDLE_FILE_INFORMATION b;
  return ::GetFileInformationByHandle(left, &a) && ::GetFileInformationByHandle(right, &b) &&
         a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// The folder `name` of the folder held by `parent`, which `held` holds
// without delete sharing (so that the name still leads to it), opened again
// to have its owner or list set: `held` may only read them.
ScopedKernelHandle OpenToSetList(HANDLE parent, const std::wstring& name, const std::wstring& path, HANDLE held,
                                 DWORD access) {
  ScopedKernelHandle writer = OpenFolderIn(parent, name, path, access | READ_CONTROL | FILE_READ_ATTRIBUTES);
  if (writer && SameObject(writer.Get(), held)) return writer;
  if (writer) ::SetLastError(kLinkRefusedError);
  return {};
}

// A folder on the way whose list only inherits what lets others move it (a
// second drive's "Program Files", see base/folder_chain_trust.h) gets that
// list as its own, without those rights, through its own handle alone: the
// change is not carried into the folders and files it already holds, which
// are other programs' and keep their lists. The maker's folder, the one that
// holds the product's (`makers`), gets Program Files' list instead: what a
// setup makes in it anew, the product's folder included, must not inherit
// what every user may change. Held by `held` all the while, it cannot be
// moved away in between. Whether it was.
bool TightenInPlace(ChainJudge& judge, HANDLE parent, const std::wstring& name, const std::wstring& path,
                    HANDLE held, const std::string& why, bool makers) {
  std::vector<BYTE> list = judge.TightenedList(held, false);
  if (list.empty()) return false;
  ScopedLocalMemory program_files;
  PACL dacl = reinterpret_cast<PACL>(list.data());
  if (makers) {
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kProgramFilesFolderSddl, SDDL_REVISION_1,
                                                                program_files.Receive(), nullptr) ||
        !::GetSecurityDescriptorDacl(program_files.Get(), &present, &dacl, &defaulted) || !present) {
      return false;
    }
  }
  const ScopedKernelHandle writer = OpenToSetList(parent, name, path, held, WRITE_DAC);
  SECURITY_DESCRIPTOR own{};
  if (!writer || !::InitializeSecurityDescriptor(&own, SECURITY_DESCRIPTOR_REVISION) ||
      !::SetSecurityDescriptorDacl(&own, TRUE, dacl, FALSE) ||
      !::SetSecurityDescriptorControl(&own, SE_DACL_PROTECTED, SE_DACL_PROTECTED) ||
      !::SetKernelObjectSecurity(writer.Get(), DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                 &own)) {
    PRODUCT_LOG("folder's inherited list not made its own: {}: {} (error {})", WideToUtf8(path), why,
                ::GetLastError());
    return false;
  }
  PRODUCT_LOG("folder's inherited list made its own{}, others no longer move it: {}: {}",
              makers ? ", as Program Files' is" : "", WideToUtf8(path), why);
  return true;
}

}  // namespace

extern const wchar_t kProgramFilesFolderSddl[] =
    L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)(A;OICIIO;GA;;;CO)";
extern const wchar_t kProgramFilesOwnedFolderSddl[] =
    L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)(A;OICIIO;GA;;;CO)";

ScopedKernelHandle HoldPlainFolder(const std::wstring& path, Refusal* why) {
  Refusal ignored;
  Refusal& refusal = why != nullptr ? *why : ignored;
  refusal = Refusal::kFailed;
  const std::optional<EntryKind> before = KindAt(path);
  if (!before) return {};
  if (!before->IsPlainFolder()) {
    refusal = Refusal::kLink;
    ::SetLastError(kLinkRefusedError);
    return {};
  }
  ScopedKernelHandle folder(::CreateFileW(path.c_str(), kHoldAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!folder) return {};
  const std::optional<EntryKind> held = KindOfHandle(folder.Get());
  if (!held) return {};
  // Asked by name once more now that the folder is held: what was swapped in
  // before the open shows here even where the handle reached a link's target.
  const std::optional<EntryKind> after = KindAt(path);
  if (!held->IsPlainFolder() || !after || !after->IsPlainFolder()) {
    refusal = Refusal::kLink;
    ::SetLastError(kLinkRefusedError);
    return {};
  }
  refusal = Refusal::kNone;
  return folder;
}

Folder HoldFolder(const std::wstring& root, const std::wstring& path, const FolderCreation& how) {
  return folder_internal::Hold(root, path, how, nullptr);
}

Folder HoldCodeFolder(const std::wstring& root, const std::wstring& path, std::string_view what) {
  if (const UntrustedParent unsafe = FirstUntrustedParent(path)) {
    PRODUCT_LOG("{} {} not used, {} would not keep it: {}", what, WideToUtf8(path), WideToUtf8(unsafe.folder),
                unsafe.why);
    return Folder::Refused(Refusal::kUntrusted);
  }
  FolderCreation work;
  work.leaf = FolderLeaf::kWork;
  return HoldFolder(root, path, work);
}

Folder HoldFolderHandingOver(const std::wstring& root, const std::wstring& path, const FilesToHandOver& hand_over,
                             FolderCreation how) {
  how.leaf = FolderLeaf::kAdminOnly;
  return folder_internal::Hold(root, path, how, &hand_over);
}

std::vector<std::wstring> CopyVerifiedFilesInto(const Folder& from, const Folder& into, const FilesToHandOver& files) {
  if (!from) return {};
  return CopyVerifiedFilesInto(from.Get(), from.path(), into, files);
}

Folder folder_internal::Hold(const std::wstring& root_path, const std::wstring& path, const FolderCreation& how,
                             const FilesToHandOver* hand_over) {
  const std::wstring root = WithoutTrailingSeparators(root_path);
  const std::wstring target = WithoutTrailingSeparators(path);
  if (root.empty() || !IsAtOrBelow(root, target)) {
    return Refuse(Refusal::kFailed, path, "not below its root", ERROR_BAD_PATHNAME, how.quiet);
  }

  Folder held;
  // A judged walk reads each element's owner and list through its hold.
  const DWORD hold_access = how.judged ? kHoldAccess | READ_CONTROL : kHoldAccess;
  // The root is the system's word and may be anything, a link included; it
  // is held all the same, so that it stays the folder the walk started in.
  // A share's root is opened as the folder it is, with its separator.
  const std::wstring root_opened = root == ShareRootOf(root) ? root + L'\\' : root;
  ScopedKernelHandle root_handle(::CreateFileW(root_opened.c_str(), hold_access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!root_handle) return Refuse(Refusal::kFailed, root, "root not opened", ::GetLastError(), how.quiet);
  std::optional<ChainJudge> judge;
  // Only a walk that makes the installer's own folders changes a list it
  // finds on the way: one that only looks leaves each as it stands.
  const bool take_over_inherited =
      how.leaf == FolderLeaf::kTakeOverInherited && how.create && how.judged == ChainTrust::kMachine;
  if (how.judged) {
    judge.emplace(*how.judged, root_handle.Get());
    const bool is_root = root == WithoutTrailingSeparators(VolumeRootOf(root)) || root == ShareRootOf(root);
    const std::string why = judge->WhyUntrusted(root_handle.Get(), is_root, root.size() == target.size());
    if (!why.empty()) return RefuseUntrusted(root, why, how.quiet);
  }
  held.chain_.push_back(std::move(root_handle));

  std::wstring current = root;
  size_t at = root.size();
  while (at < target.size()) {
    while (at < target.size() && IsPathSeparator(target[at])) ++at;
    size_t end = at;
    while (end < target.size() && !IsPathSeparator(target[end])) ++end;
    if (end == at) break;
    const std::wstring name(target.data() + at, end - at);
    at = end;
    if (!IsPlainName(name)) {
      return Refuse(Refusal::kFailed, path, "not a plain path", ERROR_BAD_PATHNAME, how.quiet);
    }
    if (current.back() != L'\\') current += L'\\';
    current += name;
    const bool last = at >= target.size() || target.find_first_not_of(L"\\/", at) == std::wstring::npos;
    // Every element is made, found or opened in the one held before it: no
    // element above is looked up by its path again.
    const HANDLE parent = held.chain_.back().Get();

    ScopedKernelHandle element;
    // Made or taken over with a list of its own, and judged so.
    bool own_rules = false;
    const bool missing_leaf = last && !how.create && how.leaf != FolderLeaf::kNewAdminOnly &&
                              ::GetFileAttributesW(current.c_str()) == INVALID_FILE_ATTRIBUTES;
    if (missing_leaf) {
      // Not to be made: judged below as any missing element is.
    } else if (last && how.leaf == FolderLeaf::kNewAdminOnly) {
      // A path given from outside: what becomes of it is the caller's to
      // say, as for a folder found there.
      if (!KeepsAccessLists(parent)) {
        return Refuse(Refusal::kNoAccessLists, current, "its volume keeps no access lists",
                      kNoAccessListsError, true);
      }
      own_rules = true;
      element = MakeNewAdminOnlyFolderIn(parent, current);
      if (!element && ::GetLastError() == ERROR_ALREADY_EXISTS) {
        return Refuse(Refusal::kFound, current, "found, not taken", ERROR_ALREADY_EXISTS, true);
      }
    } else if (last && hand_over != nullptr) {
      // Taken over with what it holds that verifies; refused where that was
      // logged.
      own_rules = true;
      element = TakeOverAdminOnlyFolderIn(parent, current, *hand_over);
      if (!element) return Folder::Refused(Refusal::kFailed);
    } else if (last && how.leaf != FolderLeaf::kPlain) {
      // Made with its list and held by the handle that made it, or found and
      // judged (base/admin_only_folder.h).
      own_rules = true;
      switch (how.leaf) {
        case FolderLeaf::kOwnList:
        case FolderLeaf::kTakeOverInherited:
          element = OwnFolderIn(parent, current, kProgramFilesOwnedFolderSddl,
                                take_over_inherited ? FoundFiles::kMadeAnewWhenOthersOnlyInherit
                                                    : FoundFiles::kKeptOnlyWhenNobodyElseCouldChangeThem);
          break;
        case FolderLeaf::kWork:
          element = OwnFolderIn(parent, current, kAdminOnlyFolderSddl, FoundFiles::kReplaced);
          break;
        default:
          element = OwnFolderIn(parent, current, kAdminOnlyFolderSddl,
                                FoundFiles::kKeptOnlyWhenNobodyElseCouldChangeThem);
          break;
      }
    } else {
      if (how.create) {
        element = CreateFolderHeld(parent, name, how.created_sddl);
        if (element && how.created_sddl != nullptr) {
          PRODUCT_LOG("folder made with its own access list: {}", WideToUtf8(current));
        }
        if (!element && ::GetLastError() == kNoAccessListsError) {
          return Refuse(Refusal::kNoAccessLists, current, "not created", kNoAccessListsError, true);
        }
        if (!element && ::GetLastError() != ERROR_ALREADY_EXISTS) {
          return Refuse(Refusal::kFailed, current, "not created", ::GetLastError(), how.quiet);
        }
      }
      if (!element) element = OpenFolderIn(parent, name, current, hold_access);
    }
    if (!element) {
      const DWORD error = ::GetLastError();
      // Logged where it was refused.
      if (error == kNoAccessListsError) {
        ::SetLastError(error);
        return Folder::Refused(Refusal::kNoAccessLists);
      }
      const std::optional<EntryKind> own = KindAt(current);
      if (!own) {
        ::SetLastError(ERROR_PATH_NOT_FOUND);
        return Folder::Refused(Refusal::kMissing);
      }
      if (error == kLinkRefusedError || !own->IsPlainFolder()) {
        return Refuse(Refusal::kLink, current, "a link or no folder", kLinkRefusedError, how.quiet);
      }
      return Refuse(Refusal::kFailed, current, "not held", error, how.quiet);
    }
    if (judge && !own_rules) {
      std::string why = judge->WhyUntrusted(element.Get(), false, last);
      // The folder that holds the last one: the maker's, on the installer's
      // own path.
      const size_t next = target.find_first_not_of(L"\\/", at);
      const bool holds_last = !last && target.find_first_of(L"\\/", next) == std::wstring::npos;
      if (!why.empty() && take_over_inherited &&
          TightenInPlace(*judge, parent, name, current, element.Get(), why, holds_last)) {
        why = judge->WhyUntrusted(element.Get(), false, last);
      }
      if (!why.empty()) return RefuseUntrusted(current, why, how.quiet);
    }
    held.chain_.push_back(std::move(element));
  }
  held.path_ = target;
  held.refusal_ = Refusal::kNone;
  return held;
}

ScopedKernelHandle MakeAdminOnlyFolderIn(const Folder& folder, const PlainName& name) {
  if (!folder) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return {};
  }
  return CreateFolderHeld(folder.Get(), name, kAdminOnlyFolderSddl);
}

HeldFileFolder HoldFolderOfFile(const Folder& root, std::wstring_view relative, std::string_view what) {
  if (!root) return {Folder::Refused(Refusal::kFailed), {}};
  const auto refused = [&](Refusal why, const char* reason) {
    PRODUCT_LOG("{} refused: {} below {}: {}", what, WideToUtf8(std::wstring(relative)), WideToUtf8(root.path()),
                reason);
    return HeldFileFolder{Folder::Refused(why), {}};
  };
  // Each name plain, so that the path can only go down from the root.
  std::wstring folder = root.path();
  std::wstring_view rest = relative;
  while (true) {
    const size_t end = std::min(rest.find_first_of(L"\\/"), rest.size());
    const std::wstring_view name = rest.substr(0, end);
    if (!IsPlainName(name)) return refused(Refusal::kFailed, "not a relative path of plain names");
    if (end == rest.size()) break;
    if (folder.back() != L'\\') folder += L'\\';
    folder.append(name);
    rest.remove_prefix(end + 1);
  }
  FolderCreation how;
  how.create = false;
  how.quiet = true;
  HeldFileFolder held{HoldFolder(root.path(), folder, how), {}};
  switch (held.folder.refusal()) {
    case Refusal::kNone:
      break;
    case Refusal::kMissing:
      return refused(Refusal::kMissing, "a folder on the way is missing");
    case Refusal::kLink:
      return refused(Refusal::kLink, "a folder on the way is a link or no folder");
    default:
      return refused(held.folder.refusal(), "a folder on the way not held");
  }
  held.file = folder;
  if (held.file.back() != L'\\') held.file += L'\\';
  held.file.append(rest);
  return held;
}

std::wstring VolumeRootOf(const std::wstring& path) {
  if (path.size() < 3 || path[1] != L':' || !IsPathSeparator(path[2])) return {};
  const wchar_t letter = path[0];
  if (!((letter >= L'A' && letter <= L'Z') || (letter >= L'a' && letter <= L'z'))) return {};
  return std::wstring{letter, L':', L'\\'};
}

std::wstring ShareRootOf(const std::wstring& path) {
  if (path.size() < 5 || path[0] != L'\\' || path[1] != L'\\') return {};
  const size_t server_end = path.find(L'\\', 2);
  if (server_end == std::wstring::npos) return {};
  const size_t share_end = std::min(path.find(L'\\', server_end + 1), path.size());
  const std::wstring_view server = std::wstring_view(path).substr(2, server_end - 2);
  const std::wstring_view share = std::wstring_view(path).substr(server_end + 1, share_end - server_end - 1);
  // "\\?\" and "\\.\" name devices and paths parsed no further; a name
  // Windows trims or a stream could name another share than it reads as.
  if (!IsPlainName(server) || !IsPlainName(share) || server.find(L'?') != std::wstring_view::npos) return {};
  return path.substr(0, share_end);
}

bool IsAtOrBelow(const std::wstring& root_path, const std::wstring& path) {
  const std::wstring root = WithoutTrailingSeparators(root_path);
  if (root.empty() || path.size() < root.size()) return false;
  if (::CompareStringOrdinal(root.c_str(), static_cast<int>(root.size()), path.c_str(), static_cast<int>(root.size()),
                             TRUE) != CSTR_EQUAL) {
    return false;
  }
  return path.size() == root.size() || IsPathSeparator(root.back()) || IsPathSeparator(path[root.size()]);
}

}  // namespace base
