#include "base/access_grants.h"

#include <windows.h>

namespace base {
namespace {

bool IsAllowKind(BYTE type) {
  return type == ACCESS_ALLOWED_ACE_TYPE || type == ACCESS_ALLOWED_CALLBACK_ACE_TYPE ||
         type == ACCESS_ALLOWED_OBJECT_ACE_TYPE || type == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE;
}

bool IsDenyKind(BYTE type) {
  return type == ACCESS_DENIED_ACE_TYPE || type == ACCESS_DENIED_CALLBACK_ACE_TYPE ||
         type == ACCESS_DENIED_OBJECT_ACE_TYPE || type == ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE;
}

// An object entry keeps its account after the object types its flags say it
// names; the others right after the mask. Allows and denies of a family
// share their layout.
PSID AccountOf(const ACE_HEADER* header) {
  switch (header->AceType) {
    case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
    case ACCESS_DENIED_OBJECT_ACE_TYPE:
    case ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE: {
      const auto* ace = reinterpret_cast<const ACCESS_ALLOWED_OBJECT_ACE*>(header);
      const BYTE* sid = reinterpret_cast<const BYTE*>(&ace->ObjectType);
      if ((ace->Flags & ACE_OBJECT_TYPE_PRESENT) != 0) sid += sizeof(GUID);
      if ((ace->Flags & ACE_INHERITED_OBJECT_TYPE_PRESENT) != 0) sid += sizeof(GUID);
      return const_cast<BYTE*>(sid);
    }
    default:
      return const_cast<DWORD*>(&reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header)->SidStart);
  }
}

}  // namespace

ObjectGrants ReadObjectGrants(PSECURITY_DESCRIPTOR descriptor, GrantsOn on) {
  ObjectGrants access;
  PSID owner = nullptr;
  PACL list = nullptr;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  if (descriptor == nullptr || !::GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) ||
      !::GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted)) {
    return access;
  }
  access.readable = true;
  access.owner = owner;
  access.list = present ? list : nullptr;
  if (access.list == nullptr) return access;
  GENERIC_MAPPING file_mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
  for (DWORD i = 0; i < access.list->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(access.list, i, &ace)) return access;
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    AccessGrant grant;
    grant.entry = header;
    grant.type = header->AceType;
    grant.on_object = (header->AceFlags & INHERIT_ONLY_ACE) == 0;
    grant.inherited = (header->AceFlags & INHERITED_ACE) != 0;
    grant.handed_down = header->AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
    if (on == GrantsOn::kObject && !grant.on_object) continue;
    grant.allows = IsAllowKind(header->AceType);
    grant.denies = IsDenyKind(header->AceType);
    if (grant.allows || grant.denies) {
      grant.sid = AccountOf(header);
      grant.mask = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header)->Mask;
      grant.rights = grant.mask;
      ::MapGenericMask(&grant.rights, &file_mapping);
    }
    access.grants.push_back(grant);
  }
  access.whole = true;
  return access;
}

}  // namespace base
