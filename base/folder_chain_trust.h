// Whether the folders above one the elevated installer makes admin-only keep
// it where it is. A folder's own list protects its content only while it
// stays at its name: whoever may delete or rename the folder away through
// its parent (delete child there, or delete, list or owner rights on the
// parent itself, which give those) can put a folder of their own at that
// name once the run is over, and whatever the installer registered to run
// from there (the uninstall entry, the URL handler, a service) runs their
// code. A user owns any folder they make first, at a drive root for one.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace base {

// Why the folder of `descriptor` (owner and list) does not keep in place
// what is made in it: owned by anybody but the system, administrators, the
// system's installer service, `token_owner` or `shown_owner` (see
// OthersCouldChange, base/admin_only_folder.h), or an entry that applies to
// the folder itself grants anybody else delete, delete child, a change of
// its list or of its owner, or a generic right that holds one of them.
// Entries only handed down (inherit-only) are no grant on the folder, and a
// right to add files or folders is none to take any away. Empty when it
// keeps them.
// A drive's root cannot itself be renamed or deleted: for a root, `is_root`,
// the delete right on it is no grant to move its content.
std::string WhyOthersCouldMoveContent(PSECURITY_DESCRIPTOR descriptor, PSID token_owner, PSID shown_owner,
                                      bool is_root = false);

// A second drive's root hands "Authenticated Users: Modify" (delete
// included) down to every folder made on it: "X:\Program Files" made there
// by any elevated program, the maker's folder in it and what an earlier
// install put below them all have it. Such a folder, owned by the system,
// administrators or the installer service and given to others nothing but
// what it inherits, is nobody's planting: what it lacks is a list of its own.
// A folder somebody opened on purpose carries the grant as its own entry, or
// is theirs.
//
// Whether the folder of `descriptor` is such a folder for `rights`: its
// owner trusted (as WhyOthersCouldMoveContent trusts one), some entry
// granting anybody else any of `rights` (generic rights mapped as a file's),
// and every such entry, and any granting a right no look can weigh
// (MAXIMUM_ALLOWED), a plain grant it inherits. An entry only handed down
// grants nothing on the folder and is not asked about.
bool OthersHoldRightsOnlyByInheritance(PSECURITY_DESCRIPTOR descriptor, PSID token_owner, PSID shown_owner,
                                       DWORD rights);

// The list of such a folder made its own: protected (nothing above reaches
// in any longer), each of its entries kept as its own, those that grant
// anybody else on the folder itself without delete, delete child, a change
// of the list or of the owner. What it hands down to what is made in it
// stays as it was: an entry that applies to both is split in two, one for
// the folder alone without those rights and one only handed down with all
// it had. Others keep what they could do in the folder and below it, but
// take nothing away from it. Empty when the folder is no such folder for
// delete, delete child, list or owner rights
// (OthersHoldRightsOnlyByInheritance).
// A handle opened before the list is set keeps the rights it was opened
// with: where others are given a change of the list or of the owner, one of
// them may hold such a handle and give the rights back once the run is
// over, so such a folder gets no list in place (empty) and is refused.
std::vector<BYTE> ListTightenedInPlace(PSECURITY_DESCRIPTOR descriptor, PSID token_owner, PSID shown_owner);

// Whether the list of `descriptor` lets every user of the machine
// (everyone, authenticated users, users, the interactive user) or the
// account this process runs as (whose unelevated programs are the user's)
// delete the file or folder itself: an entry that applies to it grants
// delete (generic rights mapped as a file's), and no entry denies delete to
// anybody. A grant to one other account alone does not: the user who could
// have moved the folder it lies in may not be that account. Whatever cannot
// be read or weighed does not either.
bool UsersMayDelete(PSECURITY_DESCRIPTOR descriptor);

// Whose folders a walk from a drive's or share's root down may pass through.
enum class ChainTrust {
  // The system's, administrators' and the installer service's, and what this
  // process makes: nobody else may move any of them away.
  kMachine,
  // Those and the token's user's: a user folder (their temporary or
  // application data folder, their Desktop) named outside their profile, on
  // another drive or a share. Nobody else may move any folder on the way
  // away, nor change the last one, the folder handed out: a folder another
  // user may write in is theirs as well, and what the elevated installer
  // writes or reads there would be shared with them.
  kUser,
};

// Judges the folders of one path, one after the other from its drive's or
// share's root down, as WhyOthersCouldMoveContent judges a folder, each
// through a handle that may read its owner and list (READ_CONTROL).
class ChainJudge {
 public:
  // `root`: the drive's or share's root, held while the judge is used; a
  // file system that keeps no owner of its own is asked for the one it shows
  // there (OwnerShownForAllIn), only when a folder looks like somebody
  // else's.
  ChainJudge(ChainTrust trust, HANDLE root) : trust_(trust), root_(root) {}

  // Why others could move the folder held by `held` away, or, for the last
  // folder of a kUser walk (`last`), change what it holds; empty when nobody
  // but the trusted could. `is_root`: the drive's or share's root itself.
  std::string WhyUntrusted(HANDLE held, bool is_root, bool last);

  // For a kMachine walk, the list the folder held by `held` (not a root)
  // would keep its content in place with (ListTightenedInPlace): empty when
  // it has none, when it needs none, or for a kUser walk.
  std::vector<BYTE> TightenedList(HANDLE held, bool is_root);


 private:
  ChainTrust trust_;
  HANDLE root_;
  std::optional<PSID> shown_owner_;
};

// The first folder above a folder the installer is to make its own that does
// not keep it in place, and why; `folder` empty when every one does.
struct UntrustedParent {
  std::wstring folder;
  std::string why;
  explicit operator bool() const { return !folder.empty(); }
};

// Judges, from the drive root down, the root of `folder` (a full path on a
// drive letter) and every existing folder between it and `folder` itself,
// which the caller makes or takes over: the installer makes the folders
// missing on the way in the last one that stands, the root included, which
// a volume formatted elsewhere may leave open to everybody. Each is opened in the one before it, never through a
// link: a link on the way, or a path on no drive letter, is untrusted. The
// first missing element (the drive itself included) ends the walk: the
// installer makes the rest itself, with the list it chooses. A folder whose
// list the walk that makes the folders will make its own (ChainJudge::
// TightenedList) keeps it: that walk holds it and tightens it in place
// before anything is made below it.
UntrustedParent FirstUntrustedParent(const std::wstring& folder);

}  // namespace base
