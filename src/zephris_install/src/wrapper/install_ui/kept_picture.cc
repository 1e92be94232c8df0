#include "src/zephris_install/src/wrapper/install_ui/kept_picture.h"

#include <optional>
#include <vector>

#include "base/file_bytes.h"
#include "base/product_log.h"
#include "base/text_conversion.h"
#include "net/web_request.h"
#include "ui_toolkit/core/memory_images.h"

namespace {

std::optional<std::string> Fetched(net::HttpResult result) {
  if (net::RequestFailed(result) || result.body.empty()) return std::nullopt;
  return std::move(result.body);
}

}  // namespace

bool DownloadPicture(const std::string& url, const base::Folder& folder, const std::wstring& name,
                     uint64_t max_bytes, PictureFallback fallback, const std::wstring& image) {
  if (!folder) return false;
  std::optional<std::string> bytes = Fetched(net::CurlFetch(url, max_bytes));
  if (!bytes && fallback == PictureFallback::kWinHttp) bytes = Fetched(net::WinHttpFetch(url, max_bytes));
  if (!bytes) return false;
  // The held folder keeps every element of the path where it was, but an
  // emptied one may still be made a mount point: the copy is made anew in
  // the folder's handle, never by its path, and never one found at the name.
  if (!base::WriteNewFileBytes(folder, name, *bytes)) {
    PRODUCT_LOG("downloaded picture not kept: {}", base::WideToUtf8(name));
    return false;
  }
  SkinUI::AddMemoryImage(image, std::vector<unsigned char>(bytes->begin(), bytes->end()));
  return true;
}
