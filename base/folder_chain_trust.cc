#include "base/folder_chain_trust.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "base/access_grants.h"
#include "base/admin_only_folder.h"
#include "base/folder.h"
#include "base/new_folder.h"
#include "base/scoped_handle.h"
#include "base/text_conversion.h"
#include "base/token_user.h"

namespace base {
namespace {

// What takes a folder's content away, or gives the right to: delete and
// delete child move or remove what the folder holds, a new list or owner
// grants both. Generic rights are mapped as a file's are: generic write
// holds neither delete nor delete child, generic all holds all of them.
constexpr DWORD kMoveRights = DELETE | FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER;

std::string SidText(PSID sid) {
  LPWSTR text = nullptr;
  if (sid == nullptr || !::ConvertSidToStringSidW(sid, &text)) return "an unreadable account";
  const ScopedLocalMemory owned(text);
  return WideToUtf8(text);
}

}  // namespace

std::string WhyOthersCouldMoveContent(PSECURITY_DESCRIPTOR descriptor, PSID token_owner, PSID shown_owner,
                                      bool is_root) {
  const DWORD move_rights = is_root ? kMoveRights & ~DELETE : kMoveRights;
  const ObjectGrants access = ReadObjectGrants(descriptor, GrantsOn::kObject);
  if (!access.readable) return "its owner and access list could not be read";
  const auto trusted = [&](PSID sid) { return IsTrustedAccount(sid, token_owner, shown_owner); };
  if (access.owner == nullptr) return "it has no owner";
  if (!trusted(access.owner)) return "owned by " + SidText(access.owner);
  if (access.list == nullptr) return "it has no access list, which lets everybody do anything";
  for (const AccessGrant& grant : access.grants) {
    if (!grant.allows) continue;
    ACCESS_MASK rights = grant.rights;
    // MAXIMUM_ALLOWED in an entry is no right of its own, but no list the
    // system makes carries it: taken for everything.
    if ((grant.mask & MAXIMUM_ALLOWED) != 0) rights |= move_rights;
    if ((rights & move_rights) != 0 && !trusted(grant.sid)) {
      return fmt::format("its list grants {} rights {:#x}", SidText(grant.sid), grant.mask);
    }
  }
  if (!access.whole) return "its access list could not be read";
  return {};
}

bool OthersHoldRightsOnlyByInheritance(PSECURITY_DESCRIPTOR descriptor, PSID token_owner, PSID shown_owner,
                                       DWORD rights) {
  const ObjectGrants access = ReadObjectGrants(descriptor, GrantsOn::kObject);
  const auto trusted = [&](PSID sid) { return IsTrustedAccount(sid, token_owner, shown_owner); };
  if (!access.readable || access.owner == nullptr || !trusted(access.owner) || access.list == nullptr) return false;
  bool held = false;
  for (const AccessGrant& grant : access.grants) {
    if (!grant.allows || trusted(grant.sid)) continue;
    if ((grant.mask & MAXIMUM_ALLOWED) != 0) return false;
    if ((grant.rights & rights) == 0) continue;
    if (grant.type != ACCESS_ALLOWED_ACE_TYPE || !grant.inherited) return false;
    held = true;
  }
  return held && access.whole;
}

std::vector<BYTE> ListTightenedInPlace(PSECURITY_DESCRIPTOR descriptor, PSID token_owner, PSID shown_owner) {
  if (!OthersHoldRightsOnlyByInheritance(descriptor, token_owner, shown_owner, kMoveRights)) return {};
  // What is only handed down is copied as well: it stays as it was.
  const ObjectGrants access = ReadObjectGrants(descriptor, GrantsOn::kObjectAndBelow);
  if (!access.whole) return {};
  const PACL list = access.list;
  const auto trusted = [&](PSID sid) { return IsTrustedAccount(sid, token_owner, shown_owner); };
  // At most twice the list it comes from: an entry is copied, given fewer
  // rights, or split in two.
  std::vector<BYTE> tightened(
      std::clamp<size_t>(2 * static_cast<size_t>(list->AclSize), sizeof(ACL), MAXWORD & ~size_t{3}));
  auto* acl = reinterpret_cast<PACL>(tightened.data());
  if (!::InitializeAcl(acl, static_cast<DWORD>(tightened.size()), list->AclRevision)) return {};
  const auto add = [&](const std::vector<BYTE>& entry) {
    return ::AddAce(acl, list->AclRevision, MAXDWORD, const_cast<BYTE*>(entry.data()),
                    static_cast<DWORD>(entry.size())) != FALSE;
  };
  bool taken_away = false;
  for (const AccessGrant& grant : access.grants) {
    const auto* bytes = reinterpret_cast<const BYTE*>(grant.entry);
    std::vector<BYTE> copy(bytes, bytes + grant.entry->AceSize);
    auto* own = reinterpret_cast<ACE_HEADER*>(copy.data());
    own->AceFlags &= ~INHERITED_ACE;
    // Another's grant on the folder itself: the one kind of entry that
    // changes.
    if (grant.allows && grant.on_object && !trusted(grant.sid)) {
      // Of a kind the look weighs (OthersHoldRightsOnlyByInheritance left
      // no other one that applies here), and no change of the list or of
      // the owner: a handle opened with one before would keep it.
      if (grant.type != ACCESS_ALLOWED_ACE_TYPE || (grant.mask & MAXIMUM_ALLOWED) != 0 ||
          (grant.rights & (WRITE_DAC | WRITE_OWNER)) != 0) {
        return {};
      }
      if ((grant.rights & kMoveRights) != 0) {
        taken_away = true;
        if (grant.handed_down != 0) {
          // What is made below still gets all the entry gave.
          std::vector<BYTE> handed_down = copy;
          reinterpret_cast<ACE_HEADER*>(handed_down.data())->AceFlags |= INHERIT_ONLY_ACE;
          if (!add(handed_down)) return {};
          own->AceFlags &= ~(OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE | NO_PROPAGATE_INHERIT_ACE);
        }
        reinterpret_cast<ACCESS_ALLOWED_ACE*>(own)->Mask = grant.rights & ~kMoveRights;
      }
    }
    if (!add(copy)) return {};
  }
  if (!taken_away) return {};
  return tightened;
}

namespace {

// The token's user, read once and never freed: detached threads may judge
// folders while the process exits.
PSID TokenUser();

// Whether `sid` stands for every user of the machine, or for the account
// this process runs as, whose unelevated programs are that user's own.
bool IsEveryUsersOrTheTokensUser(PSID sid) {
  return ::IsWellKnownSid(sid, WinWorldSid) || ::IsWellKnownSid(sid, WinAuthenticatedUserSid) ||
         ::IsWellKnownSid(sid, WinBuiltinUsersSid) || ::IsWellKnownSid(sid, WinInteractiveSid) ||
         (TokenUser() != nullptr && ::EqualSid(sid, TokenUser()));
}

}  // namespace

bool UsersMayDelete(PSECURITY_DESCRIPTOR descriptor) {
  const ObjectGrants access = ReadObjectGrants(descriptor, GrantsOn::kObject);
  if (!access.readable || access.list == nullptr) return false;
  bool granted = false;
  for (const AccessGrant& grant : access.grants) {
    // Denied to somebody: who may still delete is not weighed here.
    if (grant.denies) return false;
    if (grant.allows && IsEveryUsersOrTheTokensUser(grant.sid) && (grant.rights & DELETE) != 0) granted = true;
  }
  return granted && access.whole;
}

namespace {

// The token's user, read once and never freed: detached threads may judge
// folders while the process exits.
PSID TokenUser() {
  static const PSID user = [] {
    const std::wstring text = TokenUserSid();
    PSID sid = nullptr;
    if (text.empty() || !::ConvertStringSidToSidW(text.c_str(), &sid)) return PSID{nullptr};
    return sid;
  }();
  return user;
}

}  // namespace

std::string ChainJudge::WhyUntrusted(HANDLE held, bool is_root, bool last) {
  PSECURITY_DESCRIPTOR read = nullptr;
  const DWORD error = ::GetSecurityInfo(held, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                        nullptr, nullptr, nullptr, nullptr, &read);
  if (error != ERROR_SUCCESS) return fmt::format("its access list could not be read (error {})", error);
  const ScopedLocalMemory descriptor(read);
  if (trust_ == ChainTrust::kUser) {
    // The user is trusted with their own folders. Where a file system keeps
    // no owner of its own, the account it shows for every folder is the one
    // this process runs as: the token's user again.
    const PSID user = TokenUser();
    if (user == nullptr) return "the token's user could not be read";
    std::string why = WhyOthersCouldMoveContent(descriptor.Get(), TokenDefaultOwner(), user, is_root);
    if (why.empty() && last && OthersCouldChange(descriptor.Get(), TokenDefaultOwner(), user)) {
      why = "others may write in it";
    }
    return why;
  }
  std::string why = WhyOthersCouldMoveContent(descriptor.Get(), TokenDefaultOwner(), nullptr, is_root);
  if (!why.empty()) {
    // Asked only now: the question makes a folder at the root.
    if (!shown_owner_) shown_owner_ = OwnerShownForAllIn(root_);
    if (*shown_owner_ != nullptr) {
      why = WhyOthersCouldMoveContent(descriptor.Get(), TokenDefaultOwner(), *shown_owner_, is_root);
    }
  }
  return why;
}

namespace {

// Whether the account a file system shows as every folder's owner
// (OwnerShownForAllIn, asked by making a folder at the root) could change a
// verdict on `descriptor`: only where its owner is no account trusted
// otherwise. Where the owner given is kept, as on Windows, the question
// would only make and remove a folder at the drive's root at every look.
bool ShownOwnerMatters(PSECURITY_DESCRIPTOR descriptor) {
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  return ::GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) && owner != nullptr &&
         !IsTrustedAccount(owner, TokenDefaultOwner(), nullptr);
}

}  // namespace

std::vector<BYTE> ChainJudge::TightenedList(HANDLE held, bool is_root) {
  if (trust_ != ChainTrust::kMachine || is_root) return {};
  PSECURITY_DESCRIPTOR read = nullptr;
  if (::GetSecurityInfo(held, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                        nullptr, nullptr, nullptr, &read) != ERROR_SUCCESS) {
    return {};
  }
  const ScopedLocalMemory descriptor(read);
  std::vector<BYTE> tightened = ListTightenedInPlace(descriptor.Get(), TokenDefaultOwner(), nullptr);
  if (tightened.empty() && ShownOwnerMatters(descriptor.Get())) {
    if (!shown_owner_) shown_owner_ = OwnerShownForAllIn(root_);
    if (*shown_owner_ != nullptr) tightened = ListTightenedInPlace(descriptor.Get(), TokenDefaultOwner(), *shown_owner_);
  }
  return tightened;
}

UntrustedParent FirstUntrustedParent(const std::wstring& folder) {
  const std::wstring root = VolumeRootOf(folder);
  if (root.empty()) return {folder, "it lies on no drive letter"};
  // Only read: the walk judges what stands there, it keeps nothing open.
  constexpr DWORD kJudgeAccess = READ_CONTROL | FILE_READ_ATTRIBUTES | FILE_TRAVERSE;
  const ScopedKernelHandle drive(::CreateFileW(root.c_str(), kJudgeAccess,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                               FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!drive) {
    const DWORD error = ::GetLastError();
    // No drive, no folder on it to judge: nothing can be made there either.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_DRIVE ||
        error == ERROR_NOT_READY) {
      return {};
    }
    return {root, fmt::format("its drive could not be opened (error {})", error)};
  }
  ChainJudge judge(ChainTrust::kMachine, drive.Get());
  if (std::string why = judge.WhyUntrusted(drive.Get(), true, false); !why.empty()) return {root, why};
  ScopedKernelHandle parent_held;
  HANDLE parent = drive.Get();

  std::wstring current = root.substr(0, 2);
  size_t at = root.size();
  while (at < folder.size()) {
    while (at < folder.size() && (folder[at] == L'\\' || folder[at] == L'/')) ++at;
    size_t end = at;
    while (end < folder.size() && folder[end] != L'\\' && folder[end] != L'/') ++end;
    if (end == at) break;
    const std::wstring name = folder.substr(at, end - at);
    at = end;
    // The last element is the caller's own to make or take over.
    if (folder.find_first_not_of(L"\\/", at) == std::wstring::npos) break;
    current += L'\\';
    current += name;
    if (!IsPlainName(name)) return {current, "it is no plain folder name"};
    ScopedKernelHandle element = OpenFolderIn(parent, name, current, kJudgeAccess);
    if (!element) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
      if (error == kLinkRefusedError) return {current, "it is a link or no folder"};
      return {current, fmt::format("it could not be opened (error {})", error)};
    }
    if (std::string why = judge.WhyUntrusted(element.Get(), false, false);
        !why.empty() && judge.TightenedList(element.Get(), false).empty()) {
      return {current, why};
    }
    parent_held = std::move(element);
    parent = parent_held.Get();
  }
  return {};
}

}  // namespace base
