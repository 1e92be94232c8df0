// A library that, while it is being loaded, tries to rename the folder it
// lies in and the folder above that: what the owner of those folders would do
// to put others in their place between a library's check and its load. Each
// answer is exported for the program that loaded it: 0 when the folder could
// be renamed (it is then moved back at once), else the system's error.
#include <windows.h>

#include <string>

extern "C" __declspec(dllexport) DWORD QlRenameOnLoadErrors[2] = {ERROR_INVALID_FUNCTION, ERROR_INVALID_FUNCTION};

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t path[MAX_PATH] = {};
  const DWORD length = ::GetModuleFileNameW(instance, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return TRUE;
  std::wstring folder(path, length);
  for (DWORD& error : QlRenameOnLoadErrors) {
    folder.resize(folder.find_last_of(L"\\/"));
    const std::wstring moved = folder + L".moved";
    if (::MoveFileW(folder.c_str(), moved.c_str())) {
      error = 0;
      ::MoveFileW(moved.c_str(), folder.c_str());
    } else {
      error = ::GetLastError();
    }
  }
  return TRUE;
}
