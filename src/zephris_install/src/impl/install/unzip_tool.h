// The 7-Zip engine the installer carries as a resource ("CUSTOM" 103),
// written where this elevated process loads it from.
#pragma once

#include <windows.h>

#include <string>

// Makes the folder of `path` admin-only (base/admin_only_folder.h), removes
// whatever stands at `path` (a file left there earlier would keep its own
// access list and any handle open on it), then writes the engine from this
// program's resources anew. 0, or the Windows error (logged).
DWORD WriteUnzipTool(const std::wstring& path);
