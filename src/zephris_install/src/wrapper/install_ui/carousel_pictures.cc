#include "src/zephris_install/src/wrapper/install_ui/carousel_pictures.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include "base/delete_tree.h"
#include "base/held_file.h"
#include "base/folder.h"
#include "base/path_manager.h"
#include "base/path_text.h"
#include "base/text_conversion.h"
#include "base/user_profile_root.h"
#include "base/product_log.h"
#include "src/zephris_install/src/wrapper/install_ui/install_folder.h"
#include "src/zephris_install/src/wrapper/install_ui/kept_picture.h"
#include "ui_toolkit/core/memory_images.h"

namespace {

// Each set's images have names of their own: a window's image cache keeps
// what it loaded by name, and no skin entry has a name of this form.
std::atomic<unsigned> sets_made{0};

}  // namespace

CarouselPictures::CarouselPictures(const std::vector<std::string>& urls) {
  const unsigned set = sets_made.fetch_add(1) + 1;
  if (urls.size() > kCarouselPages) {
    PRODUCT_LOG("carousel list of {} pictures cut to the {} pages shown", urls.size(), kCarouselPages);
  }
  for (size_t i = 0; i < std::min(urls.size(), kCarouselPages); ++i) {
    auto picture = std::make_unique<Picture>();
    picture->url = urls[i];
    picture->image = fmt::format(L"memory:carousel/{}/carousel_{}.png", set, i);
    pictures_.push_back(std::move(picture));
  }
}

CarouselPictures::~CarouselPictures() {
  for (const auto& picture : pictures_) SkinUI::RemoveMemoryImage(picture->image);
}

bool CarouselPictures::AllReady() const {
  if (pictures_.empty()) return false;
  for (const auto& picture : pictures_) {
    if (!picture->ready.load(std::memory_order_acquire)) return false;
  }
  return true;
}

std::wstring CarouselPictures::PageImage(size_t page) const {
  if (page < pictures_.size() && AllReady()) return pictures_[page]->image;
  return BuiltInCarouselImage(page);
}

// A carousel picture is a few hundred kilobytes; the answer that lists it
// gives no size, and a server's picture larger than this is no picture.
constexpr uint64_t kMaxPictureBytes = uint64_t{8} << 20;

void CarouselPictures::Download(const std::wstring& folder) {
  if (folder.empty()) return;
  // Held from the user's profile folder on while the pictures are written:
  // a link at any element would take the downloads elsewhere. The folder is
  // emptied in place; what cannot be removed (a link Wine cannot remove)
  // leaves the built-in images shown instead.
  const base::Folder held = base::HoldUserFolder(folder);
  if (!held || !base::EmptyFolder(held.path()).Succeeded()) return;
  for (size_t i = 0; i < pictures_.size(); ++i) {
    Picture& picture = *pictures_[i];
    const std::wstring name = fmt::format(L"carousel_{}.png", i);
    if (const std::optional<base::PlainName> plain = base::PlainName::Of(name)) (void)base::RemoveFileIn(held, *plain);
    // The window paints what the server sent, never the folder: nothing a
    // user puts there, during the download or after it, is ever shown.
    if (DownloadPicture(picture.url, held, name, kMaxPictureBytes, PictureFallback::kWinHttp, picture.image)) {
      picture.ready.store(true, std::memory_order_release);
    }
  }
}

std::wstring BuiltInCarouselImage(size_t page) { return fmt::format(L"img/carousel_{}.png", page); }

std::wstring CarouselFolder(uint64_t channel_id, const std::string& app_id) {
  const std::string name = app_id.empty() ? std::string("Quillorane") : app_id;
  if (!IsPlainFileName(name)) return {};
  const std::wstring root = base::PathManager::GetInstance().HoldTempDir(base::TempDirKind::kInstallResources).path();
  if (root.empty()) return {};
  return base::JoinPath(root, fmt::format(L"{}_{}", channel_id, base::Utf8ToWide(name))) + L"\\";
}
