// The handler std::terminate calls in this program. libstdc++'s default one
// prints the uncaught exception's demangled type to stderr, then aborts; with
// it the link brings in the whole C++ name demangler (some 45 KB of the
// shipped program). The installer is a window program: its stderr goes
// nowhere, so the text was never seen. The crash handler cannot record an
// uncaught throw either (it sees every throw before anything catches it, and
// lets them all pass), so the line is written here, with the exception's
// type as the compiler names it. Defined here, in the program's own objects,
// the linker takes this definition and leaves libstdc++'s out.
#include <cstdlib>
#include <exception>

#include "src/common/diagnosis/crash_handler.h"

namespace __gnu_cxx {

void __verbose_terminate_handler() {
  diagnosis::LogTermination();
  std::abort();
}

}  // namespace __gnu_cxx
