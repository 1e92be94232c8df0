// The handler std::terminate calls in this program. libstdc++'s default one
// prints the uncaught exception's demangled type to stderr, then aborts; with
// it the link brings in the whole C++ name demangler (some 45 KB of the
// shipped program). The installer is a window program: its stderr goes
// nowhere, so the text was never seen, and a crash is recorded by the crash
// handler of start-up instead. Defined here, in the program's own objects,
// the linker takes this definition and leaves libstdc++'s out.
#include <cstdlib>
#include <exception>

namespace __gnu_cxx {

void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx
