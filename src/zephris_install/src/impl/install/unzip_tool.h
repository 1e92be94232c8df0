// The 7-Zip engine the installer carries as a resource ("CUSTOM" 103, packed:
// packed_unzip_tool.h), written where this elevated process loads it from.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>
#include <string>

#include "base/folder.h"
#include "base/held_library.h"
#include "base/plain_name.h"

// The engine's file name in its folder.
inline constexpr wchar_t kUnzipToolName[] = L"7za.dll";

// The engine's folder `folder`, made admin-only (base/admin_only_folder.h)
// as a folder whose content is written anew every time (one found there that
// others could change is replaced whole), with every element from its drive
// on held. Refused, nothing made, when a folder above it could let others
// rename it away (base/folder_chain_trust.h FirstUntrustedParent): the
// engine stays on disk after the hold ends, and is loaded from there.
base::Folder HoldUnzipToolFolder(const std::wstring& folder);

// Writes the engine unpacked from this program's resources anew as `name`
// (one plain name) in `folder`, held admin-only (HoldUnzipToolFolder,
// base/path_manager.h HoldArchiveEngineDir): whatever stands at the name (a
// file left there earlier would keep its own access list and any handle open
// on it) goes first, and the engine is made new there, found and written in
// the folder's handle. 0, or the Windows error (logged); a program without
// the resource writes nothing and answers ERROR_RESOURCE_DATA_NOT_FOUND. A
// disk that fills while the engine is written leaves nothing at the name.
// `written`, when given, gets the identity of the file written: the engine is
// loaded later only when it is still that file (base::IsTheFile).
DWORD WriteUnzipTool(const base::Folder& folder, const base::PlainName& name,
                     base::FileIdentity* written = nullptr);

// The same with the packed engine given. A packed engine that is cut short or
// corrupt leaves nothing at the name and answers ERROR_INVALID_DATA.
DWORD WriteUnzipTool(std::span<const uint8_t> packed, const base::Folder& folder, const base::PlainName& name,
                     base::FileIdentity* written = nullptr);
