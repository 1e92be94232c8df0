// Test support: CreateProcessW for the rig's own child processes.
#pragma once

#include <windows.h>

#include <cstdio>

namespace testing_process {

// Wine now and then fails a process creation with ERROR_INTERNAL_ERROR: the
// new process died in Wine's own start-up, before any code of the program ran.
// The cause found (randomized addresses, about one start in 8,000) is gone
// where Wine runs as the rig runs it (tools/wine64.sh); another is not ruled
// out, and a Wine started another way still meets that one. Such a start is
// made again, a few times at most, and said on stderr; every other failure
// stands, with its error code kept.
inline BOOL CreateChild(const wchar_t* application, wchar_t* command_line, SECURITY_ATTRIBUTES* process_attributes,
                        SECURITY_ATTRIBUTES* thread_attributes, BOOL inherit_handles, DWORD flags, void* environment,
                        const wchar_t* directory, STARTUPINFOW* startup, PROCESS_INFORMATION* info) {
  constexpr int kTries = 4;
  for (int attempt = 1;; ++attempt) {
    if (::CreateProcessW(application, command_line, process_attributes, thread_attributes, inherit_handles, flags,
                         environment, directory, startup, info)) {
      return TRUE;
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_INTERNAL_ERROR || attempt == kTries) {
      ::SetLastError(error);
      return FALSE;
    }
    std::fprintf(stderr, "Wine could not start %ls (error %lu): starting it again\n",
                 command_line != nullptr ? command_line : application, static_cast<unsigned long>(error));
    ::Sleep(100);
  }
}

}  // namespace testing_process
