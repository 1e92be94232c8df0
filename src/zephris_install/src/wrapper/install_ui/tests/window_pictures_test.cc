// The pictures the windows paint from where users and servers can write, at
// each place they enter: the carousel's pictures and the SDK window's app
// icon from a server over plain HTTP (anyone on the way may answer), and the
// same names left in the user's temporary folder. A picture that is no
// picture of the skins' kinds (the 20-byte PNM that crashed the elevated
// installer, the 186-byte HDR whose decoding never ended, a tiny file that
// declares a huge picture, a PNG or a JPEG cut short) is not shown, and the
// window paints and goes on; the product's own pictures, and the JPEGs the
// maker's servers send, are shown.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/path_manager.h"
#include "base/registry.h"
#include "base/string_util.h"
#include "base/text_conversion.h"
#include "net/web_api_endpoint.h"
#include "net/web_request.h"
#include "src/zephris_install/src/global_config/global_config.h"
#include "src/zephris_install/src/global_config/tests/install_options_for_test.h"
#include "src/zephris_install/src/wrapper/install_ui/carousel_pictures.h"
#include "src/zephris_install/src/wrapper/install_ui/tests/window_case.h"
#include "src/zephris_install/src/wrapper/install_wrapper/tests/fake_engine.h"
#include "ui_toolkit/core/draw_engine.h"
#include "ui_toolkit/core/tests/golden_image.h"
#include "ui_toolkit/core/tests/image_bytes.h"

// A namespace of its own: the folder's test sources are compiled together.
namespace window_pictures {

namespace fs = std::filesystem;
using window_rig::Testable;
using window_rig::WindowRun;

constexpr std::uint32_t kBackground = 0x202020;  // the fixture skin's main_card

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

fs::path SkinPicture(const char* name) { return fs::path(base::Utf8ToWide(QL_SKIN_IMAGE_DIR)) / name; }

struct Picture {
  const char* what;
  std::string bytes;
};

// The pictures no window may show.
std::vector<Picture> HostilePictures() {
  const std::string png = SkinUI::testing::EncodePng(std::vector<uint32_t>(64 * 64, 0xFF30C050), 64, 64);
  const std::string jpeg = SkinUI::testing::BaselineJpeg();
  return {
      {"the 20-byte PNM", SkinUI::testing::PnmReadingPastItsBuffer()},
      {"the 186-byte HDR", SkinUI::testing::HdrDecodedForEver()},
      {"a PNG declaring 100,000 x 100,000 pixels", SkinUI::testing::PngHeaderOnly(100000, 100000)},
      {"a PNG cut short", png.substr(0, png.size() / 2)},
      {"a JPEG declaring 20,000 x 20,000", SkinUI::testing::JpegDeclaring(jpeg, 20000, 20000)},
      {"a JPEG cut short", jpeg.substr(0, jpeg.size() / 2)},
  };
}

// The JPEGs the maker's servers may send: the test picture of flat areas
// (SkinUI::testing::JpegAreas) as a baseline and as a progressive JPEG.
std::vector<Picture> JpegPictures() {
  return {
      {"a baseline JPEG", SkinUI::testing::BaselineJpeg()},
      {"a progressive JPEG", SkinUI::testing::ProgressiveJpeg()},
  };
}

// Each channel of two colours apart by at most 10 (the coding's and the
// stretching's rounding).
bool Close(std::uint32_t a, std::uint32_t b) {
  for (int shift = 0; shift < 24; shift += 8) {
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 10) return false;
  }
  return true;
}

// The pixels of `compared` that are not the colour of the JPEG test
// picture's area there, the picture stretched over `picture`. The picture's
// two pixels along the edges between its areas and along its border are left
// out, where the coding and the stretching blend neighbouring colours. -1
// when no pixel was compared.
int PixelsOffTheJpegAreas(const std::vector<std::uint32_t>& pixels, int width, const RECT& picture,
                          const RECT& compared) {
  const int w = picture.right - picture.left;
  const int h = picture.bottom - picture.top;
  auto near_edge = [](int v) { return v < 2 || v > 29 || (v >= 14 && v <= 17); };
  int seen = 0;
  int off = 0;
  for (int y = compared.top; y < compared.bottom; ++y) {
    for (int x = compared.left; x < compared.right; ++x) {
      const int source_x = (x - picture.left) * 32 / w;
      const int source_y = (y - picture.top) * 32 / h;
      if (near_edge(source_x) || near_edge(source_y)) continue;
      ++seen;
      off += !Close(pixels[static_cast<size_t>(y) * width + x], SkinUI::testing::JpegAreaColour(source_x, source_y));
    }
  }
  return seen > 0 ? off : -1;
}

// The pixels of `rect` that are not the skin's background.
int PaintedPixels(const std::vector<std::uint32_t>& pixels, int width, const RECT& rect) {
  int painted = 0;
  for (int y = rect.top; y < rect.bottom; ++y) {
    for (int x = rect.left; x < rect.right; ++x) {
      if ((pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF) != kBackground) ++painted;
    }
  }
  return painted;
}

// The HTTP rig's servers serve its folder: the pictures of a case are put
// there under names of this process's own.
class ServedPictures {
 public:
  ServedPictures() : www_(base::Utf8ToWide(Env("QL_HTTP_RIG_WWW"))), nginx_(Env("QL_HTTP_NGINX_URL")) {}
  ~ServedPictures() {
    std::error_code ignored;
    for (const fs::path& path : served_) fs::remove(path, ignored);
  }
  // The plain HTTP address of `bytes`.
  std::string Serve(const std::string& bytes) {
    const std::string name = "window-picture-" + std::to_string(::GetCurrentProcessId()) + "-" +
                             std::to_string(served_.size()) + ".png";
    served_.push_back(www_ / name);
    std::ofstream(served_.back(), std::ios::binary) << bytes;
    return nginx_ + "/files/" + name;
  }
  bool ready() const { return !www_.empty() && !nginx_.empty(); }

 private:
  fs::path www_;
  std::string nginx_;
  std::vector<fs::path> served_;
};

// The web API stand-in answers the app detail of `pkg` with `icon_url` as the
// icon of the downloader ("" ends the answer).
void AnswerAppDetail(const std::string& pkg, const std::string& icon_url) {
  std::string body;
  if (!icon_url.empty()) {
    const nlohmann::json app = {{"pkg_name", pkg},     {"app_name", "Picture Game"},   {"icon", icon_url},
                                {"downloader_icon", icon_url}, {"game_type", 1}};
    body = nlohmann::json{{"code", 0}, {"msg", "SUCCESS"}, {"data", {{"apps", {{pkg, app}}}}}}.dump();
  }
  const net::HttpResult result =
      net::CurlPost(net::WebApiTestOrigin() + "/_rig/answer?match=" + base::UrlEncode(pkg), nullptr, body);
  ASSERT_EQ(result.http_code, 200) << result.body;
}

// Each case has a product of its own, so that its web API switch and its
// folders reach no other test.
template <class Window>
class WindowPictureCase : public window_rig::WindowCase<Window> {
 protected:
  void SetUp() override {
    window_rig::WindowCase<Window>::SetUp();
    ASSERT_TRUE(served_.ready());
    product_ = L"QuilloraneWindowPictures" + std::to_wstring(::GetCurrentProcessId());
    auto& paths = base::PathManager::GetInstance();
    paths.Init(product_);
    ASSERT_TRUE(base::WriteRegQword(HKEY_CURRENT_USER, paths.GetRegistryKey(base::ComponentKind::kProduct),
                                    L"api_debug_mode", 1));
    GlobalConfig& config = GlobalConfig::Instance();
    config.channel_id = ::GetCurrentProcessId();
    config.carousel_images.clear();
  }
  void TearDown() override {
    auto& paths = base::PathManager::GetInstance();
    const std::wstring app_data = paths.HoldAppDataDir(base::AppDataDirKind::kSelf).path();
    const std::wstring temp = paths.HoldTempDir(base::TempDirKind::kInstallResources).path();
    base::DeleteRegTree(HKEY_CURRENT_USER, paths.GetRegistryKey(base::ComponentKind::kProduct));
    std::error_code ignored;
    if (!app_data.empty()) fs::remove_all(app_data, ignored);
    if (!temp.empty()) fs::remove_all(temp, ignored);
    GlobalConfig::Instance().carousel_images.clear();
    paths.Init(L"Quillorane");
  }

  // Window thread: the window paints a frame, and `rect`'s pixels that are
  // not the background are counted.
  int Painted(const RECT& rect) {
    int painted = -1;
    this->run_->OnUi([&] {
      int width = 0;
      int height = 0;
      const std::vector<std::uint32_t> pixels = this->window_->Pixels(&width, &height);
      if (pixels.empty() || width < rect.right || height < rect.bottom) return;
      painted = PaintedPixels(pixels, width, rect);
    });
    return painted;
  }

  ServedPictures served_;
  std::wstring product_;
};

// ---- the skins' own pictures

// Every picture the installer carries decodes to the pixels a PNG reader of
// its own (the golden pictures') reads, premultiplied.
TEST(SkinPicturesTest, EveryPictureOfTheSkinsDecodesAsAPngReaderReadsIt) {
  int pictures = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(SkinPicture(""))) {
    if (entry.path().extension() != L".png") continue;
    ++pictures;
    SCOPED_TRACE(entry.path().filename().string());
    std::vector<std::uint32_t> expected;
    int width = 0;
    int height = 0;
    ASSERT_TRUE(SkinUI::testing::ReadPng(entry.path().string(), &expected, &width, &height));
    const std::string bytes = ReadBytes(entry.path());
    SkinUI::ImageRecordUI* image =
        SkinUI::CUiDrawEngine::DecodeImage(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size(), 0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->nX, width);
    EXPECT_EQ(image->nY, height);
    int different = 0;
    for (size_t i = 0; image->nX == width && image->nY == height && i < expected.size(); ++i) {
      const std::uint32_t p = expected[i];
      const std::uint32_t a = p >> 24;
      auto channel = [&](int shift) { return ((p >> shift) & 0xFF) * a / 255 << shift; };
      const std::uint32_t premultiplied = a == 255 ? p : (a << 24) | channel(16) | channel(8) | channel(0);
      std::uint32_t decoded;
      std::memcpy(&decoded, image->pBits + i * 4, 4);
      different += decoded != premultiplied;
    }
    EXPECT_EQ(different, 0);
    SkinUI::CUiDrawEngine::FreeImage(image);
  }
  EXPECT_GE(pictures, 40);
}

// ---- the carousel

class CarouselWindowPictureTest : public WindowPictureCase<InstallWindow> {
 protected:
  // The upper part of the window, above the carousel's dots.
  static constexpr RECT kPage{0, 40, 664, 320};

  // A window whose four carousel pictures are at `urls`, on its installing
  // card once every download has ended.
  void OpenWithCarousel(const std::vector<std::string>& urls, bool all_arrive) {
    GlobalConfig& config = GlobalConfig::Instance();
    config.carousel_images.clear();
    for (const std::string& url : urls) config.carousel_images.push_back({url, L""});
    window_ = InstallUI::Make<Testable<InstallWindow>>();
    window_->SetEngine(std::make_shared<front_test::FakeEngine>(window_, probe_));
    Run();
    if (all_arrive) {
      ASSERT_TRUE(run_->WaitUi([&] { return window_->carousel()->AllReady(); }));
    }
    StartInstalling();
    // The page shown once the pictures are in, whatever the moment they came.
    ASSERT_TRUE(run_->Click(L"carousel_1_btn"));
    ASSERT_TRUE(run_->Click(L"carousel_0_btn"));
  }
};

TEST_F(CarouselWindowPictureTest, TheServersPicturesAreShownOnlyWhenTheyArePictures) {
  for (const Picture& picture : HostilePictures()) {
    SCOPED_TRACE(picture.what);
    probe_ = std::make_shared<front_test::EngineProbe>();
    const std::string url = served_.Serve(picture.bytes);
    OpenWithCarousel({url, url, url, url}, true);
    EXPECT_EQ(Painted(kPage), 0);
    EXPECT_FALSE(run_->exited());
    run_.reset();
  }

  // The product's own pictures.
  probe_ = std::make_shared<front_test::EngineProbe>();
  std::vector<std::string> urls;
  for (const char* name : {"carousel_0.png", "carousel_1.png", "carousel_2.png", "carousel_3.png"}) {
    urls.push_back(served_.Serve(ReadBytes(SkinPicture(name))));
  }
  OpenWithCarousel(urls, true);
  std::vector<std::uint32_t> expected;
  int width = 0;
  int height = 0;
  ASSERT_TRUE(SkinUI::testing::ReadPng(SkinPicture("carousel_0.png").string(), &expected, &width, &height));
  ASSERT_EQ(width, 664);
  std::vector<std::uint32_t> shown;
  run_->OnUi([&] { shown = window_->Pixels(&width, &height); });
  ASSERT_FALSE(shown.empty());
  int same = 0;
  for (int y = kPage.top; y < kPage.bottom; ++y) {
    for (int x = kPage.left; x < kPage.right; ++x) {
      same += (shown[static_cast<size_t>(y) * width + x] & 0xFFFFFF) == (expected[static_cast<size_t>(y) * 664 + x] & 0xFFFFFF);
    }
  }
  EXPECT_EQ(same, (kPage.right - kPage.left) * (kPage.bottom - kPage.top));
}

// The maker's servers may send the carousel's pictures as JPEG, baseline or
// progressive: each page shows its picture.
TEST_F(CarouselWindowPictureTest, TheServersJpegPicturesAreShown) {
  // The picture is stretched over the whole card; the page's part of it is
  // compared.
  constexpr RECT kCard{0, 0, 664, 355};
  std::vector<std::string> urls;
  for (size_t page = 0; page < 4; ++page) urls.push_back(served_.Serve(JpegPictures()[page % 2].bytes));
  probe_ = std::make_shared<front_test::EngineProbe>();
  OpenWithCarousel(urls, true);
  for (size_t page : {0, 1}) {
    SCOPED_TRACE(JpegPictures()[page].what);
    ASSERT_TRUE(run_->Click(page == 0 ? L"carousel_0_btn" : L"carousel_1_btn"));
    int off = -1;
    run_->OnUi([&] {
      int width = 0;
      int height = 0;
      const std::vector<std::uint32_t> pixels = window_->Pixels(&width, &height);
      if (pixels.empty() || width < kCard.right || height < kCard.bottom) return;
      off = PixelsOffTheJpegAreas(pixels, width, kCard, kPage);
    });
    EXPECT_EQ(off, 0);
  }
  EXPECT_FALSE(run_->exited());
}

// The carousel's folder is the user's: whatever they leave at the pictures'
// names is never read, also when the downloads fail.
TEST_F(CarouselWindowPictureTest, PicturesLeftInTheUsersFolderAreNeverRead) {
  const std::string missing = Env("QL_HTTP_FAULT_URL") + "/files/tiny.bin?key=window-pictures&status=404";
  const GlobalConfig& config = GlobalConfig::Instance();
  const fs::path folder = CarouselFolder(config.channel_id.value_or(0), config.app_id.value_or(""));
  ASSERT_FALSE(folder.empty());
  for (const Picture& picture : HostilePictures()) {
    SCOPED_TRACE(picture.what);
    probe_ = std::make_shared<front_test::EngineProbe>();
    fs::create_directories(folder);
    for (int i = 0; i < 4; ++i) {
      std::ofstream(folder / ("carousel_" + std::to_string(i) + ".png"), std::ios::binary) << picture.bytes;
    }
    OpenWithCarousel({missing, missing, missing, missing}, false);
    EXPECT_EQ(Painted(kPage), 0);
    EXPECT_FALSE(run_->exited());
    run_.reset();
  }
}

// ---- the SDK window's app icon

class SdkWindowPictureTest : public WindowPictureCase<SdkWindow> {
 protected:
  // app_label of the fixture skin, on the confirm card.
  static constexpr RECT kIcon{20, 140, 84, 204};

  void SetUp() override {
    WindowPictureCase::SetUp();
    GlobalConfig& config = GlobalConfig::Instance();
    ChangeInstallOptions([](InstallOptions& options) { options.window = WindowKind::kSdk; });
    config.display_name = "Picture Game";
    config.source_trace = "PcvztSdk";
  }
  void TearDown() override {
    for (const std::string& pkg : answered_) AnswerAppDetail(pkg, "");
    GlobalConfig::Instance().app_id = "";
    WindowPictureCase::TearDown();
  }

  // A package name no other window of the test program has asked about:
  // the app details are kept for the process.
  std::string NextPackage() const {
    return "com.example.picture" + std::to_string(answered_.size()) + "." + std::to_string(::GetCurrentProcessId());
  }

  // An SDK window for `pkg`, whose icon is at `icon_url`.
  void OpenForIcon(const std::string& pkg, const std::string& icon_url) {
    answered_.push_back(pkg);
    AnswerAppDetail(pkg, icon_url);
    GlobalConfig::Instance().app_id = pkg;
    window_ = InstallUI::Make<Testable<SdkWindow>>();
    window_->SetEngine(std::make_shared<front_test::FakeEngine>(window_, probe_));
    Run();
  }

  std::vector<std::string> answered_;
};

TEST_F(SdkWindowPictureTest, TheServersIconIsShownOnlyWhenItIsAPicture) {
  for (const Picture& picture : HostilePictures()) {
    SCOPED_TRACE(picture.what);
    OpenForIcon(NextPackage(), served_.Serve(picture.bytes));
    EXPECT_FALSE(window_->icon_image().empty()) << "the download failed: nothing was put to the test";
    EXPECT_EQ(Painted(kIcon), 0);
    EXPECT_EQ(run_->Text(L"app_name_label"), L"Picture Game");
    EXPECT_FALSE(run_->exited());
    run_.reset();
  }

  OpenForIcon(NextPackage(), served_.Serve(ReadBytes(SkinPicture("app_logo.png"))));
  EXPECT_FALSE(window_->icon_image().empty());
  EXPECT_GT(Painted(kIcon), (kIcon.right - kIcon.left) * (kIcon.bottom - kIcon.top) / 4);
}

// The maker's servers may send the app's icon as JPEG, baseline or
// progressive: it is shown.
TEST_F(SdkWindowPictureTest, TheServersJpegIconIsShown) {
  for (const Picture& picture : JpegPictures()) {
    SCOPED_TRACE(picture.what);
    OpenForIcon(NextPackage(), served_.Serve(picture.bytes));
    ASSERT_FALSE(window_->icon_image().empty()) << "the download failed: nothing was put to the test";
    int off = -1;
    run_->OnUi([&] {
      int width = 0;
      int height = 0;
      const std::vector<std::uint32_t> pixels = window_->Pixels(&width, &height);
      if (pixels.empty() || width < kIcon.right || height < kIcon.bottom) return;
      off = PixelsOffTheJpegAreas(pixels, width, kIcon, kIcon);
    });
    EXPECT_EQ(off, 0);
    EXPECT_FALSE(run_->exited());
    run_.reset();
  }
}

// The icon's copy lies in the user's temporary folder: what they leave at its
// name is never read, also when the download fails.
TEST_F(SdkWindowPictureTest, AnIconLeftInTheUsersFolderIsNeverRead) {
  const std::string missing = Env("QL_HTTP_FAULT_URL") + "/files/tiny.bin?key=window-icon&status=404";
  const fs::path folder = base::PathManager::GetInstance().HoldTempDir(base::TempDirKind::kInstallResources).path();
  ASSERT_FALSE(folder.empty());
  for (const Picture& picture : HostilePictures()) {
    SCOPED_TRACE(picture.what);
    const std::string pkg = NextPackage();
    fs::create_directories(folder);
    std::ofstream(folder / (pkg + ".png"), std::ios::binary) << picture.bytes;
    OpenForIcon(pkg, missing);
    EXPECT_TRUE(window_->icon_image().empty());
    EXPECT_EQ(Painted(kIcon), 0);
    EXPECT_FALSE(run_->exited());
    run_.reset();
  }
}

}  // namespace window_pictures
