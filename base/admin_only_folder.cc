#include "base/admin_only_folder.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <winternl.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/access_grants.h"
#include "base/delete_tree.h"
#include "base/file_entry.h"
#include "base/folder_chain_trust.h"
#include "base/guid_string.h"
#include "base/held_file.h"
#include "base/new_folder.h"
#include "base/nt_file.h"
#include "base/own_folders.h"
#include "base/product_log.h"
#include "base/reparse_tag.h"
#include "base/text_conversion.h"
#include "base/volume_access_lists.h"

namespace base {
namespace {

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

// What lets others change a folder or what it holds.
constexpr DWORD kChangeRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                                FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER | DELETE;

}  // namespace

bool IsTrustedAccount(PSID sid, PSID token_owner, PSID shown_owner) {
  if (sid == nullptr) return false;
  if (::IsWellKnownSid(sid, WinLocalSystemSid) || ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
      SameSid(sid, token_owner) || SameSid(sid, shown_owner)) {
    return true;
  }
  PSID installer = nullptr;
  if (!::ConvertStringSidToSidW(kTrustedInstallerSid, &installer)) return false;
  const ScopedLocalMemory owned(installer);
  return SameSid(sid, installer);
}

bool OthersCouldChange(PSECURITY_DESCRIPTOR descriptor, PSID token_owner, PSID shown_owner) {
  const ObjectGrants access = ReadObjectGrants(descriptor, GrantsOn::kObject);
  const auto trusted = [&](PSID sid) { return IsTrustedAccount(sid, token_owner, shown_owner); };
  if (!access.readable || access.owner == nullptr || !trusted(access.owner) || access.list == nullptr) return true;
  for (const AccessGrant& grant : access.grants) {
    if (grant.type == ACCESS_DENIED_ACE_TYPE || grant.type == SYSTEM_AUDIT_ACE_TYPE) continue;
    // Any other kind of grant (a conditional one, an object one) may give
    // others the folder under conditions this look does not weigh.
    if (grant.type != ACCESS_ALLOWED_ACE_TYPE) return true;
    // MAXIMUM_ALLOWED in an entry is no right of its own, but no list the
    // system makes carries it: taken for every right, as the judges of the
    // folders above take it.
    if (((grant.rights & kChangeRights) != 0 || (grant.mask & MAXIMUM_ALLOWED) != 0) && !trusted(grant.sid)) {
      return true;
    }
  }
  return !access.whole;
}

namespace {

// Renamed away and then emptied through the handle that renamed it.
constexpr DWORD kDeleteAccess = DELETE | FILE_READ_ATTRIBUTES | FILE_TRAVERSE | SYNCHRONIZE;

// Whether the file system shows the account this process runs as, not the
// owner it was given, as a folder's owner. Such a file system keeps no owner
// of its own (Wine's shows the running account as every file's owner and
// writer): there that account tells nothing of who made a folder. Where the
// owner given is kept, as on Windows, it does. Asked of a folder made for
// the question beside the one judged, under a name nobody can have taken
// before, and gone when its handle is.
bool KeepsNoOwner(HANDLE parent) {
  const ScopedKernelHandle probe =
      CreateProbeFolder(parent, L"owner-probe-", L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)", kNewFolderAccess);
  if (!probe) return false;
  alignas(SID) BYTE administrators[SECURITY_MAX_SID_SIZE] = {};
  DWORD sid_size = sizeof(administrators);
  if (!::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &sid_size)) return false;
  const PSID set = administrators;
  (void)::SetSecurityInfo(probe.Get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, set, nullptr, nullptr, nullptr);
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR read = nullptr;
  if (::GetSecurityInfo(probe.Get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &read) != ERROR_SUCCESS) {
    return false;
  }
  const ScopedLocalMemory shown(read);
  return !SameSid(owner, set) && SameSid(owner, Token().user());
}

}  // namespace

PSID TokenDefaultOwner() { return Token().owner(); }

PSID OwnerShownForAllIn(HANDLE parent) { return KeepsNoOwner(parent) ? Token().user() : nullptr; }

namespace {

// Deeper than any folder the installer makes, or more folders than any
// install makes: such a tree counts as holding more than folders.
constexpr int kMaxFoundDepth = 32;
constexpr size_t kMaxFoundFolders = 256;

// A name the file system keeps but every path trims (a trailing dot or
// space): a path to it reaches another folder, or makes one, so what the
// folder of that name holds would stay out of the look.
bool TrimmedByPaths(std::wstring_view name) { return !name.empty() && (name.back() == L'.' || name.back() == L' '); }

// What a folder found where one is to be made holds: the folders below it
// (paths relative to it, each after the folder that holds it), or else that
// it holds more (a file, a link, a name paths cannot reach, a tree too deep
// or too wide).
struct FoundContent {
  bool only_folders = true;
  std::vector<std::wstring> folders;
};

void LookInto(const std::wstring& path, const std::wstring& relative, int depth, FoundContent& content) {
  if (depth >= kMaxFoundDepth) {
    content.only_folders = false;
    return;
  }
  const std::wstring folder = relative.empty() ? path : path + L'\\' + relative;
  WIN32_FIND_DATAW data;
  ScopedFindHandle find(
      ::FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
  if (!find) {
    content.only_folders = false;
    return;
  }
  do {
    const std::wstring_view name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    if (!KindOfFound(data).IsPlainFolder() || TrimmedByPaths(name) || content.folders.size() >= kMaxFoundFolders) {
      content.only_folders = false;
      return;
    }
    const std::wstring entry = relative.empty() ? std::wstring(name) : relative + L'\\' + std::wstring(name);
    content.folders.push_back(entry);
    LookInto(path, entry, depth + 1, content);
    if (!content.only_folders) return;
  } while (::FindNextFileW(find.Get(), &data));
  if (::GetLastError() != ERROR_NO_MORE_FILES) content.only_folders = false;
}

FoundContent LookInto(const std::wstring& path) {
  FoundContent content;
  LookInto(path, {}, 0, content);
  return content;
}

struct Target {
  HANDLE parent;
  std::wstring path;  // the folder's full path
  std::wstring name;  // its last element
  const wchar_t* sddl;
  FoundFiles found_files;
  // Set: a found folder others could change that holds more than folders is
  // replaced, and these of its files move into the new one.
  const FilesToHandOver* hand_over = nullptr;
};

std::wstring Sibling(const Target& target, const std::wstring& name) {
  return target.path.substr(0, target.path.size() - target.name.size()) + name;
}

// The folder found at a target, renamed away: its new path, and the handle
// that renamed it, held without delete sharing.
struct Aside {
  std::wstring path;
  ScopedKernelHandle folder;
};

// What a folder renamed away is named after the name it had: a GUID follows.
constexpr wchar_t kRenamedAside[] = L".replaced-";

// Whether `name` is one RenameAway gives the folder `of`: "<of>.replaced-"
// and a GUID as NewGuidString writes it.
bool IsRenamedAsideName(std::wstring_view name, std::wstring_view of) {
  const std::wstring prefix = std::wstring(of) + kRenamedAside;
  constexpr size_t kGuidLength = 36;
  if (name.size() != prefix.size() + kGuidLength || name.substr(0, prefix.size()) != prefix) return false;
  const std::wstring_view guid = name.substr(prefix.size());
  for (size_t i = 0; i < guid.size(); ++i) {
    const wchar_t c = guid[i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != L'-' : !((c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F'))) return false;
  }
  return true;
}

// Renames the folder found at the target away beside itself, under a name
// nobody can have taken before (a GUID: a name made of the process id and
// the clock a user can make first, many times over). `look` is the handle
// it was looked at through: the rename goes to that very folder or to none.
// Empty when it could not be renamed (a handle without delete sharing keeps
// it in place).
Aside RenameAway(const Target& target, ScopedKernelHandle look) {
  BY_HANDLE_FILE_INFORMATION looked;
  if (!::GetFileInformationByHandle(look.Get(), &looked)) return {};
  // The installer's own handle would keep the rename out.
  look.Reset();
  ScopedKernelHandle folder = OpenFolderIn(target.parent, target.name, target.path, kDeleteAccess);
  BY_HANDLE_FILE_INFORMATION info;
  if (!folder || !::GetFileInformationByHandle(folder.Get(), &info) ||
      info.dwVolumeSerialNumber != looked.dwVolumeSerialNumber || info.nFileIndexHigh != looked.nFileIndexHigh ||
      info.nFileIndexLow != looked.nFileIndexLow) {
    const DWORD error = folder ? ERROR_ALREADY_EXISTS : ::GetLastError();
    PRODUCT_LOG("found folder refused, not renamed away: {} (error {})", WideToUtf8(target.path), error);
    ::SetLastError(error);
    return {};
  }
  const std::wstring aside = target.name + kRenamedAside + Utf8ToWide(NewGuidString());
  IO_STATUS_BLOCK io{};
  const NTSTATUS status = nt::RenameFile(folder.Get(), target.parent, aside, false, &io);
  if (!NT_SUCCESS(status)) {
    const DWORD error = nt::ToWin32Error(status);
    PRODUCT_LOG("found folder refused, not renamed away: {} (error {})", WideToUtf8(target.path), error);
    ::SetLastError(error);
    return {};
  }
  return {Sibling(target, aside), std::move(folder)};
}

// Makes the target's folder with its list from its creation on, and each
// folder of `folders` in it the same way.
ScopedKernelHandle MakeAnew(const Target& target, const std::vector<std::wstring>& folders) {
  ScopedKernelHandle made = CreateFolderHeld(target.parent, target.name, target.sddl);
  if (!made) {
    const DWORD error = ::GetLastError();
    PRODUCT_LOG("folder not made anew: {} (error {})", WideToUtf8(target.path), error);
    ::SetLastError(error);
    return {};
  }
  // Each folder is made in the one made before it that holds it, so no path
  // below the new folder is looked up by name.
  FoldersBelow below;
  for (const std::wstring& folder : folders) {
    const HolderAndName at = HolderIn(made.Get(), below, folder);
    ScopedKernelHandle sub =
        at.holder == nullptr ? ScopedKernelHandle() : CreateFolderHeld(at.holder, at.name, target.sddl);
    if (!sub) {
      const DWORD error = ::GetLastError();
      PRODUCT_LOG("folder not made anew, a folder it held: {}\\{} (error {})", WideToUtf8(target.path),
                  WideToUtf8(folder), error);
      ::SetLastError(error);
      return {};
    }
    RememberOwnFolder(target.path + L'\\' + folder, sub.Get(), target.sddl);
    below.emplace_back(folder, std::move(sub));
  }
  RememberOwnFolder(target.path, made.Get(), target.sddl);
  return made;
}

// Gives the file or folder held by `object` the owner and list of `sddl`.
bool SetOwnerAndList(HANDLE object, const wchar_t* sddl) {
  ScopedLocalMemory descriptor;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, descriptor.Receive(), nullptr)) {
    return false;
  }
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  PSID owner = nullptr;
  ::GetSecurityDescriptorDacl(descriptor.Get(), &present, &dacl, &defaulted);
  ::GetSecurityDescriptorOwner(descriptor.Get(), &owner, &defaulted);
  const DWORD error = ::SetSecurityInfo(
      object, SE_FILE_OBJECT,
      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, owner, nullptr,
      dacl, nullptr);
  ::SetLastError(error);
  return error == ERROR_SUCCESS;
}

// What a file made in an admin-only folder has from it: the system and
// administrators change it, users only read and run it.
constexpr wchar_t kAdminOnlyFileSddl[] = L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1200a9;;;BU)";

// A file about to leave a folder renamed away is read, renamed and given its
// owner and list through one handle, shared for reading only: nobody can
// write, rename or delete it while it is held, and a handle that could
// already write it (opened before) keeps it from being opened at all.
constexpr DWORD kHandOverAccess =
    FILE_READ_DATA | FILE_READ_ATTRIBUTES | READ_CONTROL | WRITE_DAC | WRITE_OWNER | DELETE | SYNCHRONIZE;

// A file copied out of somebody's folder is only read.
constexpr DWORD kCopyAccess = FILE_READ_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

// The file `name` of the folder held by `folder` (`path` is its full path),
// opened for `access` in the folder's handle as itself, never through a link,
// and shared for reading only: when it is the plain file of that one name and
// `files` verifies it through that handle. Else empty, logged as a file not
// `done` (but for one that is not there).
ScopedKernelHandle OpenVerifiedFile(HANDLE folder, const std::wstring& path, const std::wstring& name, DWORD access,
                                    const FilesToHandOver& files, const char* done) {
  const std::wstring file_path = path + L'\\' + name;
  if (!IsPlainName(name)) return {};
  HANDLE opened = nullptr;
  IO_STATUS_BLOCK io{};
  const NTSTATUS status =
      nt::CreateFile(&opened, access, folder, name, nullptr, 0, FILE_SHARE_READ, FILE_OPEN,
                     FILE_OPEN_REPARSE_POINT | FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, &io);
  if (!NT_SUCCESS(status)) {
    const DWORD error = nt::ToWin32Error(status);
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
    // A folder or a link to one is not opened as a file at all.
    const std::optional<EntryKind> by_name = KindAt(file_path);
    if (by_name && !by_name->IsPlainFile()) {
      PRODUCT_LOG("file not {}, a link or a file with another name: {}", done, WideToUtf8(file_path));
    } else {
      PRODUCT_LOG("file not {}, not held unchanged: {} (error {})", done, WideToUtf8(file_path), error);
    }
    return {};
  }
  ScopedKernelHandle file(opened);
  if (IsPlainFileByHandleAndName(file.Get(), file_path)) {
    file = WithItsDataIn(std::move(file), folder, name, access, FILE_SHARE_READ,
                         FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT);
  } else {
    file.Close();
  }
  BY_HANDLE_FILE_INFORMATION info;
  // A second name would carry the file's other names along: whoever may
  // write one of them would write what the new folder holds.
  if (!file || !::GetFileInformationByHandle(file.Get(), &info) || info.nNumberOfLinks != 1) {
    PRODUCT_LOG("file not {}, a link or a file with another name: {}", done, WideToUtf8(file_path));
    return {};
  }
  if (!files.verified(name, file.Get())) {
    PRODUCT_LOG("file not {}, not verified: {}", done, WideToUtf8(file_path));
    return {};
  }
  return file;
}

// A folder on the way to the files handed over is only walked through.
constexpr DWORD kWalkAccess = FILE_TRAVERSE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

// The folder `relative` (plain names, each below the one before) below the
// folder held by `top`, each opened in the one that holds it, never through
// a link, and held without delete sharing; empty when one is missing, a link
// or no folder.
ScopedKernelHandle OpenFolderBelow(HANDLE top, const std::wstring& top_path, const std::wstring& relative) {
  ScopedKernelHandle below;
  std::wstring path = top_path;
  size_t at = 0;
  while (at < relative.size()) {
    const size_t end = std::min(relative.find(L'\\', at), relative.size());
    const std::wstring name = relative.substr(at, end - at);
    path += L'\\' + name;
    below = OpenFolderIn(below ? below.Get() : top, name, path, kWalkAccess);
    if (!below) return {};
    at = end + 1;
  }
  return below;
}

// The folders from the first element of `relative` to itself, each after the
// one that holds it.
std::vector<std::wstring> FoldersOf(const std::wstring& relative) {
  std::vector<std::wstring> folders;
  for (size_t end = relative.find(L'\\'); !relative.empty(); end = relative.find(L'\\', end + 1)) {
    folders.push_back(relative.substr(0, end));
    if (end == std::wstring::npos) break;
  }
  return folders;
}

// Moves each file the target hands over, found in its folder in the folder
// renamed away (`aside`, its handle the one that renamed it), into the same
// folder of the one made in its place (`made`), when it is the plain file of
// its one name and verified. Every file and folder is reached in the handle
// of the folder that holds it, never by a path: the folder renamed away is
// still its maker's, and a name in it may lead anywhere by now. A file that
// fails a step stays in the folder renamed away, and goes with it.
void HandOver(const Target& target, const Aside& aside, HANDLE made) {
  const FilesToHandOver& files = *target.hand_over;
  const std::wstring below = files.folder.empty() ? std::wstring() : L"\\" + files.folder;
  const ScopedKernelHandle from_folder = OpenFolderBelow(aside.folder.Get(), aside.path, files.folder);
  const ScopedKernelHandle into_folder = OpenFolderBelow(made, target.path, files.folder);
  const HANDLE from = files.folder.empty() ? aside.folder.Get() : from_folder.Get();
  const HANDLE into = files.folder.empty() ? made : into_folder.Get();
  if (from == nullptr || into == nullptr) return;
  for (const std::wstring& name : files.names) {
    const std::wstring path = aside.path + below + L'\\' + name;
    const ScopedKernelHandle file =
        OpenVerifiedFile(from, aside.path + below, name, kHandOverAccess, files, "moved from the folder taken over");
    if (!file) continue;
    IO_STATUS_BLOCK io{};
    const NTSTATUS moved = nt::RenameFile(file.Get(), into, name, false, &io);
    if (!NT_SUCCESS(moved)) {
      PRODUCT_LOG("file not moved from the folder taken over: {} (error {})", WideToUtf8(path),
                  nt::ToWin32Error(moved));
      continue;
    }
    // A file keeps its list when moved: its maker's would go with it. Set in
    // the new folder, whose list is the one handed down where a file system
    // hands the parent's into a list set below it (Wine's does).
    if (!SetOwnerAndList(file.Get(), kAdminOnlyFileSddl)) {
      const DWORD error = ::GetLastError();
      // Back where it was found, or gone: never kept with its maker's list.
      if (!NT_SUCCESS(nt::RenameFile(file.Get(), from, name, false, &io))) {
        (void)nt::MarkForDeletion(file.Get());
      }
      PRODUCT_LOG("file not moved from the folder taken over, access list not set: {} (error {})", WideToUtf8(path),
                  error);
      continue;
    }
    PRODUCT_LOG("file moved into the folder made anew: {}{}\\{}", WideToUtf8(target.path), WideToUtf8(below),
                WideToUtf8(name));
  }
}

// Copies what the file held by `from` holds, read from its start through that
// handle, into the new file held by `into`.
bool CopyContent(HANDLE from, HANDLE into) {
  std::vector<char> chunk(1024 * 1024);
  uint64_t offset = 0;
  for (;;) {
    // Positioned: the verification left the file pointer at its end.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!::ReadFile(from, chunk.data(), static_cast<DWORD>(chunk.size()), &got, &at)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) return true;
      return false;
    }
    if (got == 0) return true;
    DWORD written = 0;
    if (!::WriteFile(into, chunk.data(), got, &written, nullptr) || written != got) return false;
    offset += got;
  }
}

// What of a folder renamed away is removed: only what every user, or the
// user this process runs as, could have deleted themselves (UsersMayDelete).
// Such a folder was open to others, and a user may have moved into it, or in
// its place, a folder they may move but whose content they may not delete
// (another program's or another user's, with lists of their own): that
// stays, and the elevated process removes nothing they could not.
const std::function<bool(HANDLE)>& RemovableAside() {
  static const std::function<bool(HANDLE)>* const removable = new std::function<bool(HANDLE)>([](HANDLE entry) {
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (::GetSecurityInfo(entry, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr,
                          &raw) != ERROR_SUCCESS) {
      return false;
    }
    const ScopedLocalMemory descriptor(raw);
    return UsersMayDelete(descriptor.Get());
  });
  return *removable;
}

// Puts a folder made with its list from its creation on in the place of the
// one found at the target, holding the same folders made anew (`keep`) or
// nothing. A list set on the folder found keeps nobody out who opened it
// before: access is checked when a handle is opened, and one opened with the
// right to change the list keeps that right. So the folder found is not
// used: it is renamed away, and what an old handle changes from then on is
// that one.
// `judging` is let go once the new folder is made and known as this
// process's own: what was renamed away is nobody's concern but this call's.
ScopedKernelHandle Replace(const Target& target, ScopedKernelHandle look, const FoundContent& content, bool keep,
                           std::unique_lock<std::mutex>& judging) {
  Aside aside = RenameAway(target, std::move(look));
  if (aside.path.empty()) return {};
  // The folder the files handed over lie in is made anew with them.
  ScopedKernelHandle made =
      MakeAnew(target, keep                           ? content.folders
                       : target.hand_over != nullptr ? FoldersOf(target.hand_over->folder)
                                                     : std::vector<std::wstring>{});
  const DWORD error = ::GetLastError();
  judging.unlock();
  // The folder renamed away is still its maker's: they may put a link at
  // any name in it, and its path may lead elsewhere by now. Its folders are
  // reached through the handle that renamed it, never by path; what
  // anybody put there since the look stays, theirs, beside the folder.
  if (content.only_folders) {
    (void)RemoveEmptyFoldersIn(aside.folder.Get(), aside.path, content.folders);
  } else {
    if (made && target.hand_over != nullptr) HandOver(target, aside, made.Get());
    // The walk finds the folder in its parent's listing, as itself or as
    // the link put there since, and holds what it walks; this handle would
    // keep it from removing the folder.
    aside.folder.Reset();
    const DeleteTreeResult removed = DeleteRenamedAsideTree(aside.path, RemovableAside());
    if (!removed.Succeeded()) {
      PRODUCT_LOG("folder renamed away not removed: {}", WideToUtf8(aside.path));
    }
  }
  if (!made) {
    ::SetLastError(error);
    return {};
  }
  PRODUCT_LOG("found folder replaced by a new one: {}", WideToUtf8(target.path));
  return made;
}

// Gives the folder held by `folder` the target's owner and list.
bool SetOwnList(HANDLE folder, const Target& target) { return SetOwnerAndList(folder, target.sddl); }

ScopedKernelHandle Refused(const std::wstring& path, const char* what, DWORD error) {
  PRODUCT_LOG("folder refused, {}: {} (error {})", what, WideToUtf8(path), error);
  ::SetLastError(error);
  return {};
}

// One folder is judged at a time in this process: a thread that finds a
// folder another thread is making, replacing or taking over finds it once
// that is done and known as this process's own, not half-way. Never
// destroyed: detached threads may still make folders while the process
// exits.
std::mutex& Judging() {
  static std::mutex* const judging = new std::mutex();
  return *judging;
}

ScopedKernelHandle Own(const Target& target) {
  // Neither made nor taken over where the list would not be kept: a folder
  // found there stays as it is, and nothing of this process's runs from it.
  if (!KeepsAccessLists(target.parent)) {
    return Refused(target.path, "its volume keeps no access lists", kNoAccessListsError);
  }
  std::unique_lock judging(Judging());
  ScopedKernelHandle made = CreateFolderHeld(target.parent, target.name, target.sddl);
  if (made) {
    RememberOwnFolder(target.path, made.Get(), target.sddl);
    return made;
  }
  if (::GetLastError() != ERROR_ALREADY_EXISTS) return Refused(target.path, "not created", ::GetLastError());

  ScopedKernelHandle look = OpenFolderIn(target.parent, target.name, target.path);
  if (!look) {
    const DWORD error = ::GetLastError();
    return Refused(target.path, error == kLinkRefusedError ? "not a plain folder" : "not opened", error);
  }
  // This process's own since it made or took it over: no handle of anybody
  // else's predates its list, and what it holds, this process's threads
  // may be writing there right now. Taken as it is.
  switch (FindOwnFolder(target.path, look.Get(), target.parent, target.sddl)) {
    case OwnFolderMatch::kOwn:
      return look;
    case OwnFolderMatch::kOwnOtherList:
      if (!SetOwnList(look.Get(), target)) return Refused(target.path, "access list not set", ::GetLastError());
      RememberOwnFolder(target.path, look.Get(), target.sddl);
      return look;
    case OwnFolderMatch::kNotOwn:
      break;
  }

  // Found there: whoever made it may hold a handle on it opened before,
  // with every right. It is never used as found.
  const FoundContent content = LookInto(target.path);
  // Nothing but folders: nothing of anybody's is lost when it is made anew.
  if (content.only_folders) return Replace(target, std::move(look), content, true, judging);

  PSECURITY_DESCRIPTOR raw = nullptr;
  ScopedLocalMemory before;
  if (::GetSecurityInfo(look.Get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                        nullptr, nullptr, nullptr, &raw) == ERROR_SUCCESS) {
    before.Reset(raw);
  }
  const bool others_could_change =
      OthersCouldChange(before.Get(), Token().owner(), OwnerShownForAllIn(target.parent));
  if (!others_could_change) {
    // Nobody but administrators and the system could have changed it: a
    // folder of the installer's from an earlier run, with what it keeps.
    if (!SetOwnList(look.Get(), target)) return Refused(target.path, "access list not set", ::GetLastError());
    RememberOwnFolder(target.path, look.Get(), target.sddl);
    return look;
  }
  if (target.found_files == FoundFiles::kReplaced || target.hand_over != nullptr ||
      (target.found_files == FoundFiles::kMadeAnewWhenOthersOnlyInherit &&
       OthersHoldRightsOnlyByInheritance(before.Get(), Token().owner(), OwnerShownForAllIn(target.parent),
                                         kChangeRights))) {
    // What it holds is written anew every time, or checked before every
    // use: nothing of it is kept but what is handed over.
    return Replace(target, std::move(look), content, false, judging);
  }
  // What it holds may be the user's own, and may be what they left for the
  // elevated installer to run or load: neither used nor removed. Its list
  // is left as its maker set it.
  return Refused(target.path, "others could change it and it holds more than folders", ERROR_DIR_NOT_EMPTY);
}

// The owner, the control flags and the list of the folder held by `folder`
// as the file system shows them; none when unread.
struct ShownSecurity {
  ScopedLocalMemory descriptor;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
};

bool ReadShown(HANDLE folder, ShownSecurity& shown) {
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (::GetSecurityInfo(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &shown.owner,
                        nullptr, &shown.dacl, nullptr, &raw) != ERROR_SUCCESS) {
    return false;
  }
  shown.descriptor.Reset(raw);
  DWORD revision = 0;
  return ::GetSecurityDescriptorControl(raw, &shown.control, &revision) && shown.owner != nullptr &&
         shown.dacl != nullptr;
}

bool SameList(const ACL* left, const ACL* right) {
  if (left->AceCount != right->AceCount) return false;
  for (DWORD i = 0; i < left->AceCount; ++i) {
    void* a = nullptr;
    void* b = nullptr;
    if (!::GetAce(const_cast<ACL*>(left), i, &a) || !::GetAce(const_cast<ACL*>(right), i, &b)) return false;
    const auto* ha = static_cast<const ACE_HEADER*>(a);
    const auto* hb = static_cast<const ACE_HEADER*>(b);
    if (ha->AceType != ACCESS_ALLOWED_ACE_TYPE || hb->AceType != ACCESS_ALLOWED_ACE_TYPE ||
        ha->AceFlags != hb->AceFlags) {
      return false;
    }
    auto* ea = static_cast<ACCESS_ALLOWED_ACE*>(a);
    auto* eb = static_cast<ACCESS_ALLOWED_ACE*>(b);
    if (ea->Mask != eb->Mask || !SameSid(&ea->SidStart, &eb->SidStart)) return false;
  }
  return true;
}

// Whether the folder held by `folder` shows exactly what a folder made now
// beside it with the owner and list of `sddl` shows: holding it as it is
// changes nothing of it. Compared with such a folder rather than with the
// text, so that a file system that keeps lists its own way (as host mode
// bits, with the running account as owner) answers the same for a folder
// made with that list in an earlier run. Only a folder owned by the owner
// asked for, or by the account this process runs as, is compared: for
// another (the system's installer service owns the system's folders)
// nothing is made beside it.
bool HasOwnerAndListOf(HANDLE folder, HANDLE parent, const wchar_t* sddl) {
  ShownSecurity found;
  if (!ReadShown(folder, found)) return false;
  alignas(SID) BYTE administrators[SECURITY_MAX_SID_SIZE] = {};
  DWORD sid_size = sizeof(administrators);
  if (!::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &sid_size)) return false;
  if (!SameSid(found.owner, administrators) && !SameSid(found.owner, Token().user())) return false;
  const ScopedKernelHandle probe = CreateProbeFolder(parent, L"list-probe-", sddl, kNewFolderAccess);
  ShownSecurity made;
  if (!probe || !ReadShown(probe.Get(), made)) return false;
  return SameSid(found.owner, made.owner) &&
         (found.control & SE_DACL_PROTECTED) == (made.control & SE_DACL_PROTECTED) && SameList(found.dacl, made.dacl);
}

ScopedKernelHandle OwnAt(const std::wstring& path_text, const wchar_t* sddl, FoundFiles found_files) {
  std::wstring path = path_text;
  while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  const size_t last = path.find_last_of(L"\\/");
  if (last == std::wstring::npos || last + 1 >= path.size()) return Refused(path, "no parent", ERROR_BAD_PATHNAME);
  // "X:\" keeps its separator: "X:" alone names the drive's current folder.
  const std::wstring parent_path = path.substr(0, last == 2 && path[1] == L':' ? last + 1 : last);
  const ScopedKernelHandle parent = OpenFolderAt(parent_path, FILE_READ_ATTRIBUTES | FILE_TRAVERSE);
  if (!parent) return Refused(parent_path, "parent is no plain folder", ::GetLastError());
  return OwnFolderIn(parent.Get(), path, sddl, found_files);
}

}  // namespace

ScopedKernelHandle OwnFolderIn(HANDLE parent, const std::wstring& path, const wchar_t* sddl, FoundFiles found_files) {
  const size_t last = path.find_last_of(L"\\/");
  const std::wstring name = last == std::wstring::npos ? path : path.substr(last + 1);
  if (!IsPlainName(name)) return Refused(path, "no plain name", ERROR_BAD_PATHNAME);
  return Own({parent, path, name, sddl, found_files});
}

ScopedKernelHandle TakeOverAdminOnlyFolderIn(HANDLE parent, const std::wstring& path,
                                             const FilesToHandOver& hand_over) {
  const size_t last = path.find_last_of(L"\\/");
  const std::wstring name = last == std::wstring::npos ? path : path.substr(last + 1);
  if (!IsPlainName(name)) return Refused(path, "no plain name", ERROR_BAD_PATHNAME);
  return Own({parent, path, name, kAdminOnlyFolderSddl, FoundFiles::kKeptOnlyWhenNobodyElseCouldChangeThem,
              &hand_over});
}

std::vector<std::wstring> CopyVerifiedFilesInto(HANDLE from, const std::wstring& from_path, const Folder& into,
                                               const FilesToHandOver& files) {
  std::vector<std::wstring> copied;
  if (!into) return copied;
  for (const std::wstring& name : files.names) {
    const ScopedKernelHandle file =
        OpenVerifiedFile(from, from_path, name, kCopyAccess, files, "copied from the folder given");
    if (!file) continue;
    const std::wstring path = into.path() + L'\\' + name;
    // Freed only now that there is a file to put there.
    const std::optional<PlainName> plain = PlainName::Of(name);
    if (!plain || !FreeNameIn(into, *plain)) {
      PRODUCT_LOG("file not copied from the folder given, its name is not free: {} (error {})", WideToUtf8(path),
                  ::GetLastError());
      continue;
    }
    const ScopedKernelHandle copy = CreateNewFileIn(into, *plain, FILE_WRITE_DATA | FILE_READ_ATTRIBUTES | DELETE);
    if (!copy) {
      PRODUCT_LOG("file not copied from the folder given, not made: {} (error {})", WideToUtf8(path),
                  ::GetLastError());
      continue;
    }
    if (!CopyContent(file.Get(), copy.Get())) {
      const DWORD error = ::GetLastError();
      // Never left half written under the name of a whole one.
      (void)nt::MarkForDeletion(copy.Get());
      PRODUCT_LOG("file not copied from the folder given: {} (error {})", WideToUtf8(path), error);
      continue;
    }
    PRODUCT_LOG("file copied from the folder given: {}\\{} into {}", WideToUtf8(from_path), WideToUtf8(name),
                WideToUtf8(into.path()));
    copied.push_back(name);
  }
  return copied;
}

std::size_t RemoveRenamedAsideIn(const Folder& folder, const PlainName& name) {
  if (!folder) return 0;
  std::vector<std::wstring> found;
  {
    WIN32_FIND_DATAW data;
    const std::wstring pattern = folder.path() + L'\\' + std::wstring(name) + kRenamedAside + L'*';
    ScopedFindHandle find(
        ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
    if (!find) return 0;
    do {
      // A link of that name is nobody's rename: it stays.
      if (KindOfFound(data).IsPlainFolder() && IsRenamedAsideName(data.cFileName, name)) {
        found.emplace_back(data.cFileName);
      }
    } while (::FindNextFileW(find.Get(), &data));
  }
  // A run renames aside at most one folder of a name, so more than a few
  // are no leftovers of the installer's: whoever can write the data folder
  // can make them, with entries that never go, and each run would walk them
  // all again. A few are removed per run; the rest wait for later runs.
  std::size_t left = found.size() > kRenamedAsideRemovalsPerRun ? found.size() - kRenamedAsideRemovalsPerRun : 0;
  if (left > 0) found.resize(kRenamedAsideRemovalsPerRun);
  for (const std::wstring& aside : found) {
    const std::wstring path = folder.path() + L'\\' + aside;
    if (DeleteRenamedAsideTree(path, RemovableAside()).Succeeded()) {
      PRODUCT_LOG("folder an earlier run renamed away removed: {}", WideToUtf8(path));
    } else {
      PRODUCT_LOG("folder an earlier run renamed away not removed: {}", WideToUtf8(path));
      ++left;
    }
  }
  return left;
}

ScopedKernelHandle MakeNewAdminOnlyFolderIn(HANDLE parent, const std::wstring& path) {
  const size_t last = path.find_last_of(L"\\/");
  const std::wstring name = last == std::wstring::npos ? path : path.substr(last + 1);
  if (!IsPlainName(name)) return Refused(path, "no plain name", ERROR_BAD_PATHNAME);
  if (!KeepsAccessLists(parent)) return Refused(path, "its volume keeps no access lists", kNoAccessListsError);
  std::unique_lock judging(Judging());
  ScopedKernelHandle made = CreateFolderHeld(parent, name, kAdminOnlyFolderSddl);
  if (made) {
    RememberOwnFolder(path, made.Get(), kAdminOnlyFolderSddl);
    return made;
  }
  if (::GetLastError() != ERROR_ALREADY_EXISTS) return Refused(path, "not created", ::GetLastError());
  ScopedKernelHandle look = OpenFolderIn(parent, name, path);
  if (!look) {
    const DWORD error = ::GetLastError();
    return Refused(path, error == kLinkRefusedError ? "not a plain folder" : "not opened", error);
  }
  if (FindOwnFolder(path, look.Get(), parent, kAdminOnlyFolderSddl) == OwnFolderMatch::kOwn) return look;
  if (HasOwnerAndListOf(look.Get(), parent, kAdminOnlyFolderSddl)) {
    RememberOwnFolder(path, look.Get(), kAdminOnlyFolderSddl);
    return look;
  }
  // Somebody's folder, or the system's: neither its owner, its list, its
  // name nor what it holds is any business of a path given from outside.
  return Refused(path, "found, left as it is", ERROR_ALREADY_EXISTS);
}

ScopedKernelHandle MakeAdminOnlyFolder(const std::wstring& path) {
  return OwnAt(path, kAdminOnlyFolderSddl, FoundFiles::kKeptOnlyWhenNobodyElseCouldChangeThem);
}

ScopedKernelHandle MakeAdminOnlyWorkFolder(const std::wstring& path) {
  return OwnAt(path, kAdminOnlyFolderSddl, FoundFiles::kReplaced);
}

ScopedKernelHandle MakeFolderWithOwnList(const std::wstring& path, const wchar_t* sddl) {
  return OwnAt(path, sddl, FoundFiles::kKeptOnlyWhenNobodyElseCouldChangeThem);
}

ScopedKernelHandle TakeOverFolder(const std::wstring& path, const wchar_t* sddl) {
  return OwnAt(path, sddl, FoundFiles::kKeptOnlyWhenNobodyElseCouldChangeThem);
}

}  // namespace base
