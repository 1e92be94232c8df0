#include "ui_toolkit/core/image_format.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace SkinUI {
namespace {

uint32_t BigEndian16(const unsigned char* p) { return (uint32_t{p[0]} << 8) | p[1]; }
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

// Past the entropy-coded data of a JPEG scan that starts at `pos`: at the
// marker that ends it, or `size` when none does.
size_t SkipJpegScan(const unsigned char* bytes, size_t size, size_t pos) {
  while (pos + 1 < size) {
    if (bytes[pos] != 0xFF) {
      ++pos;
      continue;
    }
    const unsigned char next = bytes[pos + 1];
    if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
      pos += 2;  // a data byte of 0xFF, or a restart marker within the scan
    } else if (next == 0xFF) {
      ++pos;  // fill before a marker
    } else {
      return pos;
    }
  }
  return size;
}

bool IsStartOfFrame(unsigned char marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// A JPEG's sides, from its frame header, once its whole stream has been
// walked: every marker segment lies within the bytes, one frame comes before
// the first scan, and the end marker follows the last scan. A stream cut
// short would be decoded with its missing rows made up, and a frame header
// read past the bytes would be no size at all. Only the Huffman codings the
// web's pictures use are taken (baseline, extended, progressive); lossless,
// hierarchical and arithmetic frames are not.
bool JpegSize(const unsigned char* bytes, size_t size, int* width, int* height) {
  uint32_t w = 0;
  uint32_t h = 0;
  bool frame = false;
  bool scan = false;
  size_t pos = 2;  // past the start marker
  for (;;) {
    if (pos >= size || bytes[pos] != 0xFF) return false;
    while (pos < size && bytes[pos] == 0xFF) ++pos;
    if (pos >= size) return false;
    const unsigned char marker = bytes[pos++];
    if (marker == 0xD9) break;  // the end
    // Markers without a segment have no place outside a scan, nor has a
    // second start.
    if (marker < 0xC0 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) return false;
    if (size - pos < 2) return false;
    const size_t length = BigEndian16(bytes + pos);
    if (length < 2 || length > size - pos) return false;
    const unsigned char* segment = bytes + pos + 2;
    if (IsStartOfFrame(marker)) {
      if (frame || marker > 0xC2 || length < 8) return false;
      const size_t components = segment[5];
      if (components == 0 || length != 8 + 3 * components) return false;
      h = BigEndian16(segment + 1);
      w = BigEndian16(segment + 3);
      frame = true;
    }
    pos += length;
    if (marker == 0xDA) {
      if (!frame) return false;
      scan = true;
      pos = SkipJpegScan(bytes, size, pos);
    }
  }
  if (!scan) return false;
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
  if (starts_with("\xFF\xD8\xFF", 3)) return ImageFormatUI::kJpeg;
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
    case ImageFormatUI::kJpeg:
      return JpegSize(bytes, size, width, height);
    case ImageFormatUI::kOther:
      break;
  }
  return false;
}

}  // namespace SkinUI
