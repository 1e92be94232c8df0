// Which picture formats the toolkit decodes, told by their first bytes, and
// the size their headers declare. The windows paint pictures that users and
// servers can write (a carousel, an app's icon, a replaced skin) in an
// elevated process: only the formats the skins and the maker's servers use
// reach a decoder, and every other file is no picture.
#pragma once

#include <cstddef>

namespace SkinUI {

enum class ImageFormatUI {
  kOther,
  kPng,   // every picture of the installer's skins, icons and carousel
  kBmp,   // plain bitmaps of the toolkit's own pictures
  kGif,   // animations, drawn through GDI+ only
  kJpeg,  // the maker's banners and icons, decoded by the platform's codec
};

ImageFormatUI SniffImageFormat(const unsigned char* bytes, size_t size);

// The largest width and height the picture's headers declare: a PNG's or a
// bitmap's, for a GIF its screen's and every frame's (a decoder makes a
// buffer of each), and for a JPEG its frame's. False when the headers cannot
// be read to the end; a JPEG must also be whole (its marker segments and
// scans run from its start marker to its end marker within the bytes) and
// of a coding the windows show: baseline, extended or progressive.
bool DeclaredImageSize(const unsigned char* bytes, size_t size, int* width, int* height);

}  // namespace SkinUI
