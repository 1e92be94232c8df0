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
