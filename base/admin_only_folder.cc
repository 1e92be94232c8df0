#include "base/admin_only_folder.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <string_view>
#include <vector>

#include "base/delete_tree.h"
#include "base/product_log.h"
#include "base/text_conversion.h"

namespace base {
namespace {

bool IsPlainFolder(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

ScopedKernelHandle Refused(const std::wstring& path, const char* what, DWORD error) {
  PRODUCT_LOG("admin-only folder refused, {}: {} (error {})", what, WideToUtf8(path), error);
  ::SetLastError(error);
  return {};
}

// Deeper than any folder the installer makes; a deeper tree is refused.
constexpr int kMaxTakeOverDepth = 32;
constexpr size_t kMaxTakenOverFolders = 256;

// The system's installer service, which owns much of the system's folders.
constexpr wchar_t kTrustedInstallerSid[] = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// The accounts of this process's token that a takeover looks at, read once:
// the owner the token gives what the process makes (elevated through UAC,
// administrators), and the account the process runs as, which an elevated
// process shares with every unelevated program of the same user.
class TokenAccounts {
 public:
  TokenAccounts() {
    ScopedKernelHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.Receive())) return;
    DWORD size = 0;
    if (::GetTokenInformation(token.Get(), TokenOwner, owner_, sizeof(owner_), &size)) has_owner_ = true;
    if (::GetTokenInformation(token.Get(), TokenUser, user_, sizeof(user_), &size)) has_user_ = true;
  }

  PSID owner() const { return has_owner_ ? reinterpret_cast<const TOKEN_OWNER*>(owner_)->Owner : nullptr; }
  PSID user() const { return has_user_ ? reinterpret_cast<const TOKEN_USER*>(user_)->User.Sid : nullptr; }

 private:
  alignas(TOKEN_OWNER) BYTE owner_[SECURITY_MAX_SID_SIZE + sizeof(TOKEN_OWNER)] = {};
  alignas(TOKEN_USER) BYTE user_[SECURITY_MAX_SID_SIZE + sizeof(TOKEN_USER)] = {};
  bool has_owner_ = false;
  bool has_user_ = false;
};

// The token does not change while the process runs. Never destroyed:
// detached threads may still make folders while the process exits.
const TokenAccounts& Token() {
  static const TokenAccounts* const token = new TokenAccounts();
  return *token;
}

bool SameSid(PSID left, PSID right) { return left != nullptr && right != nullptr && ::EqualSid(left, right); }

}  // namespace

bool OthersCouldChange(PSECURITY_DESCRIPTOR descriptor, PSID token_owner, PSID shown_owner) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  if (descriptor == nullptr || !::GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) ||
      !::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)) {
    return true;
  }
  ScopedLocalMemory installer;
  {
    PSID sid = nullptr;
    if (::ConvertStringSidToSidW(kTrustedInstallerSid, &sid)) installer.Reset(sid);
  }
  const auto trusted = [&](PSID sid) {
    return ::IsWellKnownSid(sid, WinLocalSystemSid) || ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
           SameSid(sid, installer.Get()) || SameSid(sid, token_owner) || SameSid(sid, shown_owner);
  };
  if (owner == nullptr || !trusted(owner) || !present || dacl == nullptr) return true;
  constexpr DWORD kChange = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                            FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER | DELETE | GENERIC_WRITE | GENERIC_ALL;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(dacl, i, &ace)) return true;
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    // An entry only handed down applies to what is made below, not here.
    if ((header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
    if (header->AceType == ACCESS_DENIED_ACE_TYPE || header->AceType == SYSTEM_AUDIT_ACE_TYPE) continue;
    // Any other kind of grant (a conditional one, an object one) may give
    // others the folder under conditions this look does not weigh.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return true;
    const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if ((allowed->Mask & kChange) != 0 && !trusted(const_cast<DWORD*>(&allowed->SidStart))) return true;
  }
  return false;
}

namespace {

// Whether the file system shows the account this process runs as, not
// `set`, as the owner of `folder`, read back right after the folder was
// given the owner `set`. Such a file system keeps no owner of its own
// (Wine's shows the running account as every file's owner and writer): there
// that account tells nothing of who made a folder. Where the owner set is
// kept, as on Windows, it does.
bool KeepsNoOwner(HANDLE folder, PSID set) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (set == nullptr || ::GetSecurityInfo(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                          nullptr, nullptr, &raw) != ERROR_SUCCESS) {
    return false;
  }
  const ScopedLocalMemory descriptor(raw);
  return !SameSid(owner, set) && SameSid(owner, Token().user());
}

struct Owned {
  ScopedKernelHandle folder;
  bool others_could_change = false;  // before the list was set, on a folder found there
  bool made = false;                 // by this call, with its list from its creation on
  // The owner and list it had, on a folder found there.
  ScopedLocalMemory before;
};

// Gives a folder refused after its list was set back the owner and list it
// had: refused, it stays as its maker left it, and looks no more trusted to
// the next look than it did to this one. The owner may not be taken back
// (another account's needs a privilege an administrator holds but does not
// use); the list alone then.
void GiveBack(const std::wstring& path, const Owned& owned) {
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  PSID owner = nullptr;
  if (!owned.before || !::GetSecurityDescriptorControl(owned.before.Get(), &control, &revision) ||
      !::GetSecurityDescriptorDacl(owned.before.Get(), &present, &dacl, &defaulted) ||
      !::GetSecurityDescriptorOwner(owned.before.Get(), &owner, &defaulted)) {
    PRODUCT_LOG("folder's own list not read, not given back: {}", WideToUtf8(path));
    return;
  }
  const SECURITY_INFORMATION list = DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED) != 0
                                                                      ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                      : UNPROTECTED_DACL_SECURITY_INFORMATION);
  if (::SetSecurityInfo(owned.folder.Get(), SE_FILE_OBJECT, list | OWNER_SECURITY_INFORMATION, owner, nullptr,
                        present ? dacl : nullptr, nullptr) == ERROR_SUCCESS) {
    return;
  }
  const DWORD error =
      ::SetSecurityInfo(owned.folder.Get(), SE_FILE_OBJECT, list, nullptr, nullptr, present ? dacl : nullptr, nullptr);
  if (error != ERROR_SUCCESS) PRODUCT_LOG("folder's own list not given back: {} (error {})", WideToUtf8(path), error);
}

Owned NotOwned(const std::wstring& path, const char* what, DWORD error) {
  Refused(path, what, error);
  return {};
}

// Makes or finds the plain folder `path` and gives it the owner and list of
// `sddl` through a handle held without delete sharing.
Owned OwnFolder(const std::wstring& path, const wchar_t* sddl) {
  ScopedLocalMemory descriptor;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1,
                                                               descriptor.Receive(), nullptr)) {
    return NotOwned(path, "no security descriptor", ::GetLastError());
  }
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor.Get(), FALSE};
  const bool made = ::CreateDirectoryW(path.c_str(), &attributes) != FALSE;
  if (!made && ::GetLastError() != ERROR_ALREADY_EXISTS) {
    return NotOwned(path, "not created", ::GetLastError());
  }

  // Asked by name as well as through the handle below: a file system that
  // opens a link's target in spite of FILE_FLAG_OPEN_REPARSE_POINT (Wine)
  // still shows the link itself here.
  const DWORD named = ::GetFileAttributesW(path.c_str());
  if (named == INVALID_FILE_ATTRIBUTES) return NotOwned(path, "not found", ::GetLastError());
  if (!IsPlainFolder(named)) return NotOwned(path, "not a plain folder", ERROR_DIRECTORY);

  // No delete sharing, and open to traverse the folder (a handle that may
  // only read attributes or change lists takes no share of it): from here
  // on nobody can rename the folder, and the access list goes to the very
  // folder that was checked.
  ScopedKernelHandle folder(::CreateFileW(path.c_str(),
                                          READ_CONTROL | WRITE_DAC | WRITE_OWNER | FILE_READ_ATTRIBUTES | FILE_TRAVERSE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!folder) return NotOwned(path, "not opened", ::GetLastError());
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(folder.Get(), &info)) return NotOwned(path, "not read", ::GetLastError());
  if (!IsPlainFolder(info.dwFileAttributes)) {
    return NotOwned(path, "not a plain folder", ERROR_DIRECTORY);
  }
  // The owner and list a folder found there had: looked at, and kept to be
  // given back should the takeover be refused.
  ScopedLocalMemory before;
  if (!made) {
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (::GetSecurityInfo(folder.Get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                          nullptr, nullptr, nullptr, nullptr, &raw) == ERROR_SUCCESS) {
      before.Reset(raw);
    }
  }

  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  PSID owner = nullptr;
  if (!::GetSecurityDescriptorDacl(descriptor.Get(), &present, &dacl, &defaulted) ||
      !::GetSecurityDescriptorOwner(descriptor.Get(), &owner, &defaulted)) {
    return NotOwned(path, "no security descriptor", ::GetLastError());
  }
  // Through the handle, which sets this folder's own list and walks into
  // nothing below it (a link planted inside included).
  const DWORD error = ::SetSecurityInfo(
      folder.Get(), SE_FILE_OBJECT,
      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, owner, nullptr,
      dacl, nullptr);
  if (error != ERROR_SUCCESS) return NotOwned(path, "access list not set", error);
  // Judged once the owner is set: whether the file system kept it tells
  // what the owner the folder had says.
  const bool others_could_change =
      !made && OthersCouldChange(before.Get(), Token().owner(), KeepsNoOwner(folder.Get(), owner) ? Token().user()
                                                                                                   : nullptr);
  return {std::move(folder), others_could_change, made, std::move(before)};
}

// The folders below the top one that a takeover has taken over so far, with
// the owner and list each had: a refusal further on gives them back as well.
struct TakenFolder {
  std::wstring path;
  Owned owned;
};
using TakenFolders = std::vector<TakenFolder>;

bool TakeOverBelow(const std::wstring& path, const wchar_t* sddl, int depth, TakenFolders& taken);

// A name the file system keeps but every path trims (a trailing dot or
// space): a path to it reaches another folder, or makes one, so what the
// folder of that name holds would stay out of the look.
bool TrimmedByPaths(std::wstring_view name) { return !name.empty() && (name.back() == L'.' || name.back() == L' '); }

// Takes over every folder `path` holds; ERROR_SUCCESS when it held nothing
// else, else why it is refused.
DWORD HeldOnlyFolders(const std::wstring& path, const wchar_t* sddl, int depth, TakenFolders& taken) {
  if (depth >= kMaxTakeOverDepth) {
    PRODUCT_LOG("folder refused, taken over too deep: {}", WideToUtf8(path));
    return ERROR_DIR_NOT_EMPTY;
  }
  WIN32_FIND_DATAW data;
  ScopedFindHandle find(
      ::FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
  if (!find) {
    const DWORD error = ::GetLastError();
    PRODUCT_LOG("folder refused, not listed: {} (error {})", WideToUtf8(path), error);
    return error;
  }
  do {
    const std::wstring_view name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring entry = path + L'\\' + data.cFileName;
    if (!IsPlainFolder(data.dwFileAttributes) || TrimmedByPaths(name)) {
      PRODUCT_LOG("folder refused, left in a folder others could change: {}", WideToUtf8(entry));
      return ERROR_DIR_NOT_EMPTY;
    }
    // Each folder taken over stays open until the whole look ends: a tree of
    // more folders than any install makes is refused rather than held.
    if (taken.size() >= kMaxTakenOverFolders) {
      PRODUCT_LOG("folder refused, too many folders to take over: {}", WideToUtf8(path));
      return ERROR_DIR_NOT_EMPTY;
    }
    if (!TakeOverBelow(entry, sddl, depth + 1, taken)) return ERROR_DIR_NOT_EMPTY;
  } while (::FindNextFileW(find.Get(), &data));
  const DWORD error = ::GetLastError();
  if (error == ERROR_NO_MORE_FILES) return ERROR_SUCCESS;
  PRODUCT_LOG("folder refused, not listed: {} (error {})", WideToUtf8(path), error);
  return error;
}

// A folder held by one that others could change, `depth` levels below it:
// all that such a folder holds is theirs to have put there, however its own
// list reads. Its new list keeps everyone else from adding to it from here
// on; what it held before is looked at now. Nothing is removed: it may be
// the user's own.
bool TakeOverBelow(const std::wstring& path, const wchar_t* sddl, int depth, TakenFolders& taken) {
  Owned owned = OwnFolder(path, sddl);
  if (!owned.folder) return false;
  if (HeldOnlyFolders(path, sddl, depth, taken) != ERROR_SUCCESS) {
    GiveBack(path, owned);
    return false;
  }
  // Kept open, so that a refusal further on can still give it back; one
  // made here had nothing to give back.
  if (owned.before) taken.push_back({path, std::move(owned)});
  return true;
}

// Gives the folder at `path` back the owner and list in `before`, through a
// handle opened for that alone: it takes no share of the folder, so a handle
// others keep there does not keep it out.
void GiveBackByName(const std::wstring& path, ScopedLocalMemory before) {
  Owned owned;
  owned.folder.Reset(::CreateFileW(path.c_str(), READ_CONTROL | WRITE_DAC | WRITE_OWNER | FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!owned.folder || !::GetFileInformationByHandle(owned.folder.Get(), &info) ||
      !IsPlainFolder(info.dwFileAttributes)) {
    PRODUCT_LOG("folder's own list not given back, not found as a folder: {}", WideToUtf8(path));
    return;
  }
  owned.before = std::move(before);
  GiveBack(path, owned);
}

// Puts a fresh folder in place of the folder others could change that
// `owned` holds at `path`, which holds nothing but the folders of `taken`.
//
// Its new list keeps nobody out who opened it before: access is checked when
// a handle is opened, and one opened with the right to change the list keeps
// that right. So the folder found is not used: it is renamed away beside
// itself, and a folder made under its name with its list from its creation
// on takes its place, with each folder it held made anew the same way. What
// an old handle changes from then on is the renamed folder, which is
// removed. A handle that keeps the folder from being renamed (no delete
// sharing) refuses it, as a file in it does.
ScopedKernelHandle Replace(const std::wstring& path, const wchar_t* sddl, Owned owned, TakenFolders taken) {
  // The installer's own handles would keep the rename out, and a folder
  // with a handle open below it cannot be renamed.
  owned.folder.Reset();
  for (TakenFolder& folder : taken) folder.owned.folder.Reset();
  const std::wstring aside =
      path + L".replaced-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(::GetTickCount64());
  if (!::MoveFileExW(path.c_str(), aside.c_str(), 0)) {
    const DWORD error = ::GetLastError();
    PRODUCT_LOG("folder refused, others could change it and it could not be renamed away: {} (error {})",
                WideToUtf8(path), error);
    GiveBackByName(path, std::move(owned.before));
    for (auto folder = taken.rbegin(); folder != taken.rend(); ++folder) {
      GiveBackByName(folder->path, std::move(folder->owned.before));
    }
    ::SetLastError(error);
    return {};
  }
  Owned fresh = OwnFolder(path, sddl);
  if (fresh.folder && !fresh.made) {
    PRODUCT_LOG("folder refused, another took the name of one renamed away: {}", WideToUtf8(path));
    fresh = {};
    ::SetLastError(ERROR_ALREADY_EXISTS);
  }
  // Each folder before the folders it holds: `taken` lists them after.
  for (auto folder = taken.rbegin(); fresh.folder && folder != taken.rend(); ++folder) {
    const Owned made = OwnFolder(folder->path, sddl);
    if (!made.folder || !made.made) {
      PRODUCT_LOG("folder refused, a folder it held not made anew: {}", WideToUtf8(folder->path));
      fresh = {};
      ::SetLastError(ERROR_ALREADY_EXISTS);
    }
  }
  const DWORD error = ::GetLastError();
  if (!DeleteTree(aside).Succeeded()) {
    PRODUCT_LOG("folder renamed away not removed: {}", WideToUtf8(aside));
  }
  if (!fresh.folder) {
    ::SetLastError(error);
    return {};
  }
  PRODUCT_LOG("folder others could change replaced by a new one, it held no file: {}", WideToUtf8(path));
  return std::move(fresh.folder);
}

ScopedKernelHandle TakeOver(const std::wstring& path, const wchar_t* sddl) {
  Owned owned = OwnFolder(path, sddl);
  if (!owned.folder || !owned.others_could_change) return std::move(owned.folder);
  TakenFolders taken;
  const DWORD refusal = HeldOnlyFolders(path, sddl, 0, taken);
  if (refusal != ERROR_SUCCESS) {
    GiveBack(path, owned);
    // Also the folders beside the way to the refusal that were taken over
    // already: refused, the whole tree stays its maker's, none of it with a
    // list that would look trusted to a later look that starts there.
    for (auto folder = taken.rbegin(); folder != taken.rend(); ++folder) GiveBack(folder->path, folder->owned);
    ::SetLastError(refusal);
    return {};
  }
  return Replace(path, sddl, std::move(owned), std::move(taken));
}

}  // namespace

extern const wchar_t kAdminOnlyFolderSddl[] = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

ScopedKernelHandle MakeAdminOnlyFolder(const std::wstring& path) {
  return MakeFolderWithOwnList(path, kAdminOnlyFolderSddl);
}

ScopedKernelHandle MakeFolderWithOwnList(const std::wstring& path, const wchar_t* sddl) {
  return OwnFolder(path, sddl).folder;
}

ScopedKernelHandle TakeOverFolder(const std::wstring& path, const wchar_t* sddl) { return TakeOver(path, sddl); }

}  // namespace base
