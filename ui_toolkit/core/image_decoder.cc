// Image file bytes to the toolkit's premultiplied 32-bit DIB sections, and
// the life of an image record.
#include "ui_toolkit/core/image_decoder.h"

#include <shlwapi.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/scoped_handle.h"
#include "ui_toolkit/core/gdiplus_include.h"
#include "ui_toolkit/core/image_format.h"
#include "ui_toolkit/core/scaled_image_cache.h"

namespace {

// What one decoding may take of the heap in one block (SIZE_MAX outside a
// decoding). stb_image inflates a PNG's data stream for as long as it goes
// on, whatever its header declared, doubling its buffer: half a megabyte of
// compressed zeros would have taken gigabytes of the window's process, and
// the seconds to fill them, before the decoding found too many bytes.
thread_local size_t stb_block_limit = SIZE_MAX;

void* StbBoundedMalloc(size_t size) { return size <= stb_block_limit ? std::malloc(size) : nullptr; }
void* StbBoundedRealloc(void* block, size_t size) {
  return size <= stb_block_limit ? std::realloc(block, size) : nullptr;
}

}  // namespace

// Only the readers of the skins' formats are built in: PNG, every picture of
// the installer, and plain bitmaps. The windows of the elevated installer
// paint pictures that users and servers write; stb_image 2.27's other readers
// read past a 20-byte PNM's buffer and decoded a 186-byte HDR for ever.
// Animated GIFs are drawn through GDI+ (image_loader.cc), and JPEGs are
// decoded by the platform's codec through GDI+ (below), not by a reader of
// ours.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_MAX_DIMENSIONS 16384
#define STBI_MALLOC(size) StbBoundedMalloc(size)
#define STBI_REALLOC(block, size) StbBoundedRealloc(block, size)
#define STBI_FREE(block) std::free(block)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace SkinUI {
namespace {

// The largest block a decoding of a `width` x `height` picture of `size`
// file bytes needs: the data stream gathered from the file (grown by
// doubling), the inflated rows at up to 16 bits in four channels with a
// filter byte each, twice that where interlacing outgrew the first guess,
// and the pixels converted.
size_t DecodingBlockLimit(int width, int height, size_t size) {
  const uint64_t rows = (static_cast<uint64_t>(width) * 8 + 1) * static_cast<uint64_t>(height);
  return static_cast<size_t>(2 * rows + 2 * static_cast<uint64_t>(size) + (uint64_t{1} << 20));
}

class StbBlockLimit {
 public:
  explicit StbBlockLimit(size_t limit) { stb_block_limit = limit; }
  ~StbBlockLimit() { stb_block_limit = SIZE_MAX; }
  StbBlockLimit(const StbBlockLimit&) = delete;
  StbBlockLimit& operator=(const StbBlockLimit&) = delete;
};

// A top-down 32-bit DIB section and its pixels.
struct Dib {
  base::ScopedGdiObject bitmap;
  BYTE* bits = nullptr;
};

Dib MakeDib(int width, int height) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  info.bmiHeader.biSizeImage = static_cast<DWORD>(width) * height * 4;
  void* bits = nullptr;
  Dib dib;
  dib.bitmap.Reset(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!dib.bitmap || bits == nullptr) return {};
  dib.bits = static_cast<BYTE*>(bits);
  return dib;
}

// Straight BGRA pixels premultiplied in place, and those equal to `mask`
// afterwards cleared; true when any pixel is not opaque.
bool PremultiplyAndMask(BYTE* pixels, size_t count, DWORD mask) {
  bool alpha = false;
  for (size_t i = 0; i < count; ++i) {
    BYTE* px = pixels + i * 4;
    const BYTE a = px[3];
    if (a != 255) {
      px[0] = static_cast<BYTE>(px[0] * a / 255);
      px[1] = static_cast<BYTE>(px[1] * a / 255);
      px[2] = static_cast<BYTE>(px[2] * a / 255);
      alpha = true;
    }
    if (mask != 0) {
      DWORD value;
      std::memcpy(&value, px, 4);
      if (value == mask) {
        std::memset(px, 0, 4);
        alpha = true;
      }
    }
  }
  return alpha;
}

// A PNG or a bitmap through stb_image into `dib` (straight BGRA).
ImageRefusalUI DecodeWithStb(const BYTE* bytes, size_t size, int* width, int* height, Dib* dib) {
  int channels = 0;
  // The header's dimensions decide before any pixel memory is taken: a small
  // file may declare an enormous picture.
  if (!stbi_info_from_memory(bytes, static_cast<int>(size), width, height, &channels)) {
    return ImageRefusalUI::kUndecodable;
  }
  if (!CUiDrawEngine::WithinImageBounds(*width, *height)) return ImageRefusalUI::kBounds;
  stbi_uc* pixels = nullptr;
  int decoded_width = 0;
  int decoded_height = 0;
  {
    const StbBlockLimit limit(DecodingBlockLimit(*width, *height, size));
    pixels = stbi_load_from_memory(bytes, static_cast<int>(size), &decoded_width, &decoded_height, &channels, 4);
  }
  if (pixels == nullptr) return ImageRefusalUI::kUndecodable;
  if (decoded_width != *width || decoded_height != *height) {
    stbi_image_free(pixels);
    return ImageRefusalUI::kUndecodable;
  }
  *dib = MakeDib(*width, *height);
  if (dib->bits != nullptr) {
    const size_t count = static_cast<size_t>(*width) * *height;
    for (size_t i = 0; i < count; ++i) {
      const BYTE* in = pixels + i * 4;
      BYTE* px = dib->bits + i * 4;
      px[0] = in[2];
      px[1] = in[1];
      px[2] = in[0];
      px[3] = in[3];
    }
  }
  stbi_image_free(pixels);
  return dib->bits != nullptr ? ImageRefusalUI::kNone : ImageRefusalUI::kUndecodable;
}

// GDI+ counts its starts: the paint manager's keeps it up for the windows,
// and a decoding outside any window's life (a picture decoded before the
// first window) holds one of its own.
class GdiplusSession {
 public:
  GdiplusSession() {
    const Gdiplus::GdiplusStartupInput input;
    started_ = Gdiplus::GdiplusStartup(&token_, &input, nullptr) == Gdiplus::Ok;
  }
  ~GdiplusSession() {
    if (started_) Gdiplus::GdiplusShutdown(token_);
  }
  GdiplusSession(const GdiplusSession&) = delete;
  GdiplusSession& operator=(const GdiplusSession&) = delete;
  bool started() const { return started_; }

 private:
  ULONG_PTR token_ = 0;
  bool started_ = false;
};

// A JPEG through the platform's codec into `dib` (opaque BGRA). Its stream
// was walked whole and its frame's sides are within the bounds
// (DeclaredImageSize): the codec decodes what the header declared, and what
// it reads otherwise is no picture.
ImageRefusalUI DecodeWithGdiplus(const BYTE* bytes, size_t size, int* width, int* height, Dib* dib) {
  if (!DeclaredImageSize(bytes, size, width, height)) return ImageRefusalUI::kUndecodable;
  if (!CUiDrawEngine::WithinImageBounds(*width, *height)) return ImageRefusalUI::kBounds;
  const GdiplusSession gdiplus;
  if (!gdiplus.started()) return ImageRefusalUI::kUndecodable;
  const base::ScopedComPtr<IStream> stream(::SHCreateMemStream(bytes, static_cast<UINT>(size)));
  if (!stream) return ImageRefusalUI::kUndecodable;
  Gdiplus::Bitmap bitmap(stream.Get(), FALSE);
  GUID format = {};
  if (bitmap.GetLastStatus() != Gdiplus::Ok || bitmap.GetRawFormat(&format) != Gdiplus::Ok ||
      format != Gdiplus::ImageFormatJPEG || bitmap.GetWidth() != static_cast<UINT>(*width) ||
      bitmap.GetHeight() != static_cast<UINT>(*height)) {
    return ImageRefusalUI::kUndecodable;
  }
  Gdiplus::Rect whole(0, 0, *width, *height);
  Gdiplus::BitmapData locked = {};
  if (bitmap.LockBits(&whole, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, &locked) != Gdiplus::Ok) {
    return ImageRefusalUI::kUndecodable;
  }
  *dib = MakeDib(*width, *height);
  if (dib->bits != nullptr) {
    const size_t row = static_cast<size_t>(*width) * 4;
    for (int y = 0; y < *height; ++y) {
      const BYTE* in = static_cast<const BYTE*>(locked.Scan0) + static_cast<ptrdiff_t>(y) * locked.Stride;
      std::memcpy(dib->bits + row * y, in, row);
    }
  }
  bitmap.UnlockBits(&locked);
  return dib->bits != nullptr ? ImageRefusalUI::kNone : ImageRefusalUI::kUndecodable;
}

}  // namespace

const char* DescribeImageRefusal(ImageRefusalUI why) {
  switch (why) {
    case ImageRefusalUI::kNone:
      return "shown";
    case ImageRefusalUI::kFormat:
      return "not a picture format the windows show";
    case ImageRefusalUI::kBounds:
      return "its declared size is outside the bounds";
    case ImageRefusalUI::kUndecodable:
      return "not decodable";
  }
  return "not decodable";
}

ImageRecordUI* DecodeImageBytes(const BYTE* bytes, size_t size, DWORD mask, ImageRefusalUI* why) {
  ImageRefusalUI refusal = ImageRefusalUI::kUndecodable;
  int width = 0;
  int height = 0;
  Dib dib;
  if (bytes != nullptr && size != 0 && size <= INT_MAX) {
    switch (SniffImageFormat(bytes, size)) {
      case ImageFormatUI::kPng:
      case ImageFormatUI::kBmp:
        refusal = DecodeWithStb(bytes, size, &width, &height, &dib);
        break;
      case ImageFormatUI::kJpeg:
        refusal = DecodeWithGdiplus(bytes, size, &width, &height, &dib);
        break;
      case ImageFormatUI::kGif:
      case ImageFormatUI::kOther:
        refusal = ImageRefusalUI::kFormat;
        break;
    }
  }
  if (why != nullptr) *why = refusal;
  if (refusal != ImageRefusalUI::kNone) return nullptr;

  auto* image = new ImageRecordUI;
  image->bAlpha = PremultiplyAndMask(dib.bits, static_cast<size_t>(width) * height, mask);
  image->pBits = dib.bits;
  image->hBitmap = static_cast<HBITMAP>(dib.bitmap.Take());
  image->nX = width;
  image->nY = height;
  return image;
}

bool CUiDrawEngine::WithinImageBounds(int width, int height) {
  return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
         static_cast<long long>(width) * height <= kMaxImagePixels;
}

ImageRecordUI* CUiDrawEngine::DecodeImage(const BYTE* bytes, size_t size, DWORD mask) {
  return DecodeImageBytes(bytes, size, mask, nullptr);
}

void CUiDrawEngine::FreeImage(ImageRecordUI* image, bool delete_record) {
  if (image == nullptr) return;
  delete image->pGdiplusImage;
  image->pGdiplusImage = nullptr;
  if (image->hBitmap != nullptr) ::DeleteObject(image->hBitmap);
  image->hBitmap = nullptr;
  image->pBits = nullptr;  // the bitmap's own memory, gone with it
  delete[] image->pHslCopy;
  image->pHslCopy = nullptr;
  delete image->pScaled;
  image->pScaled = nullptr;
  if (delete_record) delete image;
}

void CUiDrawEngine::PrepareImageHsl(ImageRecordUI* image) {
  if (image == nullptr || image->pBits == nullptr || image->pHslCopy != nullptr) return;
  const size_t bytes = static_cast<size_t>(image->nX) * image->nY * 4;
  image->pHslCopy = new BYTE[bytes];
  std::memcpy(image->pHslCopy, image->pBits, bytes);
}

void CUiDrawEngine::AdjustImageHsl(bool use_hsl, ImageRecordUI* image, short hue, short saturation,
                                   short lightness) {
  if (image == nullptr || !image->bUseHSL || image->hBitmap == nullptr || image->pBits == nullptr ||
      image->pHslCopy == nullptr) {
    return;
  }
  ::GdiFlush();
  // Drawings kept from the old pixels no longer show the image.
  if (image->pScaled != nullptr) image->pScaled->Clear();
  const size_t count = static_cast<size_t>(image->nX) * image->nY;
  if (!use_hsl || (hue == 180 && saturation == 100 && lightness == 100)) {
    std::memcpy(image->pBits, image->pHslCopy, count * 4);
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    DWORD color;
    std::memcpy(&color, image->pHslCopy + i * 4, 4);
    color = AdjustColorHsl(color, hue, saturation, lightness);
    std::memcpy(image->pBits + i * 4, &color, 4);
  }
}

}  // namespace SkinUI
