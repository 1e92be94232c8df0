#include <windows.h>
#include <sddl.h>
#include <aclapi.h>
#include <cstdio>
int wmain(int argc, wchar_t** argv) {
  const wchar_t* path = argv[1];
  const wchar_t* sddl = argc > 2 ? argv[2] : nullptr;
  HANDLE h = CreateFileW(path, READ_CONTROL | WRITE_DAC | WRITE_OWNER, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) { printf("open %lu\n", GetLastError()); return 1; }
  if (sddl) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, nullptr)) { printf("conv %lu\n", GetLastError()); return 1; }
    if (!SetKernelObjectSecurity(h, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, sd)) { printf("set %lu\n", GetLastError()); return 1; }
  }
  BYTE buf[4096]; DWORD need = 0;
  if (!GetKernelObjectSecurity(h, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, buf, sizeof buf, &need)) { printf("get %lu\n", GetLastError()); return 1; }
  LPWSTR text = nullptr;
  ConvertSecurityDescriptorToStringSecurityDescriptorW(buf, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr);
  wprintf(L"%ls\n", text);
  return 0;
}
