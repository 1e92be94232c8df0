// Native windows and GDI take COLORREF (0x00BBGGRR); the skin's colours are
// 0xAARRGGBB, whose alpha GDI has no use for.
#pragma once

#include <windows.h>

namespace SkinUI {

inline COLORREF ArgbToColorRef(DWORD argb) { return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF); }

}  // namespace SkinUI
