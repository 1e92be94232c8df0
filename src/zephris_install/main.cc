// The installer program's entry point.
#include <windows.h>

#include "base/library_search.h"
#include "base/signature_check.h"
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
  // Next, while the file is still the one the user started: from here on it
  // cannot be swapped for another signer's, whose signer would pass for ours
  // at every later check.
  base::HoldOwnSigner();
  return RunInstaller(instance);
}
