// What another program's writer does to a ring, done by a test by hand.
#pragma once

#include <atomic>
#include <cstdint>

#include "ipc/shm_ring.h"

namespace ipc {

// A writer of any program on the ring drops receivers by moving the epoch
// and then taking their bits out of the mask; which receivers it picks is its
// own reading of a reader word, so one that has read everything may go too.
inline void DropAsAWriterDoes(ShmRing* ring, uint32_t bits) {
  std::atomic_ref<uint64_t>(ring->epoch).fetch_add(uint64_t{1} << 56);
  std::atomic_ref<uint32_t>(ring->receivers).fetch_and(~bits);
}

}  // namespace ipc
