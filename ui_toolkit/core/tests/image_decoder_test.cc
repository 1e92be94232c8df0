#include <windows.h>
#include <psapi.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ui_toolkit/core/draw_engine.h"
#include "ui_toolkit/core/image_format.h"
#include "ui_toolkit/core/tests/image_bytes.h"

namespace SkinUI {
namespace {

using testing::EncodePng;

struct Decoded {
  ImageRecordUI* image = nullptr;
  ~Decoded() { CUiDrawEngine::FreeImage(image); }
  uint32_t At(int x, int y) const {
    uint32_t v;
    std::memcpy(&v, image->pBits + (static_cast<size_t>(y) * image->nX + x) * 4, 4);
    return v;
  }
};

ImageRecordUI* Decode(const std::string& bytes, DWORD mask = 0) {
  return CUiDrawEngine::DecodeImage(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size(), mask);
}

TEST(ImageDecoderTest, PixelsArePremultipliedTopDownBgra) {
  // Row 0: opaque blue, half-transparent red; row 1: transparent, opaque white.
  Decoded d{Decode(EncodePng({0xFF0000FF, 0x80FF0000, 0x00123456, 0xFFFFFFFF}, 2, 2))};
  ASSERT_NE(nullptr, d.image);
  EXPECT_EQ(2, d.image->nX);
  EXPECT_EQ(2, d.image->nY);
  EXPECT_TRUE(d.image->bAlpha);
  EXPECT_EQ(0xFF0000FFu, d.At(0, 0));
  EXPECT_EQ(0x80800000u, d.At(1, 0));  // blue 0, green 0, red 128, alpha 128
  EXPECT_EQ(0x00000000u, d.At(0, 1));
  EXPECT_EQ(0xFFFFFFFFu, d.At(1, 1));
  BITMAP info = {};
  ASSERT_TRUE(::GetObjectW(d.image->hBitmap, sizeof(info), &info));
  EXPECT_EQ(32, info.bmBitsPixel);
  EXPECT_EQ(d.image->pBits, info.bmBits);
}

TEST(ImageDecoderTest, OpaqueImagesNeedNoBlending) {
  Decoded d{Decode(EncodePng({0xFF102030, 0xFF405060}, 2, 1))};
  ASSERT_NE(nullptr, d.image);
  EXPECT_FALSE(d.image->bAlpha);
  Decoded bmp{Decode(testing::EncodeBmp({0xFF102030, 0xFF405060}, 2, 1))};
  ASSERT_NE(nullptr, bmp.image);
  EXPECT_EQ(0xFF405060u, bmp.At(1, 0));
}

TEST(ImageDecoderTest, MaskColourBecomesTransparent) {
  Decoded d{Decode(EncodePng({0xFFFF00FF, 0xFF00FF00, 0xFFFF00FF, 0x80FF00FF}, 4, 1), 0xFFFF00FF)};
  ASSERT_NE(nullptr, d.image);
  EXPECT_TRUE(d.image->bAlpha);
  EXPECT_EQ(0u, d.At(0, 0));
  EXPECT_EQ(0xFF00FF00u, d.At(1, 0));
  EXPECT_EQ(0u, d.At(2, 0));
  EXPECT_EQ(0x80800080u, d.At(3, 0));  // the mask is compared after premultiplying
}

TEST(ImageDecoderTest, HostileImagesAreRefused) {
  const std::string good = EncodePng(std::vector<uint32_t>(64, 0xFF808080), 8, 8);
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"100,000 x 100,000 declared in a 1 KB file", testing::PngHeaderOnly(100000, 100000)},
      {"wider than any skin image", testing::PngHeaderOnly(20000, 1)},
      {"too many pixels", testing::PngHeaderOnly(16384, 16384)},
      {"zero width", testing::PngHeaderOnly(0, 10)},
      {"not an image", std::string(500, 'x')},
      {"cut in half", good.substr(0, good.size() / 2)},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    EXPECT_LT(c.bytes.size(), 2000u) << c.what;
    EXPECT_EQ(nullptr, Decode(c.bytes)) << c.what;
  }
  EXPECT_EQ(nullptr, CUiDrawEngine::DecodeImage(nullptr, 10, 0));
}

// Only the formats of the skins' pictures are decoded: a picture of any other
// format is no picture, also the ones that stb_image 2.27 read past its buffer
// or decoded for ever.
TEST(ImageDecoderTest, PicturesOfOtherFormatsAreNotDecoded) {
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"the 20-byte PNM", testing::PnmReadingPastItsBuffer()},
      {"the 186-byte HDR", testing::HdrDecodedForEver()},
      {"a PNM", testing::PlainPnm()},
      {"a GIF", testing::PlainGif()},
      {"a TGA", testing::PlainTga()},
  };
  ASSERT_EQ(testing::PnmReadingPastItsBuffer().size(), 20u);
  ASSERT_EQ(testing::HdrDecodedForEver().size(), 186u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Decoded d{Decode(c.bytes)};
    EXPECT_EQ(nullptr, d.image);
  }
}

// Each channel of two colours apart by at most `tolerance`.
bool CloseInEveryChannel(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift < 32; shift += 8) {
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance) {
      return false;
    }
  }
  return true;
}

// The maker's servers send banners and icons as JPEG: the platform's codec
// decodes them into the record a PNG gets, opaque, top-down BGRA in the
// bitmap's own memory.
TEST(ImageDecoderTest, JpegsAreDecodedByThePlatformsCodec) {
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"baseline", testing::BaselineJpeg()},
      {"progressive", testing::ProgressiveJpeg()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_GT(c.bytes.size(), 100u);
    Decoded d{Decode(c.bytes)};
    ASSERT_NE(nullptr, d.image);
    ASSERT_EQ(32, d.image->nX);
    ASSERT_EQ(32, d.image->nY);
    EXPECT_FALSE(d.image->bAlpha);
    BITMAP info = {};
    ASSERT_TRUE(::GetObjectW(d.image->hBitmap, sizeof(info), &info));
    EXPECT_EQ(32, info.bmBitsPixel);
    EXPECT_EQ(d.image->pBits, info.bmBits);
    // Within each area, away from the edges where the coding blends colours.
    int off = 0;
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        if (x % 16 < 3 || x % 16 > 12 || y % 16 < 3 || y % 16 > 12) continue;
        const uint32_t expected = testing::JpegAreaColour(x, y);
        if (!CloseInEveryChannel(d.At(x, y), expected, 6)) {
          if (off++ == 0) {
            ADD_FAILURE() << std::hex << "at " << x << "," << y << ": " << d.At(x, y) << " for " << expected;
          }
        }
      }
    }
    EXPECT_EQ(0, off);
  }
}

// A JPEG reaches the codec only whole and within the toolkit's bounds, as its
// frame header declares them: a declared size outside them takes no memory,
// and a stream cut short or of no JPEG's structure is no picture.
TEST(ImageDecoderTest, JpegsOutsideTheBoundsOrNotWholeAreRefused) {
  const std::string baseline = testing::BaselineJpeg();
  const std::string progressive = testing::ProgressiveJpeg();
  const size_t frame = testing::JpegFrameOffset(baseline);
  ASSERT_NE(frame, std::string::npos);
  const size_t scan = baseline.find("\xFF\xDA");
  ASSERT_NE(scan, std::string::npos);
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"declaring 20,000 x 20,000", testing::JpegDeclaring(baseline, 20000, 20000)},
      {"declaring 16,384 x 16,384 (too many pixels)", testing::JpegDeclaring(baseline, 16384, 16384)},
      {"declaring 60,000 x 1", testing::JpegDeclaring(baseline, 60000, 1)},
      {"declaring a height of 0", testing::JpegDeclaring(baseline, 32, 0)},
      {"cut before its frame header", baseline.substr(0, frame)},
      {"its frame header running off the end", baseline.substr(0, frame + 8)},
      {"cut inside its scan", baseline.substr(0, scan + (baseline.size() - scan) / 2)},
      {"its end marker missing", baseline.substr(0, baseline.size() - 2)},
      {"progressive, cut between its scans", progressive.substr(0, progressive.size() * 2 / 3)},
      {"a segment running off the end", std::string("\xFF\xD8\xFF\xE0\x40\x00JFIF\x00", 11)},
      {"text after FF D8 FF", std::string("\xFF\xD8\xFF", 3) + std::string(497, 'x')},
      {"FF D8 FF alone", std::string("\xFF\xD8\xFF", 3)},
      {"a scan with no frame header before it", testing::JpegWithFrameMarker(baseline, 0xE5)},
      {"an arithmetic-coded frame", testing::JpegWithFrameMarker(baseline, 0xC9)},
      {"a lossless frame", testing::JpegWithFrameMarker(baseline, 0xC3)},
  };
  PROCESS_MEMORY_COUNTERS before{};
  ASSERT_TRUE(::GetProcessMemoryInfo(::GetCurrentProcess(), &before, sizeof before));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.bytes.empty());
    Decoded d{Decode(c.bytes)};
    EXPECT_EQ(nullptr, d.image);
  }
  PROCESS_MEMORY_COUNTERS after{};
  ASSERT_TRUE(::GetProcessMemoryInfo(::GetCurrentProcess(), &after, sizeof after));
  EXPECT_LT(after.PeakWorkingSetSize, before.PeakWorkingSetSize + (size_t{64} << 20))
      << "peak before " << before.PeakWorkingSetSize << ", after " << after.PeakWorkingSetSize;
}

// The size a JPEG declares is its frame header's, found by walking its
// segments: a segment that holds another frame (a thumbnail in the camera's
// data) is stepped over, as are filled markers, restarts and bytes of 0xFF
// within a scan.
TEST(ImageFormatTest, AJpegsSizeIsItsFrameHeaders) {
  const std::string baseline = testing::BaselineJpeg();
  const size_t frame = testing::JpegFrameOffset(baseline);
  ASSERT_NE(frame, std::string::npos);
  // An application segment holding a frame header of 9,999 x 9,999.
  const std::string thumbnail =
      std::string("\xFF\xE1\x00\x15" "Exif\x00\x00\xFF\xC0\x00\x11\x08\x27\x0F\x27\x0F\x01\x01\x11\x00", 23);
  const size_t scan = baseline.find("\xFF\xDA");
  const size_t scan_data = scan + 2 + ((static_cast<unsigned char>(baseline[scan + 2]) << 8) |
                                       static_cast<unsigned char>(baseline[scan + 3]));
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"baseline", baseline},
      {"progressive", testing::ProgressiveJpeg()},
      {"a thumbnail's frame in an application segment", baseline.substr(0, 2) + thumbnail + baseline.substr(2)},
      {"fill bytes before the frame's marker",
       baseline.substr(0, frame) + std::string(3, '\xFF') + baseline.substr(frame)},
      {"stuffed bytes and restarts in the scan",
       baseline.substr(0, scan_data) + std::string("\x12\xFF\x00\x34\xFF\xD0\x56", 7) + baseline.substr(scan_data)},
      {"bytes after the end marker", baseline + std::string(100, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto* bytes = reinterpret_cast<const unsigned char*>(c.bytes.data());
    EXPECT_EQ(ImageFormatUI::kJpeg, SniffImageFormat(bytes, c.bytes.size()));
    int width = 0;
    int height = 0;
    ASSERT_TRUE(DeclaredImageSize(bytes, c.bytes.size(), &width, &height));
    EXPECT_EQ(32, width);
    EXPECT_EQ(32, height);
  }
  int width = 0;
  int height = 0;
  const std::string wide = testing::JpegDeclaring(baseline, 20000, 300);
  ASSERT_TRUE(DeclaredImageSize(reinterpret_cast<const unsigned char*>(wide.data()), wide.size(), &width, &height));
  EXPECT_EQ(20000, width);
  EXPECT_EQ(300, height);
}

// A JPEG declares a size only when its stream runs whole from its start
// marker to its end marker: a codec that makes up the rows of a stream cut
// short would show them.
TEST(ImageFormatTest, AJpegNotWholeDeclaresNoSize) {
  const std::string baseline = testing::BaselineJpeg();
  const std::string progressive = testing::ProgressiveJpeg();
  const size_t frame = testing::JpegFrameOffset(baseline);
  ASSERT_NE(frame, std::string::npos);
  const size_t scan = baseline.find("\xFF\xDA");
  ASSERT_NE(scan, std::string::npos);
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"cut before its frame header", baseline.substr(0, frame)},
      {"its frame header running off the end", baseline.substr(0, frame + 8)},
      {"cut inside its scan", baseline.substr(0, scan + (baseline.size() - scan) / 2)},
      {"its end marker missing", baseline.substr(0, baseline.size() - 2)},
      {"progressive, cut inside its scans", progressive.substr(0, progressive.size() * 2 / 3)},
      {"a segment running off the end", std::string("\xFF\xD8\xFF\xE0\x40\x00JFIF\x00", 11)},
      {"text after FF D8 FF", std::string("\xFF\xD8\xFF", 3) + std::string(497, 'x')},
      {"a scan with no frame header before it", testing::JpegWithFrameMarker(baseline, 0xE5)},
      {"a second start marker", baseline.substr(0, frame) + std::string("\xFF\xD8", 2) + baseline.substr(frame)},
      {"an arithmetic-coded frame", testing::JpegWithFrameMarker(baseline, 0xC9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int width = 0;
    int height = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(c.bytes.data());
    EXPECT_FALSE(DeclaredImageSize(bytes, c.bytes.size(), &width, &height));
  }
}

// A PNG's data stream is inflated into memory as long as it goes on, whatever
// its header declared: one pixel's stream of 512 MiB of zeros, half a
// megabyte compressed, would take that much of the window's process (and the
// time to fill it) before the decoding found too many bytes.
TEST(ImageDecoderTest, ADataStreamLongerThanItsPictureIsNotInflatedWhole) {
  const std::string bomb = testing::PngInflatingTo(uint64_t{512} << 20);
  ASSERT_LT(bomb.size(), 2u << 20);
  PROCESS_MEMORY_COUNTERS before{};
  ASSERT_TRUE(::GetProcessMemoryInfo(::GetCurrentProcess(), &before, sizeof before));
  Decoded d{Decode(bomb)};
  PROCESS_MEMORY_COUNTERS after{};
  ASSERT_TRUE(::GetProcessMemoryInfo(::GetCurrentProcess(), &after, sizeof after));
  EXPECT_EQ(nullptr, d.image);
  EXPECT_LT(after.PeakWorkingSetSize, before.PeakWorkingSetSize + (size_t{64} << 20))
      << "peak before " << before.PeakWorkingSetSize << ", after " << after.PeakWorkingSetSize;
}

TEST(ImageDecoderTest, HslAdjustsThePixelsThatAreDrawn) {
  Decoded d{Decode(EncodePng({0xFFFF0000}, 1, 1))};
  ASSERT_NE(nullptr, d.image);
  CUiDrawEngine::AdjustImageHsl(true, d.image, 180, 100, 50);
  EXPECT_EQ(0xFFFF0000u, d.At(0, 0)) << "not registered with HSL: untouched";
  d.image->bUseHSL = true;
  CUiDrawEngine::PrepareImageHsl(d.image);
  CUiDrawEngine::AdjustImageHsl(true, d.image, 180, 100, 50);
  EXPECT_EQ(0xFF7F0000u, d.At(0, 0));
  CUiDrawEngine::AdjustImageHsl(false, d.image, 180, 100, 50);
  EXPECT_EQ(0xFFFF0000u, d.At(0, 0)) << "back to the unadjusted copy";
}

TEST(ImageDecoderTest, FreeImageIsSafeOnPartsAndNull) {
  CUiDrawEngine::FreeImage(nullptr);
  ImageRecordUI record;
  record.hBitmap = Decode(EncodePng({0xFF000000}, 1, 1))->hBitmap;  // the leaked record holds nothing else
  CUiDrawEngine::FreeImage(&record, false);
  EXPECT_EQ(nullptr, record.hBitmap);
  EXPECT_EQ(nullptr, record.pBits);
}

TEST(ColorHslTest, AdjustmentsOfColours) {
  EXPECT_EQ(0xFF7F0000u, CUiDrawEngine::AdjustColorHsl(0xFFFF0000, 180, 100, 50));
  EXPECT_EQ(0x80123456u, CUiDrawEngine::AdjustColorHsl(0x80123456, 180, 100, 100));
  // Hue turned by 120 degrees: red becomes green; alpha is kept.
  EXPECT_EQ(0x4000FF00u, CUiDrawEngine::AdjustColorHsl(0x40FF0000, 300, 100, 100));
  // No saturation: grey of the same lightness.
  EXPECT_EQ(0xFF7F7F7Fu, CUiDrawEngine::AdjustColorHsl(0xFFFF0000, 180, 0, 100));
  EXPECT_EQ(0xFF000001u, CUiDrawEngine::NudgePureBlack(0xFF000000));
  EXPECT_EQ(0xFF000100u, CUiDrawEngine::NudgePureBlack(0xFF000100));
}

}  // namespace
}  // namespace SkinUI
