// Why the base library did not hand out a folder or a file, or did not load
// a library: the one answer of every hold, walk, open and load of the
// elevated installer. Callers tell a link from other failures by kLink, and
// GetLastError then says kLinkRefusedError (base/link_refusal.h).
#pragma once

#include "base/link_refusal.h"

namespace base {

enum class Refusal {
  kNone,
  kMissing,  // an element, or the file, does not exist (and was not to be made)
  kLink,     // an element, or the file, is a junction, a symbolic link, or of the other kind than asked for
  kFailed,   // anything else: no root, a path outside it, an error, a folder or file not held
  kFound,    // the last element, to be made new, was found there (and left as it is)
  // An element to be made or taken over with an access list of its own
  // stands on a volume that keeps none (base/volume_access_lists.h).
  kNoAccessLists,
  // An element others than the walk trusts could move away, or change
  // (FolderCreation::judged).
  kUntrusted,
  kRefused,    // a library's check turned the held file down
  kNotLoaded,  // the loader failed on the checked library
};

}  // namespace base
