// Whether the running program's token counts as a member of the built-in
// Administrators group: what the rig's stand-ins report so that a test can
// tell a program started with the installer's rights from one started
// without them.
#pragma once

#include <windows.h>

namespace testing_process {

inline bool IsAdminMember() {
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof(sid);
  BOOL member = FALSE;
  if (!::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &size)) return false;
  if (!::CheckTokenMembership(nullptr, sid, &member)) return false;
  return member != FALSE;
}

}  // namespace testing_process
