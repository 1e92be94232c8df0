// Which picture formats the toolkit decodes, told by their first bytes, and
// the size their headers declare. The windows paint pictures that users and
// servers can write (a carousel, an app's icon, a replaced skin) in an
// elevated process: only the formats the skins use reach a decoder, and
// every other file is no picture.
#pragma once

#include <cstddef>

namespace SkinUI {

enum class ImageFormatUI {
  kOther,
  kPng,  // every picture of the installer's skins, icons and carousel
  kBmp,  // plain bitmaps of the toolkit's own pictures
  kGif,  // animations, drawn through GDI+ only
};

ImageFormatUI SniffImageFormat(const unsigned char* bytes, size_t size);

// The largest width and height the picture's headers declare: a PNG's or a
// bitmap's, and for a GIF its screen's and every frame's (a decoder makes a
// buffer of each). False when the headers cannot be read to the end.
bool DeclaredImageSize(const unsigned char* bytes, size_t size, int* width, int* height);

}  // namespace SkinUI
