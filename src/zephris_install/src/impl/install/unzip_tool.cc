#include "src/zephris_install/src/impl/install/unzip_tool.h"

#include <filesystem>

#include "base/admin_only_folder.h"
#include "base/product_log.h"
#include "base/system_folders.h"
#include "base/text_conversion.h"

namespace {

constexpr wchar_t kUnzipToolType[] = L"CUSTOM";
constexpr int kUnzipToolResource = 103;

}  // namespace

DWORD WriteUnzipTool(const std::wstring& path) {
  if (!base::MakeAdminOnlyFolder(std::filesystem::path(path).parent_path().wstring())) return ::GetLastError();
  if (!::DeleteFileW(path.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND) {
    const DWORD error = ::GetLastError();
    PRODUCT_LOG("old archive engine not removed: {} (error {})", base::WideToUtf8(path), error);
    return error;
  }
  return base::WriteResourceToFile(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kUnzipToolResource), path,
                                   kUnzipToolType);
}
