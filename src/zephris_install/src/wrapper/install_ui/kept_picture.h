// A picture the installer's windows show after downloading it into a folder
// of the user's (their temporary folder). The window runs elevated and the
// user may change that folder at any moment: replace the picture by a link
// or a second name of a file only an administrator may read. So the bytes are
// taken once, right after the download, through the handle of the file it
// wrote, and the window paints them from memory, never opening the path.
#pragma once

#include <cstddef>
#include <string>

#include "base/held_folder.h"

// Reads the file `name` of the held `folder` (a plain file of one name, at
// most `max_bytes`) through its handle and hands its bytes to the UI toolkit
// as the in-memory image `image` (ui_toolkit/core/memory_images.h). False,
// with nothing kept, when the file is a link, has another name, is empty,
// too large or cannot be read.
bool KeepDownloadedPicture(const base::HeldFolder& folder, const std::wstring& name, size_t max_bytes,
                           const std::wstring& image);
