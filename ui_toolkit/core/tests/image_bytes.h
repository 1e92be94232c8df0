// Image files made in memory for the image tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace SkinUI::testing {

// |rgba| holds width x height pixels as 0xAARRGGBB.
std::string EncodePng(const std::vector<uint32_t>& argb, int width, int height);
std::string EncodeBmp(const std::vector<uint32_t>& argb, int width, int height);
std::string EncodeJpeg(const std::vector<uint32_t>& argb, int width, int height);
// A picture for the JPEG cases, 32 x 32 with areas of flat colour that
// whole blocks of the coding hold: the top left 16 x 16 0xFF2060A0, the top
// right 0xFFC04020, the bottom half 0xFFF0D040. JpegAreaColour is the colour
// of (x, y) in it.
std::vector<uint32_t> JpegAreas();
uint32_t JpegAreaColour(int x, int y);
// JpegAreas as a baseline JPEG (stb_image_write's), and as a progressive one
// made by ImageMagick (`convert ... -interlace Plane -sampling-factor 1x1
// -quality 95 -strip`, kept in tests/data).
std::string BaselineJpeg();
std::string ProgressiveJpeg();
// `jpeg` with its frame header declaring |width| x |height|, or the marker of
// its frame header made |marker|.
std::string JpegDeclaring(std::string jpeg, uint16_t width, uint16_t height);
std::string JpegWithFrameMarker(std::string jpeg, unsigned char marker);
// Where the frame header's marker (0xFF 0xCn) of `jpeg` lies; npos when none.
size_t JpegFrameOffset(const std::string& jpeg);

// A well-formed PNG header that declares |width| x |height|, followed by a
// little data: a tiny file for a huge picture.
std::string PngHeaderOnly(uint32_t width, uint32_t height);
// A PNG of one pixel whose data stream inflates to |inflated| bytes of zeros.
std::string PngInflatingTo(uint64_t inflated);

// Pictures in formats no skin uses, that stb_image 2.27 could not read
// safely: a 16-bit PNM of 20 bytes whose decoding read far past its buffer,
// and a run-length HDR of 186 bytes whose scanline counts of zero made its
// decoding go round for ever.
std::string PnmReadingPastItsBuffer();
std::string HdrDecodedForEver();
// Small pictures of formats no skin uses: a PNM, a GIF, a TGA.
std::string PlainPnm();
std::string PlainGif();
std::string PlainTga();

}  // namespace SkinUI::testing
