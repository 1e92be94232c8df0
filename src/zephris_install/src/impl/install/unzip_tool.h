// The 7-Zip engine the installer carries as a resource ("CUSTOM" 103, packed:
// packed_unzip_tool.h), written where this elevated process loads it from.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>
#include <string>

#include "base/held_library.h"

// Makes the folder of `path` a work folder (base/folder.h FolderLeaf::kWork:
// admin-only, one others could change replaced whole), removes
// whatever stands at `path` (a file left there earlier would keep its own
// access list and any handle open on it), then writes the engine unpacked
// from this program's resources anew. 0, or the Windows error (logged); a
// program without the resource writes nothing and answers
// ERROR_RESOURCE_DATA_NOT_FOUND. A disk that fills while the engine is
// written leaves nothing at `path`. `written`, when given, gets the identity
// of the file written: the engine is loaded later only when it is still that
// file (base::IsTheFile).
DWORD WriteUnzipTool(const std::wstring& path, base::FileIdentity* written = nullptr);

// The same with the packed engine given. A packed engine that is cut short or
// corrupt leaves nothing at `path` and answers ERROR_INVALID_DATA.
DWORD WriteUnzipTool(std::span<const uint8_t> packed, const std::wstring& path,
                     base::FileIdentity* written = nullptr);
