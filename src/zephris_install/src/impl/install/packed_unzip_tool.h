// The 7-Zip engine as the installer carries it: packed at build time
// (cmake/pack-archive-engine.py: x86 branch filter, then raw LZMA, behind a
// header with the engine's size and CRC-32), unpacked here with the LZMA
// decoder of the engine's own source.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The engine's bytes, or nothing when `packed` is cut short, corrupt, or
// unpacks to other bytes than were packed. Throws only std::bad_alloc.
std::optional<std::vector<uint8_t>> UnpackUnzipTool(std::span<const uint8_t> packed);
