// The rig's shell link with an AppUserModel id: Wine's own link takes the id
// through its property store and keeps nothing. A test registers this DLL
// in the test prefix as the ShellLink class while a case runs; every call
// goes to Wine's real link object, except the property store, which keeps
// System.AppUserModel.ID inside the link's own bytes, as Windows does: a
// property store data block (serialized property storage) before the
// link's last, empty block, written by the link's stream and file saves and
// read by its loads. Wine's link is handed its bytes without that block.
//
// A case may also stand for a user who acts while the link is saved: before
// its next save writes anything, the link renames away the file at
//   HKCU\Software\QlTest\ShellLinkStandIn  REG_SZ PlantName
// and makes that name a second name (hard link) of the file at REG_SZ
// PlantTarget, once (the values go).
#pragma once

inline constexpr wchar_t kShellLinkStandInKey[] = L"Software\\QlTest\\ShellLinkStandIn";
inline constexpr wchar_t kPlantNameValue[] = L"PlantName";
inline constexpr wchar_t kPlantTargetValue[] = L"PlantTarget";

inline constexpr wchar_t kShellLinkClassKey[] = L"Software\\Classes\\CLSID\\{00021401-0000-0000-C000-000000000046}";
