// Binds a native call of ntdll.dll at run time. ntdll.dll is mapped into every
// process before its first instruction: its handle loads nothing and owns
// nothing, and the program imports nothing new.
#pragma once

#include <windows.h>
#include <winternl.h>
// The native statuses: where <winnt.h> names the same numbers (as exception
// codes), these follow them.
#include <ntstatus.h>

namespace base::nt {

// A native call that this ntdll.dll does not have answers
// STATUS_PROCEDURE_NOT_FOUND.
template <typename Fn>
Fn NtdllFunction(const char* name) {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(ntdll, name)));
}

}  // namespace base::nt
