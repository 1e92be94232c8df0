// Folders the elevated installer reaches, and the one type that holds one.
//
// Where a walk starts. Every Folder is held element by element from a root
// that the system, not the user, names:
//  - Program Files on the system drive, and the maker's folder in it (or in
//    "X:\Program Files" on a second drive the installer chose for the
//    install, walked from that drive's root): the installer's own install
//    folder is walked with each element judged as the machine's
//    (ChainTrust::kMachine, base/folder_chain_trust.h);
//  - the data root, "C:\QuilloraneData" or what the machine's key names,
//    whose folders the product's other programs write without elevation:
//    walked from its drive's root;
//  - the user's profile folder, as the machine's profile list names it, and
//    the user's temporary and application data folders at or below it, or
//    elsewhere on a drive or share where nobody but the user, the system and
//    administrators could move them (base/user_profile_root.h);
//  - any drive's or share's root (VolumeRootOf, ShareRootOf), for a path a
//    caller was given.
// The root itself is taken as it is; each element below it is opened in the
// one held before it and stays open without delete sharing while the Folder
// lives, so nobody can rename one away and put another in its place.
//
// What the last element becomes (FolderLeaf): a folder found as it is, or
// made as every element above it is; admin-only, so that nobody but
// administrators and the system can write what the installer runs from; a
// work folder, admin-only with its content written anew every time; a new
// admin-only folder, made by this call and none found there, for a path a
// caller's untrusted word names; or one with its own list that the installer
// takes over wherever it is found (the product's folders), on a second drive
// together with the folders above it that only inherit what lets others
// move them.
//
// What is refused, and why (Refusal, base/refusal.h):
//  - a link at any level: a junction, a symbolic link, or a file where a
//    folder is to be. Its owner would choose where the installer writes;
//  - a folder others could move or change, where the walk is judged: a
//    folder of theirs on the way would let them put their own in its place
//    once the installer has registered something to run from it;
//  - a name that is not plain (base/plain_name.h): Windows trims trailing
//    dots and blanks and turns device names into devices, so the path asked
//    again would reach another entry than the one the handle found;
//  - a folder with a list of its own on a volume that keeps none (FAT32,
//    exFAT): admin-only there in name only.
// Every refusal is one line of the product log (unless the caller asked to
// log it itself) and leaves the reason in the Folder.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/folder_chain_trust.h"
#include "base/link_refusal.h"
#include "base/plain_name.h"
#include "base/refusal.h"
#include "base/scoped_handle.h"

namespace base {

// The access list of Program Files on the system drive, as security
// descriptor text: the system and administrators control it, users read and
// run, the creator of anything below owns what they made. Protected, so that
// a drive root's list (where users may write) does not reach in.
extern const wchar_t kProgramFilesFolderSddl[];
// The same list with administrators as owner, for a folder the installer
// takes over whoever made it (FolderLeaf::kOwnList).
extern const wchar_t kProgramFilesOwnedFolderSddl[];
// The access list of the folders the installer runs or loads code from
// (FolderLeaf::kAdminOnly, kWork, kNewAdminOnly), as security descriptor
// text: administrators own the folder, they and the system write, users may
// only read and run what is in it. Protected, so nothing of the parent's list
// leaks in.
extern const wchar_t kAdminOnlyFolderSddl[];

// What the last element of a held path becomes.
enum class FolderLeaf {
  // As every element above it: found as it is, or made with the list
  // `FolderCreation::created_sddl` gives.
  kPlain,
  // Admin-only (base/admin_only_folder.h) before anything is written into
  // it: made so from its creation on, or found and judged; one found that
  // holds files others could have changed is refused.
  kAdminOnly,
  // Admin-only, for a folder whose content is written anew every time: one
  // found that others could change is replaced whole, what it held removed
  // with it.
  kWork,
  // Made admin-only by this call, none found there: for a path given from
  // outside, whose folder, when it exists, is somebody's and stays as it is
  // (Refusal::kFound). Made whatever `create` says, which then speaks
  // only of the elements above it.
  kNewAdminOnly,
  // The product's own folders, taken over whoever made them first: made with
  // administrators as owner and Program Files' list
  // (kProgramFilesOwnedFolderSddl), or found and given them: made anew when
  // it holds only folders, kept when it holds files only when others could
  // not have changed it.
  kOwnList,
  // kOwnList for the walk that makes the installer's own install folder (a
  // walk judged as the machine's that creates): an element other than the
  // root that others could move only through what its list inherits (a
  // second drive's "Program Files", base/folder_chain_trust.h) gets that
  // list as its own without their move rights, in place
  // (ChainJudge::TightenedList), and is walked through; a last element that
  // others could change only so and that holds files (an earlier install's
  // folder there) is made anew (FoundFiles::kMadeAnewWhenOthersOnlyInherit).
  // Each is logged once: found again, it needs nothing. Any other walk
  // leaves such a folder as it stands and refuses it, as kOwnList does.
  kTakeOverInherited,
};

struct FolderCreation {
  // Missing elements are made, the last one as `leaf` says. When not, no
  // element is (a leaf policy then judges only a folder found there), but
  // for a last element to be made new (FolderLeaf::kNewAdminOnly).
  bool create = true;
  // The access list every element above the last one that this call makes,
  // and a plain last one, gets from its creation on; null: what the parent
  // hands down.
  const wchar_t* created_sddl = nullptr;
  // What the last element becomes.
  FolderLeaf leaf = FolderLeaf::kPlain;
  // A refusal is left to the caller to log (one that asks again and again
  // for what may not be there logs it once), not logged here.
  bool quiet = false;
  // When set, every element from the root down, the root included, is
  // judged as it is found or made (base/folder_chain_trust.h ChainJudge),
  // not only where a caller looked before: a folder somebody made on the way
  // after that look would otherwise be walked through like any other. The
  // root is then a drive's or share's root. A last element with a policy of
  // its own (any but kPlain) is judged by the rules of that policy instead.
  std::optional<ChainTrust> judged;
};

class Folder;
struct FilesToHandOver;
namespace folder_internal {
// The walk of HoldFolder and HoldFolderHandingOver.
Folder Hold(const std::wstring& root, const std::wstring& path, const FolderCreation& how,
            const FilesToHandOver* hand_over);
}  // namespace folder_internal

// The holder of a folder and of every element from its root down.
class Folder {
 public:
  Folder() = default;
  Folder(Folder&&) = default;
  Folder& operator=(Folder&&) = default;

  bool IsValid() const { return refusal_ == Refusal::kNone; }
  explicit operator bool() const { return IsValid(); }
  // The folder's path (as asked for; empty when refused).
  const std::wstring& path() const { return path_; }
  // The folder itself, opened without delete sharing.
  HANDLE Get() const { return chain_.empty() ? nullptr : chain_.back().Get(); }
  Refusal refusal() const { return refusal_; }
  // Lets every element go.
  void Release() { chain_.clear(); }

  static Folder Refused(Refusal why) {
    Folder refused;
    refused.refusal_ = why;
    return refused;
  }

 private:
  friend Folder folder_internal::Hold(const std::wstring&, const std::wstring&, const FolderCreation&,
                                     const FilesToHandOver*);

  std::wstring path_;
  std::vector<ScopedKernelHandle> chain_;  // the root first
  Refusal refusal_ = Refusal::kFailed;
};

// Holds `path`, which is `root` or a folder below it, element by element from
// `root` on, making the missing ones as `how` says. The root itself is
// trusted as it is (it may be a link: the system gave it), but held too.
// Refused (one line of the product log, the reason in refusal()) when any
// element below the root is a link or no folder, or cannot be made or held.
Folder HoldFolder(const std::wstring& root, const std::wstring& path, const FolderCreation& how = {});

// The one recipe for a folder the elevated process writes code into and runs
// or loads it from later (the archive engine's, the self update's): a work
// folder (FolderLeaf::kWork) held from `root` on. What it holds outlives the
// hold on disk, so the folders above it are judged first, as they stand: one
// that would let others rename the folder away refuses it (Refusal::
// kUntrusted, one line of the product log naming `what`), and nothing is made.
Folder HoldCodeFolder(const std::wstring& root, const std::wstring& path, std::string_view what);

// Of a folder found that others could change, in whose place an admin-only
// one is made: the files that may move into the new one (or, for
// CopyVerifiedFilesInto, be copied). Only the names listed are looked for.
struct FilesToHandOver {
  std::vector<std::wstring> names;
  // The folder they lie in below the one found, and move into below the new
  // one, which is made with it: plain names joined by backslashes; empty:
  // the folder itself.
  std::wstring folder;
  // Whether the file of that name is one to keep, read through `file` alone:
  // the plain file of that one name, open for reading and shared for reading
  // only, so that nobody writes, renames or deletes it while it is read.
  std::function<bool(const std::wstring& name, HANDLE file)> verified;
};

// HoldFolder with FolderLeaf::kAdminOnly (whatever `how.leaf` says) for a
// folder of files that are checked before every use (the downloaded
// archives): a last element found there that others could change and that
// holds more than folders is taken over instead of refused. A folder made
// admin-only from its creation on takes its place, the one found is renamed
// away beside it, and of what that one held only the files `hand_over` names
// and finds verified move into the new one, each given the admin-only owner
// and list as it moves, while still held (a file keeps its list when moved).
// Anything else, folders, links, files of several names and files a handle
// may still write included, stays in the one renamed away, which is then
// removed as far as it can be (what cannot, such as a file held open by
// somebody, stays there, logged, until RemoveRenamedAsideIn removes it in a
// later run). A handle opened on a moved file before, that may change its
// list but not write it, keeps that right: such files are checked again
// before every use. Found otherwise, the folder is judged as kAdminOnly
// judges it. A refused takeover is logged where it was refused.
Folder HoldFolderHandingOver(const std::wstring& root, const std::wstring& path, const FilesToHandOver& hand_over,
                             FolderCreation how = {});

// For a folder the installer may not take over (one a caller's word names
// that somebody made): copies into the held admin-only folder `into` each
// file `files` names that, in the held folder `from`, is the plain file of
// that one name, held shared for reading only (a handle that may write it
// keeps it from being held at all) and verified through that hold; the copy
// is read through the very handle verified. Nothing of the folder found or
// of what it holds changes: neither owner, list, name nor content. A name in
// `into` is freed for the copy (FreeNameIn) only once there is one to put
// there, and the copy, made new there, is removed when it cannot be written
// whole. The files are looked for in `from` itself (`files.folder` is not
// read). Returns the names copied.
std::vector<std::wstring> CopyVerifiedFilesInto(const Folder& from, const Folder& into, const FilesToHandOver& files);

// Removes what a takeover of the folder `name` in the held `folder` renamed
// away there and could not remove in its own run (a file in it was held
// open): the folders of the very name it gives them, "<name>.replaced-" and
// a GUID, each as DeleteRenamedAsideTree (base/delete_tree.h) removes it.
// `folder` is held with every folder above it from its drive on, so its path
// leads nowhere else; a link of that name, and every other name, stays.
// At most kRenamedAsideRemovalsPerRun are tried in one call. Returns the
// number of such folders left.
inline constexpr std::size_t kRenamedAsideRemovalsPerRun = 2;
std::size_t RemoveRenamedAsideIn(const Folder& folder, const PlainName& name);

// Makes the folder `name` in the held `folder`, admin-only from its creation
// on (kAdminOnlyFolderSddl), in the one step that holds it: nobody has a
// handle opened on it before its list. Anything standing at `name`, a folder
// or a link, is refused (ERROR_ALREADY_EXISTS) and left as it is; so is a
// folder on a volume that keeps no access lists (kNoAccessListsError,
// base/volume_access_lists.h). Returns it held without delete sharing, for
// as long as the handle lives; empty, one line of the product log and the
// reason in GetLastError, when it was not made.
ScopedKernelHandle MakeAdminOnlyFolderIn(const Folder& folder, const PlainName& name);

// The folder of a file that lies some folders below a held one, with the
// file's full path.
struct HeldFileFolder {
  Folder folder;  // the file's own folder, held from the root on
  std::wstring file;  // the file's full path; empty when refused
  explicit operator bool() const { return folder.IsValid() && !file.empty(); }
};

// Holds the folders that `relative` ("sub\\tool.exe", or a bare name) leads
// through below the held folder `root`, as HoldFolder holds them, none made,
// for a caller that checks the file and then opens, starts or loads it by
// its full path. That path is looked up again at each use, every folder on
// the way included: one left unheld could be renamed away between the check
// and the use and a junction, or a folder with another file in it, put in
// its place. Keep the result until the use has ended. Refused, with one line
// of the product log naming `what`, when `relative` is not a relative path
// of plain names or a folder on the way is missing, a link or no folder;
// silently when `root` is not held (its holder said why).
HeldFileFolder HoldFolderOfFile(const Folder& root, std::wstring_view relative, std::string_view what);

// Opens the existing folder `path` to be traversed, without delete sharing:
// while the handle lives, nobody can rename or delete it. Empty when it is
// a link or no folder (`why`, when given, then says Refusal::kLink, and
// GetLastError kLinkRefusedError) or cannot be opened (kFailed). Asked by
// name as well as through the handle: Wine opens a link's target in spite of
// FILE_FLAG_OPEN_REPARSE_POINT, but shows the link itself by name.
ScopedKernelHandle HoldPlainFolder(const std::wstring& path, Refusal* why = nullptr);

// The user's temporary folder (GetTempPath) as TakeUserTempFolder takes it
// (base/user_profile_root.h): in its long form, without its trailing
// separator; at or below the token's profile folder, or elsewhere where
// nobody but the user, the system and administrators could move it away or
// change it. One not taken gives way to the profile's own default one (one
// line of the product log, the first time in a process that it is asked
// for). Empty when there is neither. Hold what lies below it with
// HoldUserFolder: the user may have put a link at the folder itself.
std::wstring UserTempRoot();

// "X:\" of a path that starts with a drive letter, else empty.
std::wstring VolumeRootOf(const std::wstring& path);

// "\\server\share" of a path on a share ("\\server\share\..."), both names
// plain; empty for any other path, a device path ("\\?\", "\\.\") included.
std::wstring ShareRootOf(const std::wstring& path);

// `path` is `root` or lies below it (compared without regard to case).
bool IsAtOrBelow(const std::wstring& root, const std::wstring& path);

}  // namespace base
