// The carousel's downloads against the HTTP rig's loopback servers, the
// choice of picture per page, and what the window paints once the download
// folder, which is the user's, has been changed under it.
#include "src/zephris_install/src/wrapper/install_ui/carousel_pictures.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "base/delete_tree.h"
#include "base/path_manager.h"
#include "base/tests/reparse_points.h"
#include "base/text_conversion.h"
#include "net/request_observer.h"
#include "ui_toolkit/core/draw_engine.h"
#include "ui_toolkit/core/memory_images.h"
#include "ui_toolkit/core/tests/image_bytes.h"

namespace {

namespace fs = std::filesystem;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The bytes the window would be given for an image name.
std::string ImageBytes(const std::wstring& name) {
  std::vector<unsigned char> bytes;
  if (!SkinUI::ReadMemoryImage(name.c_str(), bytes)) return {};
  return std::string(bytes.begin(), bytes.end());
}

// The size the window's own loader decodes an image name to (0x0 when it
// finds nothing).
SIZE DecodedSize(const std::wstring& name) {
  SkinUI::ImageRecordUI* image = SkinUI::CUiDrawEngine::LoadImage(name.c_str());
  const SIZE size{image != nullptr ? image->nX : 0, image != nullptr ? image->nY : 0};
  SkinUI::CUiDrawEngine::FreeImage(image);
  return size;
}

class CarouselPicturesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { base::PathManager::GetInstance().Init(L"Quillorane"); }
  void SetUp() override {
    nginx_ = Env("QL_HTTP_NGINX_URL");
    fault_ = Env("QL_HTTP_FAULT_URL");
    ASSERT_FALSE(nginx_.empty());
    folder_ = CarouselFolder(::GetCurrentProcessId(), "com.example.carousel");
    ASSERT_FALSE(folder_.empty());
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  std::string Good(int i) const { return nginx_ + "/files/tiny.bin?n=" + std::to_string(i); }
  std::string Missing() const { return fault_ + "/files/tiny.bin?key=carousel404&status=404"; }

  std::string nginx_;
  std::string fault_;
  std::wstring folder_;
};

TEST_F(CarouselPicturesTest, AWholeSetReplacesTheSkinPictures) {
  CarouselPictures pictures({Good(0), Good(1), Good(2), Good(3)});
  EXPECT_FALSE(pictures.AllReady());
  EXPECT_EQ(pictures.PageImage(0), L"img/carousel_0.png");
  // What an earlier run left is cleared first.
  fs::create_directories(folder_);
  std::ofstream(fs::path(folder_) / L"stale.png") << "old";

  pictures.Download(folder_);

  ASSERT_TRUE(pictures.AllReady());
  for (size_t page = 0; page < kCarouselPages; ++page) {
    const std::wstring downloaded = folder_ + L"carousel_" + std::to_wstring(page) + L".png";
    EXPECT_EQ(fs::file_size(downloaded), 1000u);
    // The window gets the bytes that were downloaded, not the file's name.
    const std::wstring image = pictures.PageImage(page);
    EXPECT_NE(image, downloaded);
    EXPECT_NE(image, BuiltInCarouselImage(page));
    std::ifstream in(fs::path(downloaded), std::ios::binary);
    EXPECT_EQ(ImageBytes(image), std::string(std::istreambuf_iterator<char>(in), {}));
  }
  EXPECT_FALSE(fs::exists(fs::path(folder_) / L"stale.png"));
}

// The pictures' folder lies in the user's temporary folder, where a link at
// any element would take the clean-up and the downloads where it points: the
// folder it leads to keeps what it held and gets nothing, and the skin's
// pictures are shown.
TEST_F(CarouselPicturesTest, ALinkOnTheWayToTheFolderIsNotFollowed) {
  const fs::path own = fs::temp_directory_path() / (L"ql-carousel-" + std::to_wstring(::GetCurrentProcessId()));
  const fs::path temp = own / L"temp";
  const fs::path victim = own / L"victim";
  const std::wstring name = L"7_com.example.carousel";
  const fs::path kept = victim / L"Quillorane" / L"install-resources" / name / L"kept.png";
  fs::create_directories(temp);
  fs::create_directories(kept.parent_path());
  std::ofstream(kept) << "kept";
  wchar_t saved[MAX_PATH + 1] = {};
  ::GetEnvironmentVariableW(L"TMP", saved, MAX_PATH + 1);
  ASSERT_TRUE(::SetEnvironmentVariableW(L"TMP", temp.c_str()));
  const fs::path product = temp / L"Orvalis" / L"Quillorane";
  const fs::path folder = product / L"install-resources" / name;
  const fs::path links[] = {temp / L"Orvalis", product, product / L"install-resources", folder};
  for (const fs::path& link : links) {
    SCOPED_TRACE(link.string());
    fs::create_directories(link.parent_path());
    // Each link leads to the victim's folder of the same place.
    const fs::path target = victim / fs::relative(link, temp / L"Orvalis");
    ASSERT_NE(base::testing::MakeJunction(link.wstring(), (link == temp / L"Orvalis" ? victim : target).wstring()),
              base::testing::LinkMade::kNone);

    CarouselPictures pictures({Good(0), Good(1)});
    pictures.Download(folder.wstring() + L"\\");

    EXPECT_FALSE(pictures.AllReady());
    EXPECT_EQ(pictures.PageImage(0), L"img/carousel_0.png");
    std::ifstream in(kept);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
    EXPECT_FALSE(fs::exists(kept.parent_path() / L"carousel_0.png"));
    ASSERT_TRUE(base::testing::RemoveTreeOnHost((temp / L"Orvalis").wstring()));
  }
  ::SetEnvironmentVariableW(L"TMP", saved[0] != L'\0' ? saved : nullptr);
  (void)base::DeleteTree(own.wstring());
}

TEST_F(CarouselPicturesTest, OneMissingPictureKeepsTheSkinPicturesForEveryPage) {
  CarouselPictures pictures({Good(0), Good(1), Missing(), Good(3)});
  pictures.Download(folder_);
  EXPECT_FALSE(pictures.AllReady());
  for (size_t page = 0; page < kCarouselPages; ++page) {
    EXPECT_EQ(pictures.PageImage(page), L"img/carousel_" + std::to_wstring(page) + L".png");
  }
}

TEST_F(CarouselPicturesTest, AShortListCoversOnlyItsPages) {
  CarouselPictures pictures({Good(0), Good(1)});
  pictures.Download(folder_);
  ASSERT_TRUE(pictures.AllReady());
  EXPECT_EQ(ImageBytes(pictures.PageImage(0)).size(), 1000u);
  EXPECT_EQ(ImageBytes(pictures.PageImage(1)).size(), 1000u);
  EXPECT_EQ(pictures.PageImage(2), L"img/carousel_2.png");
  EXPECT_EQ(pictures.PageImage(3), L"img/carousel_3.png");
}

TEST_F(CarouselPicturesTest, AnEmptyListNeverReplacesAnything) {
  CarouselPictures pictures({});
  EXPECT_FALSE(pictures.AllReady());
  EXPECT_EQ(pictures.PageImage(3), L"img/carousel_3.png");
}

// Once the pictures are downloaded, the user may put anything in their
// folder: the picture's name made a second name (hard link) or a symbolic
// link of a picture only an administrator may read, or the folder itself a
// junction to a folder of such pictures. The window still paints the picture
// that was downloaded, never the other one.
TEST_F(CarouselPicturesTest, WhatTheUserPutsInTheFolderAfterTheDownloadIsNeverPainted) {
  const std::wstring www = base::Utf8ToWide(Env("QL_HTTP_RIG_WWW"));
  ASSERT_FALSE(www.empty());
  const std::wstring served = L"carousel-" + std::to_wstring(::GetCurrentProcessId()) + L".png";
  const std::string downloaded = SkinUI::testing::EncodePng(std::vector<uint32_t>(64 * 32, 0xFF2040A0), 64, 32);
  std::ofstream(fs::path(www) / served, std::ios::binary) << downloaded;
  const fs::path victim_folder = fs::temp_directory_path() / (L"ql-carousel-victim-" + std::to_wstring(::GetCurrentProcessId()));
  fs::create_directories(victim_folder);
  const fs::path victim = victim_folder / L"carousel_0.png";
  std::ofstream(victim, std::ios::binary) << SkinUI::testing::EncodePng(std::vector<uint32_t>(7 * 3, 0xFFFF0000), 7, 3);
  const fs::path picture = fs::path(folder_) / L"carousel_0.png";
  const std::wstring folder = folder_.substr(0, folder_.size() - 1);

  struct Case {
    const char* what;
    bool (*plant)(const fs::path& picture, const std::wstring& folder, const fs::path& victim);
  } const cases[] = {
      {"a second name of the victim",
       [](const fs::path& picture, const std::wstring&, const fs::path& victim) {
         return fs::remove(picture) && ::CreateHardLinkW(picture.c_str(), victim.c_str(), nullptr) != FALSE;
       }},
      {"a symbolic link to the victim",
       [](const fs::path& picture, const std::wstring&, const fs::path& victim) {
         return fs::remove(picture) && base::testing::MakeHostSymlink(picture.wstring(), victim.wstring());
       }},
      {"the folder a junction to the victim's",
       [](const fs::path&, const std::wstring& folder, const fs::path& victim) {
         std::error_code ignored;
         fs::remove_all(folder, ignored);
         return base::testing::MakeJunction(folder, victim.parent_path().wstring()) != base::testing::LinkMade::kNone;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CarouselPictures pictures({nginx_ + "/files/" + base::WideToUtf8(served)});
    pictures.Download(folder_);
    ASSERT_TRUE(pictures.AllReady());
    const std::wstring image = pictures.PageImage(0);
    ASSERT_TRUE(c.plant(picture, folder, victim));
    // Read as the window reads it, on each paint that needs it anew.
    const SIZE painted = DecodedSize(image);
    EXPECT_EQ(painted.cx, 64);
    EXPECT_EQ(painted.cy, 32);
    ASSERT_TRUE(base::testing::RemoveTreeOnHost(folder)) << "the planted link stays";
  }
  std::error_code ignored;
  fs::remove(fs::path(www) / served, ignored);
  fs::remove_all(victim_folder, ignored);
}

// Between the end of a download and the window's use of it, a user process
// may write into the picture's file: it lies in the user's folder. Played
// here by the request layer's observer, which runs on the downloading thread
// once each exchange has ended, the user writes a picture of their own over
// the file, over libcurl and over WinHTTP after libcurl failed. The window
// still paints the bytes the server sent.
TEST_F(CarouselPicturesTest, WhatTheUserWritesIntoTheDownloadBeforeItIsUsedIsNeverPainted) {
  const std::wstring www = base::Utf8ToWide(Env("QL_HTTP_RIG_WWW"));
  ASSERT_FALSE(www.empty());
  const std::string pid = std::to_string(::GetCurrentProcessId());
  const std::string served = "carousel-sent-" + pid + ".png";
  std::ofstream(fs::path(www) / served, std::ios::binary)
      << SkinUI::testing::EncodePng(std::vector<uint32_t>(64 * 32, 0xFF2040A0), 64, 32);
  const std::string planted = SkinUI::testing::EncodePng(std::vector<uint32_t>(7 * 3, 0xFFFF0000), 7, 3);
  const fs::path picture = fs::path(folder_) / L"carousel_0.png";

  struct Case {
    const char* what;
    std::string url;
  } const cases[] = {
      {"over libcurl", nginx_ + "/files/" + served},
      {"over WinHTTP", fault_ + "/files/" + served + "?key=carousel-sent-" + pid + "&status=503&times=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int plants = 0;
    net::SetRequestObserver([&](const net::RequestRecord& request, const net::HttpResult&) {
      if (request.url != c.url) return;
      std::ofstream(picture, std::ios::binary | std::ios::trunc) << planted;
      ++plants;
    });
    CarouselPictures pictures({c.url});
    pictures.Download(folder_);
    net::SetRequestObserver({});
    EXPECT_GE(plants, 1);
    ASSERT_TRUE(pictures.AllReady());
    const SIZE painted = DecodedSize(pictures.PageImage(0));
    EXPECT_EQ(painted.cx, 64);
    EXPECT_EQ(painted.cy, 32);
  }
  std::error_code ignored;
  fs::remove(fs::path(www) / served, ignored);
}

// While a picture downloads, a user process may put a junction at its name
// in the folder, leading to an empty folder of anybody's. Making the copy
// removes what stood there only when it is a plain file of that one name:
// the folder the junction leads to stays, and the copy is not kept.
TEST_F(CarouselPicturesTest, AJunctionPutAtThePicturesNameLeadsNoRemovalIntoItsTarget) {
  const fs::path victim =
      fs::temp_directory_path() / (L"ql-carousel-empty-victim-" + std::to_wstring(::GetCurrentProcessId()));
  fs::create_directories(victim);
  const fs::path picture = fs::path(folder_) / L"carousel_0.png";
  const std::string url = Good(0);
  bool planted = false;
  net::SetRequestObserver([&](const net::RequestRecord& request, const net::HttpResult&) {
    if (request.url != url || planted) return;
    planted = base::testing::MakeJunction(picture.wstring(), victim.wstring()) != base::testing::LinkMade::kNone;
  });
  CarouselPictures pictures({url});
  pictures.Download(folder_);
  net::SetRequestObserver({});

  EXPECT_TRUE(planted) << "the link was not made";
  EXPECT_TRUE(fs::is_directory(victim)) << "the folder behind the junction was removed";
  EXPECT_FALSE(pictures.AllReady());
  ASSERT_TRUE(base::testing::RemoveTreeOnHost(folder_.substr(0, folder_.size() - 1))) << "the planted link stays";
  std::error_code ignored;
  fs::remove_all(victim, ignored);
}

// The window shows four pages: a longer list is cut to them, and what lies
// past them is never asked for, nor can it keep the set from being shown.
TEST_F(CarouselPicturesTest, AListLongerThanThePagesIsCutToThem) {
  std::vector<std::string> asked;
  net::SetRequestObserver([&](const net::RequestRecord& request, const net::HttpResult&) {
    asked.push_back(request.url);
  });
  CarouselPictures pictures({Good(0), Good(1), Good(2), Good(3), Missing(), Good(5)});
  pictures.Download(folder_);
  net::SetRequestObserver({});
  EXPECT_EQ(pictures.size(), kCarouselPages);
  EXPECT_EQ(asked, (std::vector<std::string>{Good(0), Good(1), Good(2), Good(3)}));
  ASSERT_TRUE(pictures.AllReady());
  for (size_t page = 0; page < kCarouselPages; ++page) EXPECT_EQ(ImageBytes(pictures.PageImage(page)).size(), 1000u);
  EXPECT_FALSE(fs::exists(fs::path(folder_) / L"carousel_4.png"));
}

TEST(CarouselFolderTest, TheFolderIsNamedAfterChannelAndAPlainAppId) {
  base::PathManager::GetInstance().Init(L"Quillorane");
  const std::wstring root = base::PathManager::GetInstance().HoldTempDir(base::TempDirKind::kInstallResources).path();
  ASSERT_FALSE(root.empty());
  EXPECT_EQ(CarouselFolder(2000, ""), (fs::path(root) / L"2000_Quillorane").wstring() + L"\\");
  EXPECT_EQ(CarouselFolder(7, "com.example.game"), (fs::path(root) / L"7_com.example.game").wstring() + L"\\");
  // The server's app id is deleted recursively as a folder: no way out of it.
  EXPECT_EQ(CarouselFolder(7, ".."), L"");
  EXPECT_EQ(CarouselFolder(7, "..\\..\\Windows"), L"");
  EXPECT_EQ(CarouselFolder(7, "a/b"), L"");
}

}  // namespace
