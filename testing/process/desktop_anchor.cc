// ql_desktop_anchor <ready file>
// Holds Wine's desktop open for a whole run of tests or benchmarks, until it
// is killed.
//
// The first window program of a Wine session makes Wine start the desktop
// process (explorer.exe /desktop). That process inherits the standard error
// of the program that caused it, and lives until no program of the session
// uses the desktop any more. When a test program caused it, the test's output
// pipe stays open long after the test passed, for as long as other tests
// keep windows open beside it, and ctest waits for that pipe to close.
// Started before the tests with its output going nowhere, this program is the
// one that starts the desktop, and it stays one of its users until the rig
// ends it. It creates the ready file once the desktop is up.
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  // Connects this process to the desktop, starting the desktop process and
  // waiting for its window when there is none yet.
  if (::GetDesktopWindow() == nullptr) return 1;
  const HANDLE ready =
      ::CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (ready == INVALID_HANDLE_VALUE) return 1;
  ::CloseHandle(ready);
  ::Sleep(INFINITE);
  return 0;
}
