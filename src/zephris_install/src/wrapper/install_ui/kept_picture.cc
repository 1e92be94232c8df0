#include "src/zephris_install/src/wrapper/install_ui/kept_picture.h"

#include <optional>
#include <vector>

#include "base/held_file.h"
#include "base/product_log.h"
#include "base/text_conversion.h"
#include "ui_toolkit/core/memory_images.h"

bool KeepDownloadedPicture(const base::HeldFolder& folder, const std::wstring& name, size_t max_bytes,
                           const std::wstring& image) {
  const base::HeldFile file = base::HoldFileIn(folder, name, false);
  const std::optional<std::string> bytes = base::ReadHeldFile(file, max_bytes);
  if (!bytes || bytes->empty()) {
    PRODUCT_LOG("downloaded picture not kept: {}", base::WideToUtf8(name));
    return false;
  }
  SkinUI::AddMemoryImage(image, std::vector<unsigned char>(bytes->begin(), bytes->end()));
  return true;
}
