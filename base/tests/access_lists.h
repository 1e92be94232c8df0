// Access lists as the installer's hostile tests plant and read them: a
// user's folder or file open to everyone, and who besides the system and
// administrators may write to a path, as the file system reads it back.
#pragma once

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "base/scoped_handle.h"

namespace base::testing {

// A list that lets everyone do everything, as a hostile user leaves on a
// folder or file of their own where the installer will look.
inline constexpr wchar_t kOpenSddl[] = L"D:P(A;OICI;FA;;;WD)";
// A folder of the user's that everyone may read and run from, and only
// administrators change. Wine keeps a folder's list as mode bits, shows each
// grant as handed down, and hands it down into a list set on a folder below
// even when that list is protected, which Windows does not: a test that
// reads back a list set below a folder of the user's plants this one there.
inline constexpr wchar_t kReadableSddl[] = L"D:P(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;WD)";

// Wine keeps no access list of its own on files: it turns the one it is
// given into the host's mode bits and shows one made from them, with the
// calling user as owner, whatever owner it was given.
inline bool UnderWine() { return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// The accounts besides the system, administrators and the owner that the
// access list of `path`, read back from the file system, lets write to it,
// delete it or change its list, as SID text.
inline std::vector<std::wstring> OtherWriters(const std::wstring& path) {
  PSECURITY_DESCRIPTOR raw = nullptr;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &owner, nullptr, &dacl, nullptr, &raw) != ERROR_SUCCESS) {
    return {L"<unreadable>"};
  }
  ScopedLocalMemory descriptor(raw);
  if (dacl == nullptr) return {L"<no list: everyone>"};
  constexpr DWORD kWrite = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                           FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER | DELETE | GENERIC_WRITE | GENERIC_ALL;
  std::vector<std::wstring> writers;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(dacl, i, &ace)) return {L"<unreadable entry>"};
    if (static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    if ((allowed->Mask & kWrite) == 0 || ::IsWellKnownSid(sid, WinLocalSystemSid) ||
        ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || (owner != nullptr && ::EqualSid(sid, owner))) {
      continue;
    }
    wchar_t* text = nullptr;
    ::ConvertSidToStringSidW(sid, &text);
    ScopedLocalMemory owned(text);
    writers.push_back(text != nullptr ? text : L"<sid>");
  }
  return writers;
}

// The access list of `path`, read back, lets everyone (the world) in at all.
inline bool GrantsEveryone(const std::wstring& path) {
  PSECURITY_DESCRIPTOR raw = nullptr;
  PACL dacl = nullptr;
  if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &raw) != ERROR_SUCCESS) {
    return true;
  }
  ScopedLocalMemory descriptor(raw);
  if (dacl == nullptr) return true;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(dacl, i, &ace)) return true;
    if (static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if (::IsWellKnownSid(const_cast<DWORD*>(&allowed->SidStart), WinWorldSid) && allowed->Mask != 0) return true;
  }
  return false;
}

inline bool OwnedByAdministrators(const std::wstring& path) {
  PSECURITY_DESCRIPTOR raw = nullptr;
  PSID owner = nullptr;
  if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                              nullptr, &raw) != ERROR_SUCCESS) {
    return false;
  }
  ScopedLocalMemory descriptor(raw);
  return owner != nullptr && ::IsWellKnownSid(owner, WinBuiltinAdministratorsSid);
}

// Gives `path` the calling user as owner and the open list (or `sddl`).
inline bool OpenUp(const std::wstring& path, const wchar_t* sddl = kOpenSddl) {
  ScopedLocalMemory descriptor;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, descriptor.Receive(),
                                                               nullptr)) {
    return false;
  }
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ::GetSecurityDescriptorDacl(descriptor.Get(), &present, &dacl, &defaulted);
  ScopedKernelHandle token;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.Receive())) return false;
  alignas(TOKEN_USER) BYTE user[256];
  DWORD size = 0;
  if (!::GetTokenInformation(token.Get(), TokenUser, user, sizeof(user), &size)) return false;
  std::wstring name = path;
  return ::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                 OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                     PROTECTED_DACL_SECURITY_INFORMATION,
                                 reinterpret_cast<TOKEN_USER*>(user)->User.Sid, nullptr, dacl,
                                 nullptr) == ERROR_SUCCESS;
}

}  // namespace base::testing
