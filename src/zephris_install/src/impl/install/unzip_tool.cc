#include "src/zephris_install/src/impl/install/unzip_tool.h"

#include <new>
#include <optional>
#include <vector>

#include "base/folder.h"
#include "base/folder_chain_trust.h"
#include "base/path_text.h"
#include "base/product_log.h"
#include "base/scoped_handle.h"
#include "base/text_conversion.h"
#include "src/zephris_install/src/impl/install/packed_unzip_tool.h"

namespace {

constexpr wchar_t kUnzipToolType[] = L"CUSTOM";
constexpr int kUnzipToolResource = 103;

// The engine's folder is made admin-only and held in `folder`, with every
// folder from its drive on, until the engine is written: nobody can put
// another folder in its place meanwhile.
// Its content is the engine alone, written anew every time: a folder others
// could change is replaced whole. The engine is loaded from it: on a volume
// that keeps no access lists the folder is refused and nothing is written.
DWORD PrepareTarget(const std::wstring& path, base::Folder& folder) {
  if (path.empty()) {
    PRODUCT_LOG("archive engine not written: no folder for it");
    return ERROR_PATH_NOT_FOUND;
  }
  // Admin-only keeps the folder only while the folders above it keep it in
  // place: under the system's Program Files they do, unless somebody gave
  // them a list that lets others rename what they hold away.
  const std::wstring engine_folder = base::ParentPath(path);
  if (const base::UntrustedParent unsafe = base::FirstUntrustedParent(engine_folder)) {
    PRODUCT_LOG("archive engine folder {} not used, {} would not keep it: {}", base::WideToUtf8(engine_folder),
                base::WideToUtf8(unsafe.folder), unsafe.why);
    return ERROR_ACCESS_DENIED;
  }
  base::FolderCreation work;
  work.leaf = base::FolderLeaf::kWork;
  folder = base::HoldFolder(base::VolumeRootOf(engine_folder), engine_folder, work);
  if (!folder) return ::GetLastError();
  if (!::DeleteFileW(path.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND) {
    const DWORD error = ::GetLastError();
    PRODUCT_LOG("old archive engine not removed: {} (error {})", base::WideToUtf8(path), error);
    return error;
  }
  return 0;
}

// The packed engine in this program's resources; empty when there is none.
std::span<const uint8_t> CarriedPackedEngine() {
  const HMODULE self = ::GetModuleHandleW(nullptr);
  // Resources of a loaded module live as long as the module; there is
  // nothing to free.
  const HRSRC info = ::FindResourceW(self, MAKEINTRESOURCEW(kUnzipToolResource), kUnzipToolType);
  const HGLOBAL loaded = info != nullptr ? ::LoadResource(self, info) : nullptr;
  const auto* bytes = static_cast<const uint8_t*>(loaded != nullptr ? ::LockResource(loaded) : nullptr);
  if (bytes == nullptr) return {};
  return {bytes, ::SizeofResource(self, info)};
}

// Unpacked in full and checked before anything is written: a damaged
// resource leaves no file that the stage could take for the engine.
DWORD UnpackAndWrite(std::span<const uint8_t> packed, const std::wstring& path, base::FileIdentity* identity) {
  std::optional<std::vector<uint8_t>> engine;
  try {
    engine = UnpackUnzipTool(packed);
  } catch (const std::bad_alloc&) {
    PRODUCT_LOG("archive engine not unpacked: out of memory");
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  if (!engine) {
    PRODUCT_LOG("archive engine not unpacked: the carried copy ({} bytes) is damaged", packed.size());
    return ERROR_INVALID_DATA;
  }
  base::ScopedKernelHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    const DWORD error = ::GetLastError();
    PRODUCT_LOG("archive engine not written: {} (error {})", base::WideToUtf8(path), error);
    return error;
  }
  // A write may take less than it was given (a disk that fills takes what
  // it still has room for): the rest goes after it, and the write that then
  // fails tells why.
  std::span<const uint8_t> rest(*engine);
  while (!rest.empty()) {
    DWORD written = 0;
    if (!::WriteFile(file.Get(), rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr) || written == 0) {
      const DWORD error = ::GetLastError() != 0 ? ::GetLastError() : ERROR_WRITE_FAULT;
      file.Close();
      ::DeleteFileW(path.c_str());
      PRODUCT_LOG("archive engine not written: {} (error {})", base::WideToUtf8(path), error);
      return error;
    }
    rest = rest.subspan(written);
  }
  if (identity != nullptr) *identity = base::IdentityOfFile(file.Get());
  return 0;
}

}  // namespace

DWORD WriteUnzipTool(const std::wstring& path, base::FileIdentity* written) {
  base::Folder folder;
  if (const DWORD error = PrepareTarget(path, folder); error != 0) return error;
  const std::span<const uint8_t> packed = CarriedPackedEngine();
  if (packed.empty()) {
    // Nothing written is no engine: the stage's failure, not its wait for a
    // file that never comes.
    PRODUCT_LOG("archive engine not written: this program carries none");
    return ERROR_RESOURCE_DATA_NOT_FOUND;
  }
  return UnpackAndWrite(packed, path, written);
}

DWORD WriteUnzipTool(std::span<const uint8_t> packed, const std::wstring& path, base::FileIdentity* written) {
  base::Folder folder;
  if (const DWORD error = PrepareTarget(path, folder); error != 0) return error;
  return UnpackAndWrite(packed, path, written);
}
