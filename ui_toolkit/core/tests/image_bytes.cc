#include "ui_toolkit/core/tests/image_bytes.h"

#include <zlib.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace SkinUI::testing {
namespace {

std::vector<unsigned char> ToRgba(const std::vector<uint32_t>& argb) {
  std::vector<unsigned char> rgba;
  for (uint32_t p : argb) {
    rgba.push_back(static_cast<unsigned char>(p >> 16));
    rgba.push_back(static_cast<unsigned char>(p >> 8));
    rgba.push_back(static_cast<unsigned char>(p));
    rgba.push_back(static_cast<unsigned char>(p >> 24));
  }
  return rgba;
}

void Append(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

void AddU32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
}

void AddChunk(std::string& out, const char* type, const std::string& data) {
  AddU32(out, static_cast<uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  AddU32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

}  // namespace

std::string EncodePng(const std::vector<uint32_t>& argb, int width, int height) {
  std::string out;
  const std::vector<unsigned char> rgba = ToRgba(argb);
  stbi_write_png_to_func(&Append, &out, width, height, 4, rgba.data(), width * 4);
  return out;
}

std::string EncodeBmp(const std::vector<uint32_t>& argb, int width, int height) {
  std::string out;
  const std::vector<unsigned char> rgba = ToRgba(argb);
  stbi_write_bmp_to_func(&Append, &out, width, height, 4, rgba.data());
  return out;
}

std::string EncodeJpeg(const std::vector<uint32_t>& argb, int width, int height) {
  std::string out;
  const std::vector<unsigned char> rgba = ToRgba(argb);
  stbi_write_jpg_to_func(&Append, &out, width, height, 4, rgba.data(), 90);
  return out;
}

std::string PngHeaderOnly(uint32_t width, uint32_t height) {
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string header;
  AddU32(header, width);
  AddU32(header, height);
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA
  AddChunk(out, "IHDR", header);
  AddChunk(out, "IDAT", std::string(900, '\0'));
  AddChunk(out, "IEND", "");
  return out;
}

std::string PngInflatingTo(uint64_t inflated) {
  std::string stream;
  z_stream z{};
  deflateInit(&z, Z_BEST_COMPRESSION);
  const std::string zeros(1 << 20, '\0');
  std::string chunk(1 << 16, '\0');
  for (uint64_t fed = 0; fed <= inflated;) {
    const uint64_t left = inflated - fed;
    const size_t part = left < zeros.size() ? static_cast<size_t>(left) : zeros.size();
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = static_cast<uInt>(part);
    fed += part;
    const int flush = fed == inflated ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = reinterpret_cast<Bytef*>(chunk.data());
      z.avail_out = static_cast<uInt>(chunk.size());
      deflate(&z, flush);
      stream.append(chunk.data(), chunk.size() - z.avail_out);
    } while (z.avail_out == 0);
    if (flush == Z_FINISH) break;
  }
  deflateEnd(&z);

  std::string out = "\x89PNG\r\n\x1a\n";
  std::string header;
  AddU32(header, 1);
  AddU32(header, 1);
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA
  AddChunk(out, "IHDR", header);
  AddChunk(out, "IDAT", stream);
  AddChunk(out, "IEND", "");
  return out;
}

std::string PnmReadingPastItsBuffer() {
  // 4000 x 4000 RGB at 16 bits, within any bound on pixels, and one byte of
  // them: the 8-bit conversion of 16-bit samples read twice its output.
  return std::string("P6\n4000 4000\n65535\n") + std::string(1, '\0');
}

std::string HdrDecodedForEver() {
  std::string out = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 8 +X 8\n";
  // A run-length scanline of the right width whose counts are all zero.
  out += std::string("\x02\x02\x00\x08", 4);
  out.resize(186, '\0');
  return out;
}

std::string PlainPnm() { return std::string("P6\n1 1\n255\n") + std::string("\xFF\x00\x00", 3); }

std::string PlainGif() {
  // One white pixel.
  static const unsigned char gif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00,
                                      0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00,
                                      0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
  return std::string(reinterpret_cast<const char*>(gif), sizeof gif);
}

std::string PlainTga() {
  // Uncompressed true colour, 1 x 1, 24 bits: one blue pixel.
  static const unsigned char tga[] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0, 0xFF, 0, 0};
  return std::string(reinterpret_cast<const char*>(tga), sizeof tga);
}

}  // namespace SkinUI::testing
