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
// installer makes the rest itself, with the list it chooses.
UntrustedParent FirstUntrustedParent(const std::wstring& folder);

}  // namespace base
