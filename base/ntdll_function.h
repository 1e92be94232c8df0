// Binds a native call of ntdll.dll at run time. ntdll.dll is mapped into every
// process before its first instruction: its handle loads nothing and owns
// nothing, and the program imports nothing new.
#pragma once

#include <windows.h>
#include <winternl.h>

namespace base::nt {

// What a native call answers when this ntdll.dll does not have it.
inline constexpr NTSTATUS kProcedureNotFound = static_cast<NTSTATUS>(0xC000007AL);  // STATUS_PROCEDURE_NOT_FOUND

template <typename Fn>
Fn NtdllFunction(const char* name) {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(ntdll, name)));
}

}  // namespace base::nt
