// The native registry calls the Win32 layer does not offer: making or opening
// one key relative to a key handle while taking a link key there as the key
// itself, deleting the very key a handle holds, and asking a handle which key
// it holds. Bound at run time from ntdll.dll, like the native file calls.
#pragma once

#include <windows.h>
#include <winternl.h>

#include <optional>
#include <string>
#include <string_view>

namespace base::nt {

// NtCreateKey of the one element `name` below the key handle `parent` (a
// real handle, not a predefined root such as HKEY_CURRENT_USER), with
// OBJ_OPENLINK: a link key standing at `name` is opened as itself and its
// target is neither opened nor made. `*disposition` (when given) says whether
// the key was created (REG_CREATED_NEW_KEY) or already there. Returns the
// NTSTATUS; `*key` is set only on success.
NTSTATUS CreateKeyNoFollow(HKEY* key, ACCESS_MASK access, HKEY parent, std::wstring_view name, ULONG options,
                           ULONG* disposition);

// NtDeleteKey: removes the key the handle (opened with DELETE) holds; for a
// link key opened as itself, the link, never its target.
NTSTATUS DeleteKey(HKEY key);

// The key's full native name ("\REGISTRY\USER\S-1-5-...\Software\..."), as
// the registry stores the case of each element; nothing for a predefined
// root or a handle that is no key.
std::optional<std::wstring> KeyName(HKEY key);

}  // namespace base::nt
