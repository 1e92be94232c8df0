// The entries of a file's or folder's access list, one value each, as the
// judges of who else may move, change or delete it weigh them. Read in one
// place, so that every judge sees an entry the same way: its account, its
// rights with generic ones mapped as a file's, whether it applies to the
// object itself, and whether it is the object's own or inherited.
// Private to base/: its callers are the folder judges.
#pragma once

#include <windows.h>

#include <vector>

namespace base {

// One entry of an access list.
struct AccessGrant {
  // The entry as it stands in the list, for a list made anew from it.
  const ACE_HEADER* entry = nullptr;
  BYTE type = 0;  // ACCESS_ALLOWED_ACE_TYPE, ACCESS_DENIED_ACE_TYPE, ...
  // An allow of any kind: plain, conditional, for an object type, or both.
  bool allows = false;
  // A denial of any of those kinds.
  bool denies = false;
  // The account of an allow or a denial; null for any other kind.
  PSID sid = nullptr;
  // The rights as written, and with generic rights mapped as a file's
  // (MAXIMUM_ALLOWED stays as written: it maps to nothing). Zero for an
  // entry that neither allows nor denies.
  ACCESS_MASK mask = 0;
  ACCESS_MASK rights = 0;
  // It applies to the object itself; else it is only handed down
  // (inherit-only) to what the object holds.
  bool on_object = false;
  // It came from above rather than being the object's own.
  bool inherited = false;
  // What it hands down to what is made in the object: OBJECT_INHERIT_ACE to
  // files, CONTAINER_INHERIT_ACE to folders; zero for nothing.
  BYTE handed_down = 0;
};

// Which entries a reading keeps.
enum class GrantsOn {
  kObject,          // those that apply to the object itself
  kObjectAndBelow,  // every one, those only handed down included
};

// The owner and the access list of a security descriptor, and the entries of
// that list. Points into the descriptor: valid while it is.
struct ObjectGrants {
  // The owner and the list could be read at all.
  bool readable = false;
  PSID owner = nullptr;
  // Null when the descriptor has none, or a null one: either lets everybody
  // do anything.
  PACL list = nullptr;
  // In the list's order.
  std::vector<AccessGrant> grants;
  // Every entry of the list could be read (false without a list). Else
  // `grants` holds those before the first that could not: a judge that
  // weighs them one after the other answers for them as it would for the
  // whole list, then as for an unreadable one.
  bool whole = false;
};

ObjectGrants ReadObjectGrants(PSECURITY_DESCRIPTOR descriptor, GrantsOn on);

}  // namespace base
