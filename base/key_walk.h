// Reaching a registry key by its path without following a link key on the
// way. Any user can make a link key in their own hive (HKCU, their classes
// hive) that names any other key, HKLM's included; the registry follows it
// whenever a path passes through it. The installer runs elevated, so a write
// or a removal that followed such a link would reach, with the installer's
// rights, whatever key the user named.
//
// The walk opens the path one element at a time, each relative to the real
// key before it and as itself (REG_OPTION_OPEN_LINK / OBJ_OPENLINK), and looks
// at each for the value that makes a key a link. The one link it goes on
// through is the system's own: Software\Classes of a user's hive names that
// user's classes hive, \REGISTRY\USER\<SID>_Classes. It is taken only when it
// names exactly the classes hive of the user this process runs as, which is
// opened as a key of its own, never through the link.
#pragma once

#include <windows.h>

#include <string_view>

#include "base/scoped_handle.h"

namespace base {

enum class KeyWalkEnd {
  kKey,          // `key` holds the real key the path names
  kLink,         // the path's last element is a link key; `key` holds the link itself
  kMissing,      // an element does not exist (never when creating)
  kThroughLink,  // an element before the last is a link: nothing behind it was opened
  kFailed,       // an open or create failed otherwise (rights, a handle that is no key, no elements)
};

struct WalkedKey {
  ScopedRegKey key;
  KeyWalkEnd end = KeyWalkEnd::kFailed;
};

enum class KeyWalkMode {
  kOpen,    // a missing element ends the walk (kMissing)
  kCreate,  // a missing element is made as a real, non-volatile key (MakeChildKey)
};

// `access` is what the last key is opened with; the walk adds KEY_QUERY_VALUE
// (it looks for the link value) and the 64-bit view. A path with no elements
// (empty, or only separators) names the root itself and fails. A link key at
// the last element is returned as itself (kLink), never made or entered, even
// when creating.
WalkedKey WalkKeyPath(HKEY root, std::wstring_view path, REGSAM access, KeyWalkMode mode);

// One element below `parent`, a real key that a walk reached: opened as
// itself, never made. For going through a tree key by key.
WalkedKey WalkChildKey(HKEY parent, std::wstring_view name, REGSAM access);

// The step a creating walk takes at each element: one element below
// `parent` (a predefined root or a real key), made as a real key when
// missing and opened when there, in one call that takes a link standing
// there as itself (kLink): its target is neither opened nor made, however
// late the link appeared. Fails below a predefined root that stands for no
// one key (the merged classes view).
WalkedKey MakeChildKey(HKEY parent, std::wstring_view name, REGSAM access);

}  // namespace base
