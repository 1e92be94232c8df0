// A COM server stand-in for regsvr32: registering writes the value named
// after this DLL's file under HKCU\Software\QlTest\ComStub, unregistering
// removes it. Registration fails (E_FAIL) when the DLL's file name contains
// "fail". Registering also tries what a user could do to the file meanwhile:
// rename it away (it puts it back at once); when that works it writes the
// value "<its name>.movable" too. With QL_CHILD_REPORT set, registering first
// writes the report of child_report.h: regsvr32's folder and environment.
#include <windows.h>

#include <cwchar>
#include <string>

#include "base/scoped_handle.h"
#include "testing/process/child_report.h"

namespace {

constexpr wchar_t kKey[] = L"Software\\QlTest\\ComStub";

const wchar_t* ThisDllPath() {
  static wchar_t path[MAX_PATH];
  HMODULE self = nullptr;
  ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ThisDllPath), &self);
  ::GetModuleFileNameW(self, path, MAX_PATH);
  return path;
}

const wchar_t* ThisDllName() {
  const wchar_t* path = ThisDllPath();
  const wchar_t* slash = std::wcsrchr(path, L'\\');
  return slash != nullptr ? slash + 1 : path;
}

void SetOne(HKEY key, const std::wstring& name) {
  const DWORD one = 1;
  ::RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof(one));
}

}  // namespace

extern "C" HRESULT __stdcall DllRegisterServer() {
  testing_process::WriteChildReport();
  const wchar_t* name = ThisDllName();
  if (std::wcsstr(name, L"fail") != nullptr) return E_FAIL;
  base::ScopedRegKey key;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, key.Receive(), nullptr) !=
      ERROR_SUCCESS) {
    return E_FAIL;
  }
  SetOne(key.Get(), name);
  const std::wstring path = ThisDllPath();
  const std::wstring aside = path + L".aside";
  if (::MoveFileW(path.c_str(), aside.c_str())) {
    ::MoveFileW(aside.c_str(), path.c_str());
    SetOne(key.Get(), std::wstring(name) + L".movable");
  }
  return S_OK;
}

extern "C" HRESULT __stdcall DllUnregisterServer() {
  base::ScopedRegKey key;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_WRITE, key.Receive()) != ERROR_SUCCESS) return S_OK;
  ::RegDeleteValueW(key.Get(), ThisDllName());
  ::RegDeleteValueW(key.Get(), (std::wstring(ThisDllName()) + L".movable").c_str());
  return S_OK;
}
