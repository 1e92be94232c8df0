// Where image bytes come from: a module resource, an image the program
// handed over as bytes, or the resource folder or zip. A name is never
// opened as a path of its own: the elevated installer's windows would
// otherwise paint whatever file a user put, or linked, at that name.
#include <cstring>
#include <vector>

#include "ui_toolkit/core/draw_engine.h"
#include "ui_toolkit/core/gdiplus_include.h"
#include "ui_toolkit/core/image_format.h"
#include "ui_toolkit/core/memory_images.h"
#include "ui_toolkit/core/paint_manager.h"
#include "ui_toolkit/core/resource_reader.h"
#include "ui_toolkit/core/text_resource_manager.h"

namespace SkinUI {
namespace {

bool ReadModuleResource(const wchar_t* name, const wchar_t* type, HINSTANCE instance,
                        std::vector<unsigned char>& bytes) {
  HMODULE module = instance != nullptr ? instance : CPaintManagerUI::GetResourceInstance();
  HRSRC resource = ::FindResourceW(module, name, type);
  if (resource == nullptr) return false;
  HGLOBAL loaded = ::LoadResource(module, resource);
  const DWORD size = ::SizeofResource(module, resource);
  const void* data = loaded != nullptr ? ::LockResource(loaded) : nullptr;
  if (data == nullptr || size == 0 || size > kMaxResourceSize) return false;
  const auto* begin = static_cast<const unsigned char*>(data);
  bytes.assign(begin, begin + size);
  return true;
}

bool FetchImageBytes(const wchar_t* name, const wchar_t* type, HINSTANCE instance, std::vector<unsigned char>& bytes) {
  if (name == nullptr) return false;
  if (type != nullptr && type[0] != L'\0') return ReadModuleResource(name, type, instance, bytes);
  if (IS_INTRESOURCE(name) || name[0] == L'\0') return false;
  if (ReadMemoryImage(name, bytes)) return true;
  return ReadResource(CurrentResourceSource(), name, kMaxResourceSize, bytes) == ResourceReadUI::kOk;
}

// GDI+ reads any format the platform knows, metafiles among them, and Wine's
// decodes a whole frame as it loads: only the raster formats of the skins go
// to it, and only within the toolkit's bounds as their headers declare them.
bool GdiplusMayDecode(const std::vector<unsigned char>& bytes) {
  const ImageFormatUI format = SniffImageFormat(bytes.data(), bytes.size());
  if (format != ImageFormatUI::kPng && format != ImageFormatUI::kBmp && format != ImageFormatUI::kGif) return false;
  int width = 0;
  int height = 0;
  return DeclaredImageSize(bytes.data(), bytes.size(), &width, &height) &&
         CUiDrawEngine::WithinImageBounds(width, height);
}

// A GDI+ image over a copy of the bytes in movable global memory; the
// stream frees the block when the image lets it go.
Gdiplus::Image* GdiplusImageFromBytes(const std::vector<unsigned char>& bytes) {
  if (!GdiplusMayDecode(bytes)) return nullptr;
  HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (block == nullptr) return nullptr;
  void* target = ::GlobalLock(block);
  if (target == nullptr) {
    ::GlobalFree(block);
    return nullptr;
  }
  std::memcpy(target, bytes.data(), bytes.size());
  ::GlobalUnlock(block);
  IStream* stream = nullptr;
  if (FAILED(::CreateStreamOnHGlobal(block, TRUE, &stream))) {
    ::GlobalFree(block);
    return nullptr;
  }
  Gdiplus::Image* image = Gdiplus::Image::FromStream(stream);
  stream->Release();  // the image keeps its own reference while it needs the bytes
  if (image != nullptr && image->GetLastStatus() != Gdiplus::Ok) {
    delete image;
    image = nullptr;
  }
  return image;
}

}  // namespace

ImageRecordUI* CUiDrawEngine::LoadImage(const wchar_t* name, const wchar_t* type, DWORD mask, HINSTANCE instance) {
  if (type == nullptr && name != nullptr && !IS_INTRESOURCE(name)) {
    const wchar_t* mapped = CTextResourceManager::GetInstance().GetImageFile(name);
    if (mapped != nullptr && mapped[0] != L'\0') name = mapped;
  }
  return LoadImageFromSource(name, type, mask, instance);
}

ImageRecordUI* CUiDrawEngine::LoadImageById(int id, const wchar_t* type, DWORD mask, HINSTANCE instance) {
  return LoadImageFromSource(MAKEINTRESOURCEW(id & 0xFFFF), type, mask, instance);
}

ImageRecordUI* CUiDrawEngine::LoadImageFromSource(const wchar_t* name, const wchar_t* type, DWORD mask,
                                                  HINSTANCE instance) {
  std::vector<unsigned char> bytes;
  if (!FetchImageBytes(name, type, instance, bytes)) return nullptr;
  return DecodeImage(bytes.data(), bytes.size(), mask);
}

ImageRecordUI* CUiDrawEngine::LoadImageWithGdiplus(const wchar_t* name, const wchar_t* type, DWORD mask,
                                                   HINSTANCE instance) {
  std::vector<unsigned char> bytes;
  if (!FetchImageBytes(name, type, instance, bytes)) return nullptr;
  ImageRecordUI* image = DecodeImage(bytes.data(), bytes.size(), mask);
  Gdiplus::Image* gdiplus = GdiplusImageFromBytes(bytes);
  if (image == nullptr && gdiplus == nullptr) return nullptr;
  if (image == nullptr) {
    // Only GDI+ reads it (a GIF): the size is GDI+'s, which the descriptions
    // drawn through GDI+ take their source from.
    image = new ImageRecordUI;
    image->nX = static_cast<int>(gdiplus->GetWidth());
    image->nY = static_cast<int>(gdiplus->GetHeight());
  }
  image->pGdiplusImage = gdiplus;
  return image;
}

}  // namespace SkinUI
