#include "ipc/chunk_stamp.h"

#include <cstring>

namespace ipc {
namespace {

constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t kPrime3 = 0x165667B19E3779F9ull;

constexpr uint64_t Rotate(uint64_t value, int bits) { return (value << bits) | (value >> (64 - bits)); }
constexpr uint64_t Round(uint64_t lane, uint64_t word) { return Rotate(lane + word * kPrime2, 31) * kPrime1; }

uint64_t Word(const uint8_t* at) {
  uint64_t word;
  std::memcpy(&word, at, sizeof(word));
  return word;
}

}  // namespace

uint64_t ChunkMessageStamp(uint32_t conn_id, uint32_t msg_id, const void* data, uint64_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  // Four lanes keep a 1 MiB message's hash well below its copy's time.
  uint64_t lanes[4] = {kPrime1 + kPrime2, kPrime2, 0, kPrime3};
  uint64_t at = 0;
  for (; at + 32 <= size; at += 32) {
    for (int i = 0; i < 4; ++i) lanes[i] = Round(lanes[i], Word(bytes + at + 8 * i));
  }
  uint64_t hash = Rotate(lanes[0], 1) + Rotate(lanes[1], 7) + Rotate(lanes[2], 12) + Rotate(lanes[3], 18);
  for (; at + 8 <= size; at += 8) hash = Rotate(hash ^ Round(0, Word(bytes + at)), 27) * kPrime1 + kPrime3;
  for (; at < size; ++at) hash = Rotate(hash ^ (bytes[at] * kPrime3), 11) * kPrime1;
  hash ^= (uint64_t{conn_id} << 32 | msg_id) * kPrime2;
  hash ^= size * kPrime3;
  hash ^= hash >> 33;
  hash *= kPrime2;
  hash ^= hash >> 29;
  return hash;
}

uint32_t ElementMark(uint32_t conn_id, uint32_t msg_id, int32_t remain, int32_t chunk_id) {
  uint64_t hash = (uint64_t{conn_id} << 32 | msg_id) * kPrime1;
  hash ^= (uint64_t{static_cast<uint32_t>(remain)} << 32 | static_cast<uint32_t>(chunk_id)) * kPrime2;
  hash ^= hash >> 33;
  hash *= kPrime3;
  hash ^= hash >> 29;
  uint32_t mark = static_cast<uint32_t>(hash >> 40);
  // A fill of one byte repeated is what a writer that does not care leaves.
  const uint32_t low = mark & 0xFF;
  if (((mark >> 8) & 0xFF) == low && (mark >> 16) == low) mark ^= 0x010000;
  return mark;
}

uint32_t ChunkStampOf(uint64_t stamp) { return static_cast<uint32_t>(stamp); }

}  // namespace ipc
