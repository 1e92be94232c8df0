// A picture the installer's windows show after downloading it. The window
// runs elevated, and the folder the picture is kept in is the user's (their
// temporary folder): a user process may write into the file, or put a link
// or a second name of a file only an administrator may read in its place,
// at any moment after it was written. So the picture is fetched into memory
// and the window paints those very bytes; the file is only a copy of them,
// never read back.
#pragma once

#include <cstdint>
#include <string>

#include "base/folder.h"

// Whether a picture that libcurl could not fetch is asked for once more over
// WinHTTP.
enum class PictureFallback { kNone, kWinHttp };

// Fetches `url` (at most `max_bytes`), writes the bytes into a new file
// `name` of the held `folder`, made in the folder's handle (a plain file that
// stood there goes first; anything else stays and keeps the copy out),
// and hands the same bytes to the UI toolkit as the in-memory image `image`
// (ui_toolkit/core/memory_images.h). False, with nothing kept, when no fetch
// succeeded, nothing arrived, or the copy could not be written.
bool DownloadPicture(const std::string& url, const base::Folder& folder, const std::wstring& name,
                     uint64_t max_bytes, PictureFallback fallback, const std::wstring& image);
