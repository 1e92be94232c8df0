// The installer program's entry point.
#include <windows.h>

#include "base/library_search.h"
#include "base/own_program_file.h"
#include "base/thread_stack.h"
#include "src/zephris_install/src/boot/installer_main.h"

// Under Wine each thread would otherwise keep the megabyte of stack Wine
// zeroes at its start; the installer runs about twenty threads.
QL_RELEASE_UNUSED_STACK_OF_EVERY_THREAD();
// The delay-loaded system libraries (CMakeLists.txt) come from the system
// folder even where the entry cannot narrow the process's search.
QL_LOAD_DELAYED_IMPORTS_FROM_THE_SYSTEM_FOLDER();

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  // Before anything loads a library: the program runs elevated from a folder
  // its user can write. The product log does not run yet to tell the outcome.
  base::LoadLibrariesFromSystemFolderOnly();
  // Next: from here on the path this program was started from leads to its
  // file alone, for the firewall rule that names it and the install record
  // read from it.
  base::HoldOwnProgramFile();
  return RunInstaller(instance);
}
