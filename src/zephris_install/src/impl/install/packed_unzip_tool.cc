#include "src/zephris_install/src/impl/install/packed_unzip_tool.h"

#include <zlib.h>

#include <cstdlib>

#include "Bra.h"
#include "LzmaDec.h"

namespace {

constexpr size_t kSizeOffset = LZMA_PROPS_SIZE;
constexpr size_t kCrcOffset = kSizeOffset + 8;
constexpr size_t kHeaderSize = kCrcOffset + 4;
// The engine is under 1 MiB; a size field far beyond it is a damaged header,
// not a reason to ask for gigabytes.
constexpr uint64_t kMaxEngineSize = 64u << 20;

uint64_t ReadLittleEndian(std::span<const uint8_t> bytes) {
  uint64_t value = 0;
  for (size_t i = bytes.size(); i-- > 0;) value = (value << 8) | bytes[i];
  return value;
}

void* Allocate(ISzAllocPtr, size_t size) { return std::malloc(size); }
void Free(ISzAllocPtr, void* address) { std::free(address); }
const ISzAlloc kAllocator = {Allocate, Free};

}  // namespace

std::optional<std::vector<uint8_t>> UnpackUnzipTool(std::span<const uint8_t> packed) {
  if (packed.size() <= kHeaderSize) return std::nullopt;
  const uint64_t size = ReadLittleEndian(packed.subspan(kSizeOffset, 8));
  const uint32_t crc = static_cast<uint32_t>(ReadLittleEndian(packed.subspan(kCrcOffset, 4)));
  if (size == 0 || size > kMaxEngineSize) return std::nullopt;

  std::vector<uint8_t> engine(static_cast<size_t>(size));
  SizeT out_size = engine.size();
  SizeT in_size = packed.size() - kHeaderSize;
  ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
  // The whole output is the dictionary: one call, no window of its own.
  const SRes result = LzmaDecode(engine.data(), &out_size, packed.data() + kHeaderSize, &in_size, packed.data(),
                                 LZMA_PROPS_SIZE, LZMA_FINISH_END, &status, &kAllocator);
  // Exactly the size the header gives, from exactly the stream that was
  // carried: a stream that ends early or goes on past its end is damaged.
  if (result != SZ_OK || out_size != engine.size() || in_size != packed.size() - kHeaderSize) return std::nullopt;
  if (status != LZMA_STATUS_FINISHED_WITH_MARK && status != LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK) {
    return std::nullopt;
  }

  UInt32 x86_state = Z7_BRANCH_CONV_ST_X86_STATE_INIT_VAL;
  z7_BranchConvSt_X86_Dec(engine.data(), engine.size(), 0, &x86_state);

  // LZMA checks nothing of what it decodes: a flipped bit in the stream can
  // still give the right number of bytes.
  if (::crc32(::crc32(0L, Z_NULL, 0), engine.data(), static_cast<uInt>(engine.size())) != crc) return std::nullopt;
  return engine;
}
