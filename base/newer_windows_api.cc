#include "base/newer_windows_api.h"

namespace base {

namespace {

// kernel32.dll is in every process from its start, so taking its handle
// loads nothing and owns nothing; a function it lacks comes back null.
template <typename Fn>
Fn Kernel32Function(const char* name) {
  const HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
  if (kernel32 == nullptr) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(kernel32, name)));
}

}  // namespace

FILETIME PreciseSystemTimeAsFileTime() {
  using Fn = VOID(WINAPI*)(LPFILETIME);
  static const Fn precise = Kernel32Function<Fn>("GetSystemTimePreciseAsFileTime");
  FILETIME now{};
  if (precise != nullptr) {
    precise(&now);
  } else {
    ::GetSystemTimeAsFileTime(&now);
  }
  return now;
}

namespace {

using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);

SetDefaultDllDirectoriesFn SetDefaultDllDirectoriesFunction() {
  static const auto function = Kernel32Function<SetDefaultDllDirectoriesFn>("SetDefaultDllDirectories");
  return function;
}

}  // namespace

bool LibrarySearchFlagsAvailable() { return SetDefaultDllDirectoriesFunction() != nullptr; }

bool SetDefaultDllDirectoriesIfAvailable(DWORD directory_flags) {
  const SetDefaultDllDirectoriesFn set_default = SetDefaultDllDirectoriesFunction();
  return set_default != nullptr && set_default(directory_flags) != FALSE;
}

}  // namespace base
