#include "base/admin_only_folder.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include "base/product_log.h"
#include "base/text_conversion.h"

namespace base {
namespace {

bool IsPlainFolder(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

ScopedKernelHandle Refused(const std::wstring& path, const char* what, DWORD error) {
  PRODUCT_LOG("admin-only folder refused, {}: {} (error {})", what, WideToUtf8(path), error);
  ::SetLastError(error);
  return {};
}

}  // namespace

extern const wchar_t kAdminOnlyFolderSddl[] = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

ScopedKernelHandle MakeAdminOnlyFolder(const std::wstring& path) {
  return MakeFolderWithOwnList(path, kAdminOnlyFolderSddl);
}

ScopedKernelHandle MakeFolderWithOwnList(const std::wstring& path, const wchar_t* sddl) {
  ScopedLocalMemory descriptor;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1,
                                                               descriptor.Receive(), nullptr)) {
    return Refused(path, "no security descriptor", ::GetLastError());
  }
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor.Get(), FALSE};
  if (!::CreateDirectoryW(path.c_str(), &attributes) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
    return Refused(path, "not created", ::GetLastError());
  }

  // Asked by name as well as through the handle below: a file system that
  // opens a link's target in spite of FILE_FLAG_OPEN_REPARSE_POINT (Wine)
  // still shows the link itself here.
  const DWORD named = ::GetFileAttributesW(path.c_str());
  if (named == INVALID_FILE_ATTRIBUTES) return Refused(path, "not found", ::GetLastError());
  if (!IsPlainFolder(named)) return Refused(path, "not a plain folder", ERROR_DIRECTORY);

  // No delete sharing: from here on nobody can rename the folder, and the
  // access list goes to the very folder that was checked.
  ScopedKernelHandle folder(::CreateFileW(path.c_str(), READ_CONTROL | WRITE_DAC | WRITE_OWNER | FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!folder) return Refused(path, "not opened", ::GetLastError());
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(folder.Get(), &info)) return Refused(path, "not read", ::GetLastError());
  if (!IsPlainFolder(info.dwFileAttributes)) {
    return Refused(path, "not a plain folder", ERROR_DIRECTORY);
  }

  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  PSID owner = nullptr;
  if (!::GetSecurityDescriptorDacl(descriptor.Get(), &present, &dacl, &defaulted) ||
      !::GetSecurityDescriptorOwner(descriptor.Get(), &owner, &defaulted)) {
    return Refused(path, "no security descriptor", ::GetLastError());
  }
  // Through the handle, which sets this folder's own list and walks into
  // nothing below it (a link planted inside included).
  const DWORD error = ::SetSecurityInfo(
      folder.Get(), SE_FILE_OBJECT,
      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, owner, nullptr,
      dacl, nullptr);
  if (error != ERROR_SUCCESS) return Refused(path, "access list not set", error);
  return folder;
}

}  // namespace base
