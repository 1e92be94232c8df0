// Why a picture's bytes gave no image: the loaders, which know the
// picture's name, say it in the product log.
#pragma once

#include <windows.h>

#include <cstddef>

#include "ui_toolkit/core/draw_engine.h"

namespace SkinUI {

enum class ImageRefusalUI {
  kNone,
  kFormat,       // not a picture format the windows show
  kBounds,       // its declared sides lie outside the toolkit's bounds
  kUndecodable,  // its headers or pixels could not be read
};

// The reason as the log line gives it.
const char* DescribeImageRefusal(ImageRefusalUI why);

// CUiDrawEngine::DecodeImage, which also says why it gave no image.
ImageRecordUI* DecodeImageBytes(const BYTE* bytes, size_t size, DWORD mask, ImageRefusalUI* why);

}  // namespace SkinUI
