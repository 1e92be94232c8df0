// A stand-in for the client's store-UI library: nothing but the version its
// resource states, which the build fills in per copy.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
