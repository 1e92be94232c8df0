#include "src/zephris_install/src/impl/install/unzip_tool.h"

#include <new>
#include <optional>
#include <vector>

#include "base/folder.h"
#include "base/held_file.h"
#include "base/path_text.h"
#include "base/product_log.h"
#include "base/scoped_handle.h"
#include "base/text_conversion.h"
#include "src/zephris_install/src/impl/install/packed_unzip_tool.h"

namespace {

constexpr wchar_t kUnzipToolType[] = L"CUSTOM";
constexpr int kUnzipToolResource = 103;

// Its content is the engine alone, written anew every time. A folder on a
// volume that keeps no access lists is refused by the hold: the engine is
// loaded from it. The folders above it were judged as it was held
// (base::HoldCodeFolder): one that would let others rename it away refused
// it, and that refusal is the stage's access denied.
DWORD PrepareTarget(const base::Folder& folder, const base::PlainName& name) {
  if (!folder) {
    PRODUCT_LOG("archive engine not written: no folder for it");
    return folder.refusal() == base::Refusal::kUntrusted ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND;
  }
  if (!base::FreeNameIn(folder, name) && ::GetLastError() != ERROR_FILE_NOT_FOUND) {
    const DWORD error = ::GetLastError();
    PRODUCT_LOG("old archive engine not removed: {} (error {})", base::WideToUtf8(base::JoinPath(folder.path(), name)),
                error);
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
DWORD UnpackAndWrite(std::span<const uint8_t> packed, const base::Folder& folder, const base::PlainName& name,
                     base::FileIdentity* identity) {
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
  const std::wstring path = base::JoinPath(folder.path(), name);
  base::ScopedKernelHandle file = base::CreateNewFileIn(folder, name, GENERIC_WRITE);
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
      (void)base::RemoveFileIn(folder, name);
      PRODUCT_LOG("archive engine not written: {} (error {})", base::WideToUtf8(path), error);
      return error;
    }
    rest = rest.subspan(written);
  }
  if (identity != nullptr) *identity = base::IdentityOfFile(file.Get());
  return 0;
}

}  // namespace

base::Folder HoldUnzipToolFolder(const std::wstring& folder) {
  return base::HoldCodeFolder(base::VolumeRootOf(folder), folder, "archive engine folder");
}

DWORD WriteUnzipTool(const base::Folder& folder, const base::PlainName& name, base::FileIdentity* written) {
  if (const DWORD error = PrepareTarget(folder, name); error != 0) return error;
  const std::span<const uint8_t> packed = CarriedPackedEngine();
  if (packed.empty()) {
    // Nothing written is no engine: the stage's failure, not its wait for a
    // file that never comes.
    PRODUCT_LOG("archive engine not written: this program carries none");
    return ERROR_RESOURCE_DATA_NOT_FOUND;
  }
  return UnpackAndWrite(packed, folder, name, written);
}

DWORD WriteUnzipTool(std::span<const uint8_t> packed, const base::Folder& folder, const base::PlainName& name,
                     base::FileIdentity* written) {
  if (const DWORD error = PrepareTarget(folder, name); error != 0) return error;
  return UnpackAndWrite(packed, folder, name, written);
}
