// Drawing that needs a window's paint manager: image descriptions over the
// skin zip, image loading from the resource source, single-format and
// marked-up text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ui_toolkit/core/draw_engine.h"
#include "ui_toolkit/core/memory_images.h"
#include "ui_toolkit/core/paint_manager.h"
#include "ui_toolkit/core/tests/image_bytes.h"
#include "ui_toolkit/core/tests/memory_canvas.h"
#include "ui_toolkit/core/tests/skin_window.h"
#include "ui_toolkit/core/tests/zip_builder.h"

namespace SkinUI {
namespace {

using testing::SkinWindow;

constexpr wchar_t kPlainSkin[] =
    L"<Window size=\"200,100\"><Font id=\"1\" name=\"Liberation Sans\" size=\"16\"/>"
    L"<VerticalLayout bkcolor=\"#FFFFFFFF\"/></Window>";

// A white memory canvas for drawing with the window's manager; pixels compared
// without their alpha.
class WindowCanvas : public testing::MemoryCanvas {
 public:
  WindowCanvas(int width, int height) : MemoryCanvas(width, height, 0xFFFFFFFF) {}
  uint32_t At(int x, int y) const { return Pixel(x, y) & 0xFFFFFF; }
  std::vector<uint32_t> All() const {
    std::vector<uint32_t> all = Pixels();
    for (uint32_t& p : all) p &= 0xFFFFFF;
    return all;
  }
  int Count(uint32_t color) const { return static_cast<int>(std::ranges::count(All(), color)); }
  // Pixels that are not white.
  int Inked() const { return static_cast<int>(All().size()) - Count(0xFFFFFF); }
};

std::string StripPng() {
  // Four 4 x 4 cells: red, green, blue, black.
  const uint32_t cells[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF000000};
  std::vector<uint32_t> px(16 * 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 16; ++x) px[y * 16 + x] = cells[x / 4];
  }
  return testing::EncodePng(px, 16, 4);
}

class DrawWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zip_ = testing::BuildZip({{.name = "img/strip.png", .data = StripPng(), .method = 0},
                              {.name = "img/grid.png", .data = GridPng()},
                              {.name = "img/dot@150.png", .data = testing::EncodePng({0xFF00FF00}, 1, 1)},
                              {.name = "img/dot.png", .data = testing::EncodePng({0xFFFF0000}, 1, 1)},
                              {.name = "img/frame.png", .data = FramePng(20, 5)},
                              {.name = "img/small.png", .data = FramePng(8, 3)}})
               .bytes;
    CPaintManagerUI::SetResourceZipFromMemory(zip_.data(), static_cast<unsigned>(zip_.size()));
  }
  // A |size| square: a red border |border| wide around a blue middle.
  static std::string FramePng(int size, int border) {
    std::vector<uint32_t> px(size * size, 0xFFFF0000);
    for (int y = border; y < size - border; ++y) {
      for (int x = border; x < size - border; ++x) px[y * size + x] = 0xFF0000FF;
    }
    return testing::EncodePng(px, size, size);
  }
  static std::string GridPng() {
    std::vector<uint32_t> px(64, 0xFF808080);
    for (int y = 2; y < 6; ++y) {
      for (int x = 2; x < 6; ++x) px[y * 8 + x] = 0xFF0000FF;
    }
    px[0] = px[1] = px[8] = px[9] = 0xFFFF0000;
    return testing::EncodePng(px, 8, 8);
  }
  std::string zip_;
};

TEST_F(DrawWindowTest, DescriptionsDrawImagesFromTheSkinZip) {
  SkinWindow w(kPlainSkin);
  ASSERT_TRUE(w.Open());
  CPaintManagerUI& m = w.GetPaintManager();
  WindowCanvas c(40, 40);
  const RECT item{4, 4, 20, 20};
  EXPECT_TRUE(CUiDrawEngine::DrawImageString(c.dc(), &m, item, RECT{0, 0, 40, 40}, L"file='img/grid.png' corner='2,2,2,2'"));
  EXPECT_EQ(0xFF0000u, c.At(4, 4));
  EXPECT_EQ(0xFF0000u, c.At(5, 5));
  EXPECT_EQ(0xFFFFFFu, c.At(3, 3));
  EXPECT_EQ(0x0000FFu, c.At(12, 12));
  EXPECT_EQ(0x808080u, c.At(12, 4));
  // Placed by size, alignment and padding.
  WindowCanvas placed(100, 40);
  EXPECT_TRUE(CUiDrawEngine::DrawImageString(placed.dc(), &m, RECT{0, 0, 100, 40}, RECT{0, 0, 100, 40},
                                             L"file='img/strip.png' source='0,0,4,4' size='16,16' "
                                             L"align='right vcenter' padding='0,0,4,0'"));
  EXPECT_EQ(0xFF0000u, placed.At(80, 12));
  EXPECT_EQ(0xFF0000u, placed.At(95, 27));
  EXPECT_EQ(0xFFFFFFu, placed.At(79, 12));
  EXPECT_EQ(0xFFFFFFu, placed.At(96, 27));
  EXPECT_EQ(0xFFFFFFu, placed.At(85, 11));
  // A source larger than the image is cut to it; a missing image is reported.
  WindowCanvas big(8, 8);
  EXPECT_TRUE(CUiDrawEngine::DrawImageString(big.dc(), &m, RECT{0, 0, 8, 8}, RECT{0, 0, 8, 8},
                                             L"file='img/grid.png' source='0,0,800,800'"));
  EXPECT_EQ(0x0000FFu, big.At(3, 3));
  EXPECT_FALSE(CUiDrawEngine::DrawImageString(big.dc(), &m, RECT{0, 0, 8, 8}, RECT{0, 0, 8, 8}, L"img/none.png"));
  EXPECT_FALSE(CUiDrawEngine::DrawImageString(big.dc(), nullptr, RECT{0, 0, 8, 8}, RECT{0, 0, 8, 8}, L"img/grid.png"));
}

TEST_F(DrawWindowTest, ScaledNamesAndTheirFallback) {
  SkinWindow w(kPlainSkin, 150);
  ASSERT_TRUE(w.Open());
  CPaintManagerUI& m = w.GetPaintManager();
  WindowCanvas c(4, 4);
  EXPECT_TRUE(CUiDrawEngine::DrawImageString(c.dc(), &m, RECT{0, 0, 1, 1}, RECT{0, 0, 4, 4}, L"img/dot.png"));
  EXPECT_EQ(0x00FF00u, c.At(0, 0)) << "the 150 % variant exists and is used";
  EXPECT_TRUE(CUiDrawEngine::DrawImageString(c.dc(), &m, RECT{1, 1, 3, 3}, RECT{0, 0, 4, 4}, L"img/strip.png"));
  EXPECT_EQ(0xFF0000u, c.At(1, 1)) << "no 150 % variant: the plain image";
}

// A nine-grid image without a variant of the scale: its borders are taken
// from its own pixels at their written widths and drawn at the scale's
// widths (5 -> 8, 3 -> 5 at 150 %), the middle between them.
TEST_F(DrawWindowTest, PlainImageBordersAreDrawnAtTheScalesWidth) {
  SkinWindow w(kPlainSkin, 150);
  ASSERT_TRUE(w.Open());
  CPaintManagerUI& m = w.GetPaintManager();
  struct Case {
    const wchar_t* description;
    int size;    // of the square drawn into
    int border;  // as drawn at 150 %
  } const cases[] = {
      {L"file='img/frame.png' corner='5,5,5,5'", 60, 8},
      {L"file='img/small.png' corner='3,3,3,3'", 20, 5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Narrow(k.description));
    WindowCanvas c(k.size, k.size);
    const RECT item{0, 0, k.size, k.size};
    ASSERT_TRUE(CUiDrawEngine::DrawImageString(c.dc(), &m, item, item, k.description));
    const int middle = k.size / 2, last = k.size - 1;
    for (const int at : {0, k.border - 1}) {
      EXPECT_EQ(0xFF0000u, c.At(at, middle)) << at;
      EXPECT_EQ(0xFF0000u, c.At(middle, at)) << at;
      EXPECT_EQ(0xFF0000u, c.At(last - at, middle)) << at;
      EXPECT_EQ(0xFF0000u, c.At(middle, last - at)) << at;
    }
    EXPECT_EQ(0x0000FFu, c.At(k.border, middle));
    EXPECT_EQ(0x0000FFu, c.At(middle, k.border));
    EXPECT_EQ(0x0000FFu, c.At(last - k.border, middle));
    EXPECT_EQ(0x0000FFu, c.At(middle, middle));
    EXPECT_EQ(0xFF0000u, c.At(0, 0));
    EXPECT_EQ(0xFF0000u, c.At(last, last));
  }
}

class ImageSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    folder_ = std::filesystem::path(temp) / (L"ui-images-" + std::to_wstring(::GetCurrentProcessId()));
    std::filesystem::create_directories(folder_ / L"current");
    std::ofstream(folder_ / L"loose.png", std::ios::binary) << testing::EncodePng({0xFF112233}, 1, 1);
    // The same name in the current folder must never be picked up. That
    // folder is this process's own: the test program's shards run side by
    // side from one working folder, and one's removal of the file failed
    // the other's.
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_ / L"current");
    std::ofstream(L"cwd_only.png", std::ios::binary) << testing::EncodePng({0xFF445566}, 1, 1);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(folder_, ignored);
  }
  std::filesystem::path folder_;
  std::filesystem::path previous_;
};

// A name missing from the skin is never opened as a path of its own: the
// elevated installer's windows would paint whatever a user put, or linked,
// at that path. What the program downloads it hands over as bytes.
TEST_F(ImageSourceTest, ZippedSkinsReadOnlyTheZipAndImagesHandedOver) {
  const std::string zip = testing::BuildZip({{.name = "in/zip.png", .data = testing::EncodePng({0xFF778899}, 1, 1)}}).bytes;
  CPaintManagerUI::SetResourcePath((folder_.wstring() + L"\\").c_str());
  CPaintManagerUI::SetResourceZipFromMemory(zip.data(), static_cast<unsigned>(zip.size()));
  const std::string handed = testing::EncodePng({0xFF010203, 0xFF010203}, 2, 1);
  AddMemoryImage(L"memory:handed/over.png", std::vector<unsigned char>(handed.begin(), handed.end()));
  struct Case {
    std::wstring name;
    int width;  // 0: no image
  } cases[] = {
      {L"in\\ZIP.png", 1},
      {L"memory:handed/over.png", 2},
      {(folder_ / L"loose.png").wstring(), 0},  // missing from the zip, present at its full path
      {L"loose.png", 0},                        // not in the zip: not read from the resource folder either
      {L"cwd_only.png", 0},                     // nor from the current folder
      {L"memory:handed/other.png", 0},          // no image handed over by that name
  };
  for (const Case& c : cases) {
    ImageRecordUI* image = CUiDrawEngine::LoadImage(c.name.c_str());
    EXPECT_EQ(c.width, image != nullptr ? image->nX : 0) << testing::Narrow(c.name);
    CUiDrawEngine::FreeImage(image);
  }
  RemoveMemoryImage(L"memory:handed/over.png");
  EXPECT_EQ(nullptr, CUiDrawEngine::LoadImage(L"memory:handed/over.png")) << "removed with its name";
  EXPECT_EQ(nullptr, CUiDrawEngine::LoadImageById(7, L"NOSUCHTYPE"));
  ImageRecordUI* both = CUiDrawEngine::LoadImageWithGdiplus(L"in/zip.png");
  ASSERT_NE(nullptr, both);
  EXPECT_NE(nullptr, both->hBitmap);
  EXPECT_NE(nullptr, both->pGdiplusImage);
  CUiDrawEngine::FreeImage(both);
}

// An enhanced metafile of one filled rectangle, as its file holds it.
std::string MetafileBytes() {
  HDC dc = ::CreateEnhMetaFileW(nullptr, nullptr, nullptr, nullptr);
  if (dc == nullptr) return {};
  ::Rectangle(dc, 0, 0, 20, 20);
  HENHMETAFILE metafile = ::CloseEnhMetaFile(dc);
  std::string bytes(::GetEnhMetaFileBits(metafile, 0, nullptr), '\0');
  ::GetEnhMetaFileBits(metafile, static_cast<UINT>(bytes.size()), reinterpret_cast<BYTE*>(bytes.data()));
  ::DeleteEnhMetaFile(metafile);
  return bytes;
}

// GDI+ is handed only the raster formats of the skins (an animation's GIF
// among them), within the toolkit's bounds as their headers declare them:
// never a metafile, nor a format no skin uses, nor a picture too large.
TEST_F(ImageSourceTest, GdiplusReadsOnlyTheSkinsRasterFormats) {
  SkinWindow window(kPlainSkin);  // GDI+ started as the windows start it
  std::string huge_gif = testing::PlainGif();
  huge_gif[6] = huge_gif[8] = '\x20';  // a screen of 20,000 x 20,000
  huge_gif[7] = huge_gif[9] = '\x4E';
  struct Case {
    const char* what;
    std::string bytes;
    int width;  // 0: no image
  } cases[] = {
      {"a GIF", testing::PlainGif(), 1},
      {"a PNG", testing::EncodePng({0xFF010203, 0xFF010203, 0xFF010203}, 3, 1), 3},
      {"a bitmap", testing::EncodeBmp({0xFF010203, 0xFF010203}, 2, 1), 2},
      {"an enhanced metafile", MetafileBytes(), 0},
      {"a JPEG", testing::EncodeJpeg(std::vector<uint32_t>(64, 0xFF808080), 8, 8), 0},
      {"a GIF of 20,000 x 20,000", huge_gif, 0},
      {"the 20-byte PNM", testing::PnmReadingPastItsBuffer(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.bytes.empty());
    AddMemoryImage(L"memory:gdiplus/case.img", std::vector<unsigned char>(c.bytes.begin(), c.bytes.end()));
    ImageRecordUI* image = CUiDrawEngine::LoadImageWithGdiplus(L"memory:gdiplus/case.img");
    EXPECT_EQ(c.width, image != nullptr ? image->nX : 0);
    EXPECT_EQ(c.width != 0, image != nullptr && image->pGdiplusImage != nullptr);
    CUiDrawEngine::FreeImage(image);
  }
  RemoveMemoryImage(L"memory:gdiplus/case.img");
}

TEST_F(ImageSourceTest, UnzippedSkinsReadTheResourceFolder) {
  CPaintManagerUI::SetResourcePath(folder_.wstring().c_str());
  ImageRecordUI* image = CUiDrawEngine::LoadImage(L"loose.png");
  ASSERT_NE(nullptr, image);
  EXPECT_EQ(1, image->nX);
  CUiDrawEngine::FreeImage(image);
  EXPECT_EQ(nullptr, CUiDrawEngine::LoadImage(L"cwd_only.png"));
}

// A program done with one skin drops it, with the shared fonts and images it
// brought, and the next zip it hands over is the one read; not while a window
// still draws from the first.
TEST(ResourceResetTest, ASkinIsDroppedOnlyWhenNoWindowIsLeft) {
  const std::string first = testing::BuildZip({{.name = "pick.png", .data = testing::EncodePng({0xFF0000FF}, 1, 1)}}).bytes;
  const std::string second =
      testing::BuildZip({{.name = "pick.png", .data = testing::EncodePng({0xFF00FF00, 0xFF00FF00}, 2, 1)}}).bytes;
  auto width_of_pick = [] {
    ImageRecordUI* image = CUiDrawEngine::LoadImage(L"pick.png");
    const int width = image != nullptr ? image->nX : 0;
    CUiDrawEngine::FreeImage(image);
    return width;
  };
  CPaintManagerUI::SetResourcePath(L"C:\\skins");
  CPaintManagerUI::SetResourceType(4);
  CPaintManagerUI::SetResourceZipFromMemory(first.data(), static_cast<unsigned>(first.size()));
  HFONT shared_font = nullptr;
  {
    SkinWindow w(kPlainSkin);
    ASSERT_TRUE(w.Open());
    CPaintManagerUI& m = w.GetPaintManager();
    ASSERT_NE(nullptr, m.AddImage(L"pick.png", nullptr, 0, false, false, true));
    m.SetDefaultFont(L"Liberation Serif", 30, true, false, false, true);
    m.SetDefaultTextColor(0xFF123456, true);
    shared_font = CPaintManagerUI::SharedResources().DefaultFontInfo.hFont;
    EXPECT_FALSE(CPaintManagerUI::ResetProcessResources()) << "a window still draws from the skin";
    EXPECT_EQ(1, width_of_pick());
    EXPECT_NE(nullptr, m.GetImage(L"pick.png"));
  }
  ASSERT_TRUE(CPaintManagerUI::ResetProcessResources());
  EXPECT_EQ(0u, ::GetObjectType(shared_font)) << "the shared default font is deleted";
  EXPECT_EQ(nullptr, CPaintManagerUI::GetInstance());
  EXPECT_STREQ(L"", CPaintManagerUI::GetResourcePath().GetData());
  EXPECT_EQ(1, CPaintManagerUI::GetResourceType());
  EXPECT_STREQ(L"", CPaintManagerUI::GetResourceZipName().GetData());
  EXPECT_EQ(nullptr, CPaintManagerUI::GetCachedResourceZip());
  EXPECT_TRUE(CPaintManagerUI::IsResourceZipCached());

  CPaintManagerUI::SetResourceZipFromMemory(second.data(), static_cast<unsigned>(second.size()));
  EXPECT_EQ(2, width_of_pick()) << "the zip given after the reset is the one read";
  SkinWindow w(kPlainSkin);
  ASSERT_TRUE(w.Open());
  CPaintManagerUI& m = w.GetPaintManager();
  EXPECT_EQ(nullptr, m.GetImage(L"pick.png")) << "the shared image went with the first skin";
  EXPECT_EQ(0xFF000000u, m.GetDefaultTextColor());
  EXPECT_FALSE(m.GetDefaultFontRecord()->bBold) << "the shared default font is the system's again";
}

// ---- text

TEST(DrawTextTest, GlyphReferenceDrawsOneCharacter) {
  SkinWindow w(kPlainSkin);
  ASSERT_TRUE(w.Open());
  CPaintManagerUI& m = w.GetPaintManager();
  WindowCanvas glyph(60, 30), plain(60, 30);
  RECT r1{0, 0, 60, 30}, r2{0, 0, 60, 30};
  CUiDrawEngine::DrawText(glyph.dc(), &m, r1, L"&#x0041;", 0xFF000000, 1, DT_SINGLELINE);
  CUiDrawEngine::DrawText(plain.dc(), &m, r2, L"A", 0xFF000000, 1, DT_SINGLELINE);
  EXPECT_GT(plain.Inked(), 0);
  EXPECT_EQ(plain.All(), glyph.All());
  const SIZE size = CUiDrawEngine::MeasureText(plain.dc(), &m, L"AAAA", 1);
  const SIZE one = CUiDrawEngine::MeasureText(plain.dc(), &m, L"A", 1);
  EXPECT_EQ(4 * one.cx, size.cx);
  EXPECT_EQ(0, CUiDrawEngine::MeasureText(plain.dc(), nullptr, L"A", 1).cx);
}

TEST(DrawTextTest, GdiplusTextDrawsAndMeasures) {
  SkinWindow w(kPlainSkin);
  ASSERT_TRUE(w.Open());
  CPaintManagerUI& m = w.GetPaintManager();
  m.SetGdiplusText(true);
  WindowCanvas c(200, 40);
  RECT measure{0, 0, 200, 40};
  CUiDrawEngine::DrawText(c.dc(), &m, measure, L"Wide text", 0xFF000000, 1, DT_SINGLELINE | DT_CALCRECT);
  EXPECT_EQ(0, c.Inked()) << "measuring draws nothing";
  EXPECT_GT(measure.right, 20);
  EXPECT_LT(measure.right, 200);
  EXPECT_GT(measure.bottom, 8);
  RECT draw{0, 0, 200, 40};
  CUiDrawEngine::DrawText(c.dc(), &m, draw, L"Wide text", 0xFFFF0000, 1, DT_SINGLELINE);
  EXPECT_GT(c.Inked(), 20);
  for (int y = 0; y < 40; ++y) {
    for (int x = measure.right + 2; x < 200; ++x) ASSERT_EQ(0xFFFFFFu, c.At(x, y)) << x << "," << y;
  }
  // The background fill comes first.
  WindowCanvas filled(40, 20);
  RECT box{0, 0, 40, 20};
  CUiDrawEngine::FillAndDrawText(filled.dc(), &m, box, L"", 0xFF000000, 1, DT_SINGLELINE, 0xFF00FF00);
  EXPECT_EQ(0x00FF00u, filled.At(20, 10));
}

// A line taller than its box, as a large font in a label of a fixed height:
// GDI draws it (clipped to the box), so GDI+ text must too.
TEST(DrawTextTest, GdiplusSingleLineTallerThanItsBoxIsDrawnInsideIt) {
  SkinWindow w(L"<Window size=\"200,100\"><Font id=\"1\" name=\"Liberation Sans\" size=\"28\"/>"
               L"<VerticalLayout bkcolor=\"#FFFFFFFF\"/></Window>");
  ASSERT_TRUE(w.Open());
  CPaintManagerUI& m = w.GetPaintManager();
  m.SetGdiplusText(true);
  struct Case {
    const char* name;
    UINT align;
  } cases[] = {{"top", 0}, {"centre", DT_VCENTER}, {"bottom", DT_BOTTOM}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowCanvas canvas(200, 80);
    RECT box{0, 30, 200, 50};  // 20 pixels for a 28 pixel font
    CUiDrawEngine::DrawText(canvas.dc(), &m, box, L"HHHH", 0xFF000000, 1, DT_SINGLELINE | c.align);
    int inside = 0;
    for (int y = 30; y < 50; ++y) {
      for (int x = 0; x < 200; ++x) inside += canvas.At(x, y) != 0xFFFFFFu;
    }
    EXPECT_GT(inside, 40);
    for (int y : {0, 29, 50, 79}) {
      for (int x = 0; x < 200; ++x) ASSERT_EQ(0xFFFFFFu, canvas.At(x, y)) << "outside the box at " << x << "," << y;
    }
  }
}

TEST(DrawTextTest, ControlSnapshotsAreTinted) {
  SkinWindow w(L"<Window size=\"100,60\"><VerticalLayout bkcolor=\"#FF0000FF\"/></Window>");
  ASSERT_TRUE(w.Open());
  CPaintManagerUI& m = w.GetPaintManager();
  HBITMAP plain = CUiDrawEngine::GenerateControlBitmap(&m, m.GetRootControl(), RECT{10, 10, 30, 20}, 0);
  HBITMAP tinted = CUiDrawEngine::GenerateWindowBitmap(&m, RECT{0, 0, 100, 60}, nullptr, 0x80FF0000);
  ASSERT_NE(nullptr, plain);
  ASSERT_NE(nullptr, tinted);
  BITMAP info = {};
  ASSERT_TRUE(::GetObjectW(plain, sizeof(info), &info));
  EXPECT_EQ(20, info.bmWidth);
  EXPECT_EQ(10, info.bmHeight);
  ::GdiFlush();
  const auto* px = static_cast<const uint32_t*>(info.bmBits);
  EXPECT_EQ(0x0000FFu, px[5] & 0xFFFFFF);
  ASSERT_TRUE(::GetObjectW(tinted, sizeof(info), &info));
  const uint32_t mixed = static_cast<const uint32_t*>(info.bmBits)[100] & 0xFFFFFF;
  EXPECT_GT((mixed >> 16) & 0xFF, 0x70u);
  EXPECT_GT(mixed & 0xFF, 0x70u);
  ::DeleteObject(plain);
  ::DeleteObject(tinted);
  EXPECT_EQ(nullptr, CUiDrawEngine::GenerateWindowBitmap(nullptr, RECT{0, 0, 10, 10}, nullptr, 0));
}

class HtmlTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zip_ = testing::BuildZip({{.name = "strip.png", .data = StripPng(), .method = 0}}).bytes;
    CPaintManagerUI::SetResourceZipFromMemory(zip_.data(), static_cast<unsigned>(zip_.size()));
    window_ = std::make_unique<SkinWindow>(kPlainSkin);
    ASSERT_TRUE(window_->Open());
  }
  CPaintManagerUI& m() { return window_->GetPaintManager(); }
  RECT Extent(const wchar_t* text, UINT style = DT_SINGLELINE, int width = 400) {
    WindowCanvas c(10, 10);
    RECT r{0, 0, width, 400};
    int none = 0;
    CUiDrawEngine::DrawHtmlText(c.dc(), &m(), r, text, 0xFF000000, nullptr, nullptr, none, 1, style | DT_CALCRECT);
    return r;
  }
  std::vector<uint32_t> Drawn(const wchar_t* text, UINT style = DT_SINGLELINE) {
    WindowCanvas c(300, 60);
    RECT r{0, 0, 300, 60};
    int none = 0;
    CUiDrawEngine::DrawHtmlText(c.dc(), &m(), r, text, 0xFF000000, nullptr, nullptr, none, 1, style);
    return c.All();
  }
  std::string zip_;
  std::unique_ptr<SkinWindow> window_;
};

TEST_F(HtmlTextTest, BoldTagsDoNotNest) {
  EXPECT_GT(Extent(L"<b>Word</b>").right, Extent(L"Word").right);
  EXPECT_EQ(Drawn(L"<b>A</b>B"), Drawn(L"<b><b>A</b>B</b>")) << "the inner closing tag already ends the bold";
  EXPECT_NE(Drawn(L"AB"), Drawn(L"<b>A</b>B"));
}

TEST_F(HtmlTextTest, ColourTagsWithAngleBracketsOrBraces) {
  const std::vector<uint32_t> angle = Drawn(L"<c #FF0000>RRRR</c>");
  EXPECT_GT(std::count(angle.begin(), angle.end(), 0xFF0000u), 10);
  EXPECT_EQ(angle, Drawn(L"{c #FF0000}RRRR{/c}"));
  EXPECT_EQ(angle, Drawn(L"<c #FF0000}RRRR</c>"));
}

TEST_F(HtmlTextTest, LinksReportRectanglesAndHover) {
  WindowCanvas c(300, 60);
  RECT links[2] = {};
  CUiString texts[2];
  int count = 1;
  RECT r{0, 0, 300, 60};
  CUiDrawEngine::DrawHtmlText(c.dc(), &m(), r, L"<a next>go</a> on", 0, links, texts, count, 1, DT_SINGLELINE);
  ASSERT_EQ(1, count);
  EXPECT_STREQ(L"next", texts[0].GetData());
  const SIZE go = CUiDrawEngine::MeasureText(c.dc(), &m(), L"go", 1);
  EXPECT_EQ(0, links[0].left);
  EXPECT_GE(links[0].right, go.cx - 1);
  EXPECT_LE(links[0].right, go.cx + 1);
  EXPECT_GT(links[0].bottom, links[0].top);
  EXPECT_EQ(0, c.Count(m().GetLinkHoverTextColor() & 0xFFFFFF));

  window_->MouseMove(links[0].left + 2, links[0].top + 2);
  ASSERT_TRUE(testing::PumpPosted());
  WindowCanvas hot(300, 60);
  RECT r2{0, 0, 300, 60};
  CUiDrawEngine::DrawHtmlText(hot.dc(), &m(), r2, L"<a next>go</a> on", 0, links, texts, count, 1, DT_SINGLELINE);
  EXPECT_GT(hot.Count(m().GetLinkHoverTextColor() & 0xFFFFFF), 5);

  // A link that wraps gives a rectangle per line, each with the link text.
  WindowCanvas narrow(60, 200);
  RECT r3{0, 0, 60, 200};
  int wrapped = 2;
  CUiDrawEngine::DrawHtmlText(narrow.dc(), &m(), r3, L"<a far>alpha beta gamma</a>", 0, links, texts, wrapped, 1,
                              DT_WORDBREAK);
  ASSERT_EQ(2, wrapped);
  EXPECT_STREQ(L"far", texts[1].GetData());
  EXPECT_GT(links[1].top, links[0].top);
}

// Multi-line text centred or right-aligned: a link's rectangle is where the
// link is drawn, so the mouse over the drawn link finds it.
TEST_F(HtmlTextTest, LinkRectanglesFollowCentredAndRightAlignedLines) {
  struct Case {
    const char* name;
    UINT style;
  } cases[] = {{"left", 0}, {"centred", DT_CENTER}, {"right-aligned", DT_RIGHT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowCanvas canvas(300, 60);
    RECT links[1] = {};
    CUiString texts[1];
    int count = 1;
    RECT r{0, 0, 300, 60};
    CUiDrawEngine::DrawHtmlText(canvas.dc(), &m(), r, L"<a next>go</a>", 0, links, texts, count, 1, c.style);
    ASSERT_EQ(1, count);
    int first = 300, last = -1;
    for (int y = 0; y < 60; ++y) {
      for (int x = 0; x < 300; ++x) {
        if (canvas.At(x, y) == 0xFFFFFF) continue;
        first = std::min(first, x);
        last = std::max(last, x);
      }
    }
    ASSERT_GE(last, 0) << "nothing drawn";
    EXPECT_LE(links[0].left, first);
    EXPECT_GE(links[0].right, last);
    EXPECT_LE(links[0].right - links[0].left, last - first + 4) << links[0].left << ".." << links[0].right;
  }
}

// Leaving an italic run for an upright one moves the pen on by half the C
// width of a space in the italic font, so the upright text that follows does
// not run into the italic overhang.
TEST_F(HtmlTextTest, PenMovesOnAfterAnItalicRun) {
  const FontRecordUI* base = m().GetFontRecordById(1);
  struct Case {
    const wchar_t* closed;
    const wchar_t* open;
    bool bold;     // of the font being left
    bool italic;   // whether the font being left is italic and the next one upright
  } cases[] = {{L"<i>ab</i>", L"<i>ab", false, true},
               {L"<b><i>ab</i></b>", L"<b><i>ab", true, true},
               {L"<i><b>ab</b>", L"<i><b>ab", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Narrow(c.closed));
    const int open = Extent(c.open).right;
    const int closed = Extent(c.closed).right;
    int move = 0;
    if (c.italic) {
      HFONT italic = m().GetFontByAttributes(base->sFontName.GetData(), base->iSize, c.bold, false, true);
      ASSERT_NE(nullptr, italic);
      WindowCanvas canvas(10, 10);
      const HGDIOBJ old = ::SelectObject(canvas.dc(), italic);
      ABC abc = {};
      ASSERT_TRUE(::GetCharABCWidthsW(canvas.dc(), L' ', L' ', &abc));
      ::SelectObject(canvas.dc(), old);
      move = abc.abcC / 2;
      ASSERT_NE(0, move) << "the font gives the test nothing to see";
    }
    EXPECT_EQ(open + move, closed);
  }
}

TEST_F(HtmlTextTest, RawTextAndLineBreaks) {
  WindowCanvas c(10, 10);
  const SIZE literal = CUiDrawEngine::MeasureText(c.dc(), &m(), L"<b>x</b>", 1);
  EXPECT_EQ(literal.cx, Extent(L"<r><b>x</b></r>").right);
  const int one_line = Extent(L"ab").bottom;
  EXPECT_EQ(one_line, Extent(L"a<n>b").bottom) << "ignored in single-line mode";
  EXPECT_EQ(2 * one_line, Extent(L"a<n>b", 0).bottom);
  EXPECT_EQ(2 * one_line, Extent(L"a\nb", 0).bottom);
  EXPECT_GE(Extent(L"aaaa bbbb cccc dddd", DT_WORDBREAK, 60).bottom, 2 * one_line);
  EXPECT_LE(Extent(L"aaaa bbbb cccc dddd", DT_WORDBREAK, 60).right, 60);
  EXPECT_EQ(Extent(L"<{>").right, Extent(L"{").right);
  EXPECT_EQ(Extent(L"{<}").right, Extent(L"<r><</r>").right);
}

TEST_F(HtmlTextTest, ImageStripCells) {
  struct Case {
    const wchar_t* text;
    uint32_t color;
  } cases[] = {{L"<i strip.png 4 2>", 0x0000FF},       {L"<i strip.png 4 7>", 0xFF0000},
               {L"<i strip.png 4 1>", 0x00FF00},       {L"<i file='strip.png'>", 0xFF0000},
               {L"<i  strip.png \t4   1 >", 0x00FF00}, {L"<i strip.png 4 x>", 0xFF0000},
               {L"<i strip.png 4 -1>", 0xFF0000},      {L"<i strip.png 4 +2>", 0x0000FF}};
  for (const Case& c : cases) {
    const std::vector<uint32_t> px = Drawn(c.text);
    EXPECT_GE(std::count(px.begin(), px.end(), c.color), 16) << testing::Narrow(c.text);
  }
  const std::vector<uint32_t> one = Drawn(L"<i strip.png 4 2>");
  EXPECT_EQ(0, std::count(one.begin(), one.end(), 0xFF0000u));
}

TEST_F(HtmlTextTest, DerivedFontsStayAliveTogether) {
  Drawn(L"<b>bold</b>");
  const FontRecordUI* base = m().GetFontRecordById(1);
  HFONT bold = m().GetFontByAttributes(base->sFontName.GetData(), base->iSize, true, false, false);
  ASSERT_NE(nullptr, bold);
  Drawn(L"<i>italic</i> <u>under</u>");
  LOGFONTW lf = {};
  EXPECT_EQ(static_cast<int>(sizeof(lf)), ::GetObjectW(bold, sizeof(lf), &lf)) << "the bold font was freed";
  EXPECT_EQ(bold, m().GetFontByAttributes(base->sFontName.GetData(), base->iSize, true, false, false));
  EXPECT_NE(nullptr, m().GetFontByAttributes(base->sFontName.GetData(), base->iSize, false, false, true));
}

TEST_F(HtmlTextTest, EllipsisEndsALongRunInsideTheRectangle) {
  WindowCanvas c(300, 40);
  RECT r{0, 0, 80, 40};
  int none = 0;
  CUiDrawEngine::DrawHtmlText(c.dc(), &m(), r, L"averyveryverylongwordthatcannotfit", 0xFF000000, nullptr, nullptr,
                              none, 1, DT_SINGLELINE | DT_END_ELLIPSIS);
  int inked_outside = 0;
  for (int y = 0; y < 40; ++y) {
    for (int x = 80; x < 300; ++x) inked_outside += c.At(x, y) != 0xFFFFFF;
  }
  EXPECT_EQ(0, inked_outside);
  // The last few pixels before the edge hold the dots: ink at the baseline only.
  const RECT extent = Extent(L"averyveryverylongwordthatcannotfit", DT_SINGLELINE | DT_END_ELLIPSIS, 80);
  EXPECT_LE(extent.right, 80);
}

TEST_F(HtmlTextTest, NothingForMissingArguments) {
  WindowCanvas c(10, 10);
  RECT empty{0, 0, 0, 0};
  int count = 3;
  CUiDrawEngine::DrawHtmlText(c.dc(), &m(), empty, L"text", 0, nullptr, nullptr, count, 1, 0);
  EXPECT_EQ(3, count);
  RECT r{0, 0, 10, 10};
  CUiDrawEngine::DrawHtmlText(c.dc(), nullptr, r, L"text", 0, nullptr, nullptr, count, 1, 0);
  CUiDrawEngine::DrawHtmlText(c.dc(), &m(), r, nullptr, 0, nullptr, nullptr, count, 1, 0);
  EXPECT_EQ(0, c.Inked());
}

}  // namespace
}  // namespace SkinUI
