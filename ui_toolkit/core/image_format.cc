#include "ui_toolkit/core/image_format.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace SkinUI {
namespace {

uint32_t BigEndian32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint32_t LittleEndian16(const unsigned char* p) { return uint32_t{p[0]} | (uint32_t{p[1]} << 8); }
int32_t LittleEndian32(const unsigned char* p) {
  return static_cast<int32_t>(uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24));
}

int Side(uint64_t value) { return static_cast<int>(std::min<uint64_t>(value, INT_MAX)); }

// The colour table after a GIF's screen or frame descriptor whose flags are
// `packed`.
size_t GifColourTable(unsigned char packed) { return (packed & 0x80) != 0 ? 3u << ((packed & 7) + 1) : 0; }

// Past the data sub-blocks starting at `pos`; `size` when they run off the end.
size_t SkipGifSubBlocks(const unsigned char* bytes, size_t size, size_t pos) {
  while (pos < size) {
    const size_t length = bytes[pos];
    ++pos;
    if (length == 0) return pos;
    pos += length;
  }
  return size;
}

bool GifSize(const unsigned char* bytes, size_t size, int* width, int* height) {
  if (size < 13) return false;
  uint32_t w = LittleEndian16(bytes + 6);
  uint32_t h = LittleEndian16(bytes + 8);
  size_t pos = 13 + GifColourTable(bytes[10]);
  // What lies past the end describes no frame a decoder could make.
  while (pos < size && bytes[pos] != 0x3B) {
    if (bytes[pos] == 0x21) {
      pos = SkipGifSubBlocks(bytes, size, pos + 2);
    } else if (bytes[pos] == 0x2C) {
      if (size - pos < 10) break;
      w = std::max(w, LittleEndian16(bytes + pos + 5));
      h = std::max(h, LittleEndian16(bytes + pos + 7));
      pos += 10 + GifColourTable(bytes[pos + 9]);
      pos = SkipGifSubBlocks(bytes, size, pos + 1);  // after the code size
    } else {
      break;
    }
  }
  *width = Side(w);
  *height = Side(h);
  return true;
}

}  // namespace

ImageFormatUI SniffImageFormat(const unsigned char* bytes, size_t size) {
  if (bytes == nullptr) return ImageFormatUI::kOther;
  auto starts_with = [&](const char* magic, size_t length) {
    return size >= length && std::memcmp(bytes, magic, length) == 0;
  };
  if (starts_with("\x89PNG\r\n\x1A\n", 8)) return ImageFormatUI::kPng;
  if (starts_with("BM", 2)) return ImageFormatUI::kBmp;
  if (starts_with("GIF87a", 6) || starts_with("GIF89a", 6)) return ImageFormatUI::kGif;
  return ImageFormatUI::kOther;
}

bool DeclaredImageSize(const unsigned char* bytes, size_t size, int* width, int* height) {
  switch (SniffImageFormat(bytes, size)) {
    case ImageFormatUI::kPng:
      if (size < 24 || std::memcmp(bytes + 12, "IHDR", 4) != 0) return false;
      *width = Side(BigEndian32(bytes + 16));
      *height = Side(BigEndian32(bytes + 20));
      return true;
    case ImageFormatUI::kBmp:
      if (size < 26) return false;
      if (LittleEndian32(bytes + 14) == 12) {  // the old core header: 16-bit sides
        *width = Side(LittleEndian16(bytes + 18));
        *height = Side(LittleEndian16(bytes + 20));
      } else {
        *width = Side(static_cast<uint64_t>(std::abs(static_cast<int64_t>(LittleEndian32(bytes + 18)))));
        *height = Side(static_cast<uint64_t>(std::abs(static_cast<int64_t>(LittleEndian32(bytes + 22)))));
      }
      return true;
    case ImageFormatUI::kGif:
      return GifSize(bytes, size, width, height);
    case ImageFormatUI::kOther:
      break;
  }
  return false;
}

}  // namespace SkinUI
