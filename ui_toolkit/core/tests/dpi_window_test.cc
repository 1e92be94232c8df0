#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

#include "ui_toolkit/core/control.h"
#include "ui_toolkit/core/dpi_helper.h"
#include "ui_toolkit/core/memory_images.h"
#include "ui_toolkit/core/paint_manager.h"
#include "ui_toolkit/core/tests/image_bytes.h"
#include "ui_toolkit/core/tests/prefix_dpi.h"
#include "ui_toolkit/core/tests/skin_window.h"
#include "ui_toolkit/core/tests/zip_builder.h"

namespace SkinUI {
namespace {

using testing::SkinWindow;

constexpr std::uint32_t kRed = 0xFFE01010;
constexpr std::uint32_t kGreen = 0xFF10C010;
constexpr std::uint32_t kBlue = 0xFF1010E0;
constexpr std::uint32_t kYellow = 0xFFE0E010;
constexpr std::uint32_t kCyan = 0xFF10E0E0;
constexpr std::uint32_t kMagenta = 0xFFE010E0;
constexpr std::uint32_t kGrey = 0xFF707070;
constexpr std::uint32_t kOrange = 0xFFF08020;
constexpr std::uint32_t kPurple = 0xFF602090;
constexpr std::uint32_t kWhite = 0xFFFFFFFF;

// |cells| solid cells of 10 x 10 pixels side by side.
std::string Strip(const std::vector<std::uint32_t>& cells) {
  const int width = static_cast<int>(cells.size()) * 10;
  std::vector<std::uint32_t> pixels(static_cast<size_t>(width) * 10);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < width; ++x) pixels[y * width + x] = cells[x / 10];
  }
  return testing::EncodePng(pixels, width, 10);
}

// 100 % and 150 %: the second runs in a child with the prefix at 144 DPI and
// a window that takes its monitor's scale.
class DpiWindowTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    zip_ = testing::BuildZip({{.name = "img.v2/plain.png", .data = Strip({kRed})},
                              {.name = "img.v2/both.png", .data = Strip({kGreen})},
                              {.name = "img.v2/both@150.png", .data = Strip({kBlue})},
                              {.name = "strip.png", .data = Strip({kRed, kGreen, kBlue, kYellow})},
                              {.name = "sel.png", .data = Strip({kCyan, kMagenta, kGrey})},
                              {.name = "arrow.png", .data = Strip({kOrange, kGrey, kGrey, kGrey, kGrey})},
                              {.name = "sep.png", .data = Strip({kPurple})},
                              {.name = "tone.png", .data = Strip({kRed})}})
               .bytes;
    CPaintManagerUI::SetResourceZipFromMemory(zip_.data(), static_cast<unsigned>(zip_.size()));
    // A downloaded picture is handed over as bytes, under a name with the
    // dots of an app id.
    const std::string handed = Strip({kYellow});
    AddMemoryImage(kHandedOver, std::vector<unsigned char>(handed.begin(), handed.end()));
  }
  void TearDown() override { RemoveMemoryImage(kHandedOver); }
  static constexpr wchar_t kHandedOver[] = L"memory:app_icon/1/com.example.app.png";
  // True when this process is the one to run the case's body.
  bool Here() { return GetParam() == 100 || testing::AtDpi(144); }
  // At 100 % the window is told its scale (the case runs wherever it is
  // started); at 150 % it takes its monitor's.
  int WindowScale() const { return GetParam() == 100 ? 100 : 0; }
  int S(int n) const { return ::MulDiv(n, GetParam(), 100); }
  static std::uint32_t Rgb(std::uint32_t argb) { return argb & 0xFFFFFF; }

  std::string zip_;
};

// The height of |face| at |pixels| as the screen measures it.
int FontHeight(const wchar_t* face, int pixels) {
  LOGFONTW lf{};
  lf.lfHeight = -pixels;
  lf.lfCharSet = DEFAULT_CHARSET;
  wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  const HFONT font = ::CreateFontIndirectW(&lf);
  const HDC dc = ::GetDC(nullptr);
  const HGDIOBJ old = ::SelectObject(dc, font);
  TEXTMETRICW tm{};
  ::GetTextMetricsW(dc, &tm);
  ::SelectObject(dc, old);
  ::ReleaseDC(nullptr, dc);
  ::DeleteObject(font);
  return tm.tmHeight;
}

// The window's fonts (its own and its copy of the shared default), its
// controls' sizes and its image descriptions all follow the window's scale,
// when it is made and when its DPI changes.
TEST_P(DpiWindowTest, AWindowTakesTheScaleOfItsMonitor) {
  if (!Here()) return;
  SkinWindow w(L"<Window size=\"200,100\"><Font id=\"1\" name=\"Liberation Sans\" size=\"20\"/>"
               L"<VerticalLayout bkcolor=\"#FF336699\">"
               L"<Control name=\"box\" width=\"100\" height=\"40\" "
               L"bkimage=\"file='img.v2/plain.png' dest='0,0,20,20'\"/>"
               L"</VerticalLayout></Window>",
               WindowScale());
  ASSERT_TRUE(w.Open());
  CPaintManagerUI& m = w.GetPaintManager();
  EXPECT_EQ(GetParam(), m.GetDpiHelper()->GetScale());
  RECT client{};
  ::GetClientRect(w.Hwnd(), &client);
  EXPECT_EQ(S(200), client.right);
  EXPECT_EQ(S(100), client.bottom);
  const int default_size = m.GetDefaultFontRecord()->iSize;
  const std::wstring default_face = m.GetDefaultFontRecord()->sFontName.GetData();
  ASSERT_GT(default_size, 0);
  const auto expect_scaled = [&](int scale) {
    SCOPED_TRACE(scale);
    const auto scaled = [scale](int n) { return ::MulDiv(n, scale, 100); };
    EXPECT_EQ(FontHeight(L"Liberation Sans", scaled(20)), m.GetFontRecordById(1)->tm.tmHeight);
    EXPECT_EQ(FontHeight(default_face.c_str(), scaled(default_size)), m.GetDefaultFontRecord()->tm.tmHeight)
        << "the shared default font, " << default_size << " pixels at 100 %";
    LOGFONTW lf{};
    ::GetObjectW(m.GetFontById(-1), sizeof(lf), &lf);
    EXPECT_EQ(-scaled(default_size), lf.lfHeight);
    w.Paint();
    EXPECT_EQ(scaled(100), w.Find(L"box")->GetWidth());
    EXPECT_EQ(scaled(40), w.Find(L"box")->GetHeight());
    // The image fills its scaled place and no more.
    EXPECT_EQ(Rgb(kRed), Rgb(w.PixelAt(scaled(20) - 2, scaled(10))));
    EXPECT_EQ(0x336699u, Rgb(w.PixelAt(scaled(20) + 2, scaled(10))));
  };
  expect_scaled(GetParam());
  // Moved to a monitor at 120 DPI: the window takes the size it is offered
  // and lays out at 125 %.
  RECT offered{50, 60, 50 + 250, 60 + 125};
  ::SendMessageW(w.Hwnd(), WM_DPICHANGED, MAKEWPARAM(120, 120), reinterpret_cast<LPARAM>(&offered));
  EXPECT_EQ(125, m.GetDpiHelper()->GetScale());
  RECT now{};
  ::GetWindowRect(w.Hwnd(), &now);
  EXPECT_EQ(250, now.right - now.left);
  EXPECT_EQ(125, now.bottom - now.top);
  expect_scaled(125);
  EXPECT_EQ(0x336699u, Rgb(w.PixelAt(240, 120)));
  // Back to 96 DPI in a window offered the size it has: no resize lays it
  // out, the change of scale alone must.
  ::GetWindowRect(w.Hwnd(), &offered);
  ::SendMessageW(w.Hwnd(), WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&offered));
  EXPECT_EQ(100, m.GetDpiHelper()->GetScale());
  expect_scaled(100);
}

TEST_P(DpiWindowTest, ImageNamesWithSeveralDotsFindTheirVariantOrThePlainImage) {
  if (!Here()) return;
  struct Case {
    std::wstring image;
    std::uint32_t at100;
    std::uint32_t at150;
  } const cases[] = {
      {L"img.v2/plain.png", kRed, kRed},      // no variant: the plain image
      {L"img.v2/both.png", kGreen, kBlue},    // the 150 % variant where there is one
      {kHandedOver, kYellow, kYellow},        // dots in the image's own name
      {L"tone@dark.png", kWhite, kWhite},     // an "@" that is no scale's marker: no image
  };
  std::wstring skin = L"<Window size=\"300,40\"><HorizontalLayout bkcolor=\"#FFFFFFFF\">";
  for (const Case& c : cases) skin += L"<Control width=\"40\" height=\"40\" bkimage=\"" + c.image + L"\"/>";
  skin += L"</HorizontalLayout></Window>";
  SkinWindow w(skin, WindowScale());
  ASSERT_TRUE(w.Open());
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::uint32_t expected = GetParam() == 100 ? cases[i].at100 : cases[i].at150;
    EXPECT_EQ(Rgb(expected), Rgb(w.PixelAt(S(40 * static_cast<int>(i) + 20), S(20))))
        << testing::Narrow(cases[i].image);
  }
}

TEST_P(DpiWindowTest, StateImagesAndStripsDrawTheirCellsInPlace) {
  if (!Here()) return;
  SkinWindow w(L"<Window size=\"400,200\"><VerticalLayout><HorizontalLayout height=\"40\">"
               L"<Button name=\"button\" width=\"40\" height=\"40\" stateimage=\"strip.png\" statecount=\"4\"/>"
               L"<Option name=\"option\" width=\"40\" height=\"40\" selected=\"true\" "
               L"selectedstateimage=\"sel.png\" selectedstatecount=\"3\"/>"
               L"<Control width=\"20\"/>"
               L"<ComboBox name=\"combo\" width=\"120\" height=\"30\" bkcolor=\"#FFFFFFFF\" "
               L"arrowimage=\"file='arrow.png' source='0,0,50,10'\"/>"
               L"</HorizontalLayout>"
               L"<List name=\"list\" height=\"100\" bkcolor=\"#FFFFFFFF\"><ListHeader height=\"20\">"
               L"<ListHeaderItem name=\"h0\" width=\"100\" text=\"\" sepwidth=\"4\" sepimage=\"sep.png\"/>"
               L"<ListHeaderItem name=\"h1\" width=\"100\" text=\"\"/></ListHeader></List>"
               L"</VerticalLayout></Window>",
               WindowScale());
  ASSERT_TRUE(w.Open());
  w.Paint();
  // Far from the mouse and without focus: each shows its first cell.
  // The first cell fills each control to its edge (a cell read from the
  // wrong part of the strip shows the next cell's colour there).
  struct Probe {
    int x;
    std::uint32_t color;
    const char* what;
  } const probes[] = {
      {S(20), kRed, "button's state image"},
      {S(40) - 2, kRed, "button's state image, right edge"},
      {S(60), kCyan, "option's selected state image"},
      {S(80) - 2, kCyan, "option's selected state image, right edge"},
  };
  for (const Probe& p : probes) EXPECT_EQ(Rgb(p.color), Rgb(w.PixelAt(p.x, S(20)))) << p.what;
  const RECT combo = w.Find(L"combo")->GetPos();
  const int arrow = S(10);  // a fifth of the strip's 50 pixels, scaled
  EXPECT_EQ(Rgb(kOrange), Rgb(w.PixelAt(combo.right - arrow / 2 - 1, (combo.top + combo.bottom) / 2)))
      << "combo box arrow";
  EXPECT_EQ(Rgb(kWhite), Rgb(w.PixelAt(combo.right - arrow - 3, (combo.top + combo.bottom) / 2)))
      << "left of the arrow";
  const RECT header = w.Find(L"h0")->GetPos();
  EXPECT_EQ(Rgb(kPurple), Rgb(w.PixelAt(header.right - 2, (header.top + header.bottom) / 2)))
      << "list header separator";
}

// The layered pass with its root hidden: the window grows without a layout,
// and the pass must paint into a bitmap of the new size.
TEST_P(DpiWindowTest, TheLayeredBitmapFollowsTheWindowSize) {
  if (!Here()) return;
  SkinWindow w(L"<Window size=\"100,80\" bktrans=\"true\"><VerticalLayout name=\"root\" bkcolor=\"#FF224466\"/>"
               L"</Window>",
               WindowScale());
  ASSERT_TRUE(w.Open());
  CPaintManagerUI& m = w.GetPaintManager();
  ASSERT_TRUE(m.IsLayered());
  m.GetRootControl()->SetVisible(false);
  w.Paint();
  ::SetWindowPos(w.Hwnd(), nullptr, 0, 0, S(300), S(240), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  ::InvalidateRect(w.Hwnd(), nullptr, FALSE);
  w.Paint();
  const SIZE size = m.GetOffscreenSize();
  EXPECT_EQ(S(300), size.cx);
  EXPECT_EQ(S(240), size.cy);
  m.GetRootControl()->SetVisible(true);
  w.Paint();
  EXPECT_EQ(0x224466u, Rgb(w.PixelAt(S(290), S(230))));
}

INSTANTIATE_TEST_SUITE_P(Scales, DpiWindowTest, ::testing::Values(100, 150));

}  // namespace
}  // namespace SkinUI
