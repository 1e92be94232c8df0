// The handler std::terminate calls in this program. libstdc++'s default one
// prints the uncaught exception's demangled type to stderr, then aborts; with
// it the link brings in the whole C++ name demangler (some 45 KB of the
// shipped program). The installer is a window program: its stderr goes
// nowhere, so the text was never seen. The crash handler cannot record an
// uncaught throw either (it sees every throw before anything catches it, and
// lets them all pass), so the line is written here, with the exception's
// type as the compiler names it. Defined here, in the program's own objects,
// the linker takes this definition and leaves libstdc++'s out.
//
// The process then ends as a crash, not through std::abort: the C runtime's
// abort ends it with 3, which whoever started the installer reads as its
// result code of a failed setup. It ends with the system's code of a
// process that failed fast instead, the code abort itself gives where the C
// runtime reports faults to the system, and no handler runs after the line.
#include <windows.h>

#include <cstdlib>
#include <exception>

#include "base/abrupt_end.h"
#include "src/common/diagnosis/crash_handler.h"

namespace __gnu_cxx {

void __verbose_terminate_handler() {
  // What the process holds that must not outlive it goes before anything
  // else: the line below may itself fail in a process in this state.
  base::RunAbruptEndCleanup();
  diagnosis::LogTermination();
  constexpr UINT kFailedFast = 0xC0000409;  // STATUS_STACK_BUFFER_OVERRUN, the fail-fast status
  ::TerminateProcess(::GetCurrentProcess(), kFailedFast);
  // Reached only when the system refused to end the process.
  std::abort();
}

}  // namespace __gnu_cxx
