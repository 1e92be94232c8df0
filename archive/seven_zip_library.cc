#include "archive/seven_zip_library.h"

#include <string>

#include "archive/archive_exception.h"

namespace arc {

SevenZipLibrary::SevenZipLibrary(const std::wstring& dll_path)
    : SevenZipLibrary(dll_path, [](HANDLE) { return true; }) {}

SevenZipLibrary::SevenZipLibrary(const std::wstring& dll_path, const base::HeldFileCheck& check) {
  const base::HeldLibraryLoad load = base::LoadHeldLibrary(dll_path, check);
  module_.Reset(load.module);
  if (!module_.IsValid()) {
    const DWORD error = load.error != 0 ? load.error : static_cast<DWORD>(ERROR_MOD_NOT_FOUND);
    throw ArchiveException(std::string("Cannot load 7-zip library: ") + base::LibraryRefusalName(load.refusal) +
                               " (error " + std::to_string(error) + ")",
                           HResultFromWin32(error));
  }
  create_object_ = reinterpret_cast<CreateObjectFunc>(
      reinterpret_cast<void (*)()>(::GetProcAddress(module_.Get(), "CreateObject")));
  if (create_object_ == nullptr) {
    module_.Close();  // keeps the last error of the failed resolution
    const DWORD error = ::GetLastError();
    throw ArchiveException("Cannot get CreateObject (error " + std::to_string(error) + ")",
                           HResultFromWin32(error));
  }
}

void SevenZipLibrary::CreateArchiveObject(const GUID& class_id, const GUID& interface_id, void** out) const {
  const HRESULT result = create_object_(&class_id, &interface_id, out);
  if (result != S_OK) throw ArchiveException("Cannot get class object", result);
}

}  // namespace arc
