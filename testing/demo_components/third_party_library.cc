// A library of another maker, as a real client archive carries several beside
// the product's own programs (the C++ runtime, a crypto library, a kernel
// driver): it does nothing, and the installer never loads it. Only its place
// in the archive counts.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
