#include "ipc/shm_ring.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "ipc/chunk_storage.h"
#include "ipc/spin_lock.h"

namespace ipc {
namespace {

constexpr uint64_t kEpochBits = kRingEpochBits;
constexpr uint64_t kEpochStep = 1ull << 56;
constexpr uint64_t kCounterLimit = 0xFFFFFF;

std::atomic_ref<uint32_t> Mask(ShmRing* ring) { return std::atomic_ref<uint32_t>(ring->receivers); }
std::atomic_ref<uint32_t> WriteIndex(ShmRing* ring) { return std::atomic_ref<uint32_t>(ring->write_index); }
std::atomic_ref<uint64_t> Epoch(ShmRing* ring) { return std::atomic_ref<uint64_t>(ring->epoch); }
std::atomic_ref<uint64_t> Readers(ShmRingElement& element) { return std::atomic_ref<uint64_t>(element.readers); }
std::atomic_ref<uint64_t> Commit(ShmRingElement& element) { return std::atomic_ref<uint64_t>(element.commit); }
ShmRingElement& SlotOf(ShmRing* ring, uint32_t lap) { return ring->elements[lap % kRingElements]; }
uint32_t BitIndex(uint32_t bit) {
  uint32_t index = 0;
  while (index < kMaxReceivers - 1 && (bit >> index) != 1) ++index;
  return index;
}
std::atomic_ref<uint16_t> Claims(ShmRing* ring, uint32_t bit) {
  return std::atomic_ref<uint16_t>(ring->bit_claims[BitIndex(bit)]);
}

constexpr uint64_t Published(uint32_t lap) { return ~uint64_t{lap}; }
constexpr uint64_t Vacant(uint32_t lap) { return uint64_t{lap}; }
constexpr bool IsPublished(uint64_t commit) { return (commit >> 32) == 0xFFFFFFFFull; }
constexpr uint32_t Low(uint64_t readers) { return static_cast<uint32_t>(readers); }

// The reader word after one more update: same epoch, counter + 1 (wrapping
// at 2^24), the given receiver bits.
constexpr uint64_t Updated(uint64_t readers, uint64_t epoch, uint32_t bits) {
  const uint64_t counter = ((readers >> 32) + 1) & kCounterLimit;
  return (epoch & kEpochBits) | (counter << 32) | bits;
}

// Whether `now` can follow `before` on one element's reader word by reads
// alone: readers keep the epoch byte and only clear bits, while a writer's
// claim sets the epoch it writes in and every connected receiver's bit.
constexpr bool ReadersOnlyCleared(uint64_t before, uint64_t now) {
  return (before & kEpochBits) == (now & kEpochBits) && (Low(now) & ~Low(before)) == 0;
}

// More than one lap between the write index and the cursor: the cursor's
// slot belongs to a later lap (or is about to).
constexpr bool Overtaken(uint32_t write_index, uint32_t lap) { return write_index - lap > kRingElements; }

// The slot has moved past `lap` without this reader: its element was read by
// everyone it was waiting for, or a later lap's element is there.
constexpr bool BeyondLap(uint64_t commit, uint32_t lap) {
  const uint32_t named = IsPublished(commit) ? static_cast<uint32_t>(~commit) : static_cast<uint32_t>(commit);
  return static_cast<int32_t>(named - lap) > 0;
}

// The write index has moved past the next lap of the slot of `lap`: a
// writer has claimed the slot on its reader word, which then names that
// writer's receivers, not this element's readers. Writers of other programs
// leave the commit word as it was until their element is complete. (One
// that stalled may have stored the index behind the slot: taken as past too,
// to be safe.)
bool SlotTakenForNextLap(ShmRing* ring, uint32_t lap) { return Overtaken(WriteIndex(ring).load(), lap); }

// The write index has reached the next lap of the slot of `lap`: a writer may
// have claimed the slot already and not yet moved the index past it (every
// writer claims while the index stands at the lap it writes, and moves it
// only after), so a reader word read before this came out false is still
// the element's own.
bool SlotMayBeClaimedForNextLap(ShmRing* ring, uint32_t lap) {
  return WriteIndex(ring).load() - lap >= kRingElements;
}

// The first 80 bytes move as ten 64-bit words: a copy racing a writer is
// detected afterwards by the commit word, never by a torn word.
constexpr size_t kContentWords = sizeof(ElementSnapshot) / sizeof(uint64_t);

void CopyOut(ShmRingElement& element, ElementSnapshot* out) {
  auto* from = reinterpret_cast<uint64_t*>(&element);
  uint64_t words[kContentWords];
  for (size_t i = 0; i < kContentWords; ++i) words[i] = std::atomic_ref<uint64_t>(from[i]).load(std::memory_order_relaxed);
  std::memcpy(out, words, sizeof(words));
}

void CopyIn(ShmRingElement& element, const ElementSnapshot& in) {
  auto* to = reinterpret_cast<uint64_t*>(&element);
  uint64_t words[kContentWords];
  std::memcpy(words, &in, sizeof(words));
  for (size_t i = 0; i < kContentWords; ++i) std::atomic_ref<uint64_t>(to[i]).store(words[i], std::memory_order_relaxed);
}

ElementSnapshot ToSnapshot(const ElementContent& content) {
  ElementSnapshot snapshot{};
  snapshot.conn_id = content.conn_id;
  snapshot.msg_id = content.msg_id;
  snapshot.remain = content.remain;
  if (content.chunk) {
    snapshot.storage = 1;
    snapshot.padding[0] = static_cast<uint8_t>(content.stamp);
    snapshot.padding[1] = static_cast<uint8_t>(content.stamp >> 8);
    snapshot.padding[2] = static_cast<uint8_t>(content.stamp >> 16);
    std::memcpy(snapshot.data, &content.chunk_id, sizeof(content.chunk_id));
  } else if (content.data != nullptr && content.size > 0) {
    std::memcpy(snapshot.data, content.data, content.size < kElementDataSize ? content.size : kElementDataSize);
  }
  return snapshot;
}

// The overwritten element named a chunk: the receivers that never took it
// drop out of the chunk's pending mask.
void clear_message(const ElementSnapshot& old, uint32_t never_taken) {
  if (old.storage == 0) return;
  const int64_t size = int64_t{old.remain} + kElementDataSize;
  if (size <= 0) {
    std::fprintf(stderr, "[clear_message] invalid msg size: %d\n", static_cast<int>(size));
    return;
  }
  release_storage(ChunkIdOf(old), static_cast<uint64_t>(size), never_taken);
}

// A writer's mark on the commit word of the slot of `lap` while it owns the
// slot. Each takeover of the same lap leaves a new mark, so a writer that
// stalled finds its own mark gone and its publication fails.
constexpr bool IsLapMark(uint64_t commit, uint32_t lap) {
  return !IsPublished(commit) && static_cast<uint32_t>(commit) == lap;
}
uint64_t NextMark(uint64_t commit, uint32_t lap) {
  if (!IsLapMark(commit, lap)) return Vacant(lap);
  uint64_t generation = (commit >> 32) + 1;
  if (generation == 0xFFFFFFFFull) generation = 1;  // never a published value
  return (generation << 32) | lap;
}

// Moves the write index to `to` unless it is there or beyond already.
void AdvanceIndex(ShmRing* ring, uint32_t to) {
  uint32_t current = WriteIndex(ring).load();
  while (static_cast<int32_t>(to - current) > 0 && !WriteIndex(ring).compare_exchange_weak(current, to)) {
  }
}

enum class SlotState { kFree, kFull, kInFlight, kMoved, kBehind };

struct SlotLook {
  uint64_t epoch = 0;
  uint32_t mask = 0;
  uint32_t lap = 0;
  uint64_t readers = 0;
  uint64_t commit = 0;
  SlotState state = SlotState::kMoved;
};

SlotLook LookAtSlot(ShmRing* ring) {
  SlotLook look;
  look.epoch = Epoch(ring).load();
  look.mask = Mask(ring).load();
  look.lap = WriteIndex(ring).load();
  ShmRingElement& element = SlotOf(ring, look.lap);
  look.readers = Readers(element).load();
  look.commit = Commit(element).load();
  if (WriteIndex(ring).load() != look.lap) return look;  // another writer took this lap
  // Receivers still connected that the slot waits for, whatever epoch it
  // was claimed in: an element is never overwritten under a receiver that is
  // still there unless that receiver is dropped first.
  const uint32_t waiting = Low(look.readers) & look.mask;
  if (look.commit == Published(look.lap) || BeyondLap(look.commit, look.lap)) {
    look.state = SlotState::kBehind;  // this lap was written already; the index lags
  } else if (look.commit == Published(look.lap - kRingElements)) {
    if (waiting != 0) {
      look.state = SlotState::kFull;  // connected receivers have not read it
    } else if (Low(look.readers) == 0) {
      look.state = SlotState::kInFlight;  // its last reader is still marking it read
    } else {
      look.state = SlotState::kFree;  // read by every receiver still connected
    }
  } else if (look.commit == 0 || IsLapMark(look.commit, look.lap)) {
    look.state = waiting != 0 ? SlotState::kInFlight : SlotState::kFree;
  } else {
    look.state = SlotState::kInFlight;  // an earlier lap's writer is not done
  }
  return look;
}

enum class ClaimOutcome { kClaimed, kRetry };

// Claims the slot by its reader word, the one claim point every writer on
// the ring shares, then moves the write index. A takeover first marks the
// commit word, so the writer it takes the slot from cannot publish any more.
ClaimOutcome ClaimLap(ShmRing* ring, const SlotLook& look, bool takeover, SlotClaim* claim) {
  ShmRingElement& element = SlotOf(ring, look.lap);
  uint64_t commit = look.commit;
  const uint64_t mark = NextMark(commit, look.lap);
  if (takeover) {
    if (!Commit(element).compare_exchange_strong(commit, mark)) return ClaimOutcome::kRetry;
    commit = mark;
  }
  uint64_t readers = look.readers;
  const uint64_t claimed = Updated(readers, look.epoch, look.mask);
  if (!Readers(element).compare_exchange_strong(readers, claimed)) return ClaimOutcome::kRetry;
  // A forced write since the start moved the epoch: this claim counts for
  // nothing and the write starts again. The slot gets its reader word back,
  // so it does not look claimed for receivers that have read it.
  uint64_t epoch = look.epoch;
  if (!Epoch(ring).compare_exchange_strong(epoch, epoch)) {
    uint64_t expected = claimed;
    Readers(element).compare_exchange_strong(expected, look.readers);
    return ClaimOutcome::kRetry;
  }
  AdvanceIndex(ring, look.lap + 1);
  // Readers still copying the previous lap see this change before any byte
  // of the new element and throw their copy away.
  if (!takeover && !Commit(element).compare_exchange_strong(commit, mark)) return ClaimOutcome::kRetry;

  const uint32_t never_taken = Low(look.readers);
  if (never_taken != 0 && look.commit == Published(look.lap - kRingElements)) {
    ElementSnapshot previous;
    CopyOut(element, &previous);
    clear_message(previous, never_taken);
  }
  claim->lap = look.lap;
  claim->marker = mark;
  claim->receivers = look.mask;
  return ClaimOutcome::kClaimed;
}

// Of `bits`, the receivers that have read none of the elements written
// after the one in the slot of `lap` either. A slot whose element looks
// unread may instead hold the reader word of a writer that has claimed it
// for `lap` and not yet moved the write index (every writer on the ring
// claims first and moves the index after): that word names every receiver,
// including those that read the whole lap. Reads go in order, so a receiver
// that is really a lap behind has read none of the later elements; one that
// has read any of them is not behind and must not be dropped.
uint32_t LapBehind(ShmRing* ring, uint32_t lap, uint32_t bits) {
  for (uint32_t later = lap - kRingElements + 1; later != lap && bits != 0; ++later) {
    ShmRingElement& element = SlotOf(ring, later);
    const uint64_t commit = Commit(element).load();
    if (commit == Published(later)) {
      bits &= Low(Readers(element).load());
    } else if (BeyondLap(commit, later)) {
      bits = 0;  // read by every receiver it waited for
    }
    // Otherwise still being written: nobody has read it yet.
  }
  return bits;
}

enum class EvictOutcome { kChanged, kNobodyBehind };

std::atomic<PopCopyHook> g_evict_hook{nullptr};

// Nobody here has claimed the cursor's bit since this receiver did.
bool BitStillUnclaimed(ShmRing* ring, const RingCursor& cursor) {
  return Claims(ring, cursor.bit).load() == cursor.claim;
}

// Drops the connected receivers that have not read the slot's element.
EvictOutcome Evict(ShmRing* ring, const SlotLook& look, uint32_t k) {
  ShmRingElement& element = SlotOf(ring, look.lap);
  const uint64_t readers = Readers(element).load();
  const uint32_t unread = Low(readers);
  uint32_t mask = Mask(ring).load();
  uint32_t dropped = unread & mask;
  // Read after the reader word: while nobody has claimed the slot, the word
  // still belongs to the element that is waiting to be read.
  if (WriteIndex(ring).load() != look.lap || readers != look.readers) return EvictOutcome::kChanged;
  if (dropped == 0 || Commit(element).load() != look.commit) return EvictOutcome::kChanged;  // caught up meanwhile
  dropped = LapBehind(ring, look.lap, dropped);
  // The scan took a while: what it found holds only for the same slot.
  if (WriteIndex(ring).load() != look.lap || Readers(element).load() != look.readers) return EvictOutcome::kChanged;
  if (dropped == 0) return EvictOutcome::kNobodyBehind;
  // Two writers stuck at one slot both find the same receivers behind. A
  // second move of the epoch after the first writer has claimed elements in
  // the new one makes those look claimed in an earlier epoch, which the
  // other programs' writers take as free, read or not: they would overwrite
  // them under their receivers. So this code's writers drop under a lock,
  // and only receivers still connected from a slot that still looks the
  // same. (Other
  // programs move the epoch at every overwrite, without the lock: a drop
  // does not wait for the epoch to stand still, or it might never come.)
  // The lock is held for a few atomic steps; a holder that stalls for the
  // takeover time (suspended, or its thread ended in a process that lives
  // on) does not hold every writer for good: the drop goes on without it.
  SpinLock lock(&ring->evict_lock);
  const bool locked = lock.LockFor(InFlightTakeoverMs());
  mask = Mask(ring).load();
  dropped &= mask;
  const bool stands =
      dropped != 0 && WriteIndex(ring).load() == look.lap && Readers(element).load() == look.readers;
  if (stands) {
    // The epoch moves before any bit goes, so a receiver that finds its bit
    // gone also finds the epoch changed.
    Epoch(ring).fetch_add(kEpochStep);
    if (g_evict_hook.load(std::memory_order_relaxed) != nullptr) {
      if (const PopCopyHook hook = g_evict_hook.exchange(nullptr)) hook(ring, look.lap);
    }
    uint32_t left = mask;
    while (!Mask(ring).compare_exchange_weak(left, left & ~dropped)) {
    }
  }
  // Written once the lock is free: a stream that blocks (a pipe nobody
  // reads) holds this writer alone.
  if (locked) lock.Unlock();
  if (stands) {
    std::printf("force_push: k = %u, cc = %u, rem_cc = %u\n", k, mask, unread);
    std::fflush(stdout);
  }
  return EvictOutcome::kChanged;
}

std::atomic<uint32_t> g_takeover_ms{kInFlightTakeoverMs};
std::atomic<PopCopyHook> g_pop_copy_hook{nullptr};
std::atomic<PopCopyHook> g_pop_taken_hook{nullptr};

class InFlightWatch {
 public:
  // True once the same slot has looked the same for the takeover time.
  bool Expired(const SlotLook& look) {
    const ULONGLONG now = ::GetTickCount64();
    if (!started_ || look.lap != lap_ || look.commit != commit_ || look.readers != readers_) {
      started_ = true;
      lap_ = look.lap;
      commit_ = look.commit;
      readers_ = look.readers;
      since_ = now;
      return false;
    }
    return now - since_ >= InFlightTakeoverMs();
  }

 private:
  bool started_ = false;
  uint32_t lap_ = 0;
  uint64_t commit_ = 0;
  uint64_t readers_ = 0;
  ULONGLONG since_ = 0;
};

// How a claim treats a full slot: left alone, taken, or taken only at the
// lap the caller found stuck.
struct ForceRule {
  bool force = false;
  const uint32_t* only_at = nullptr;
  bool moved_on = false;  // set when a full slot was found at another lap
};

bool Claim(ShmRing* ring, ForceRule& rule, SlotClaim* claim);

ForceOutcome Write(ShmRing* ring, const ElementContent& content, ForceRule rule) {
  SlotClaim claim;
  while (Claim(ring, rule, &claim)) {
    if (PublishSlot(ring, claim, content)) return ForceOutcome::kWritten;
  }
  return rule.moved_on ? ForceOutcome::kMovedOn : ForceOutcome::kNoReceivers;
}

// The first lap of slot `slot` that lies before `joined`: the laps a
// receiver that joined at `joined` never reads.
uint32_t LapBefore(uint32_t joined, uint32_t slot) {
  return joined - kRingElements + ((slot - joined) % kRingElements);
}

// Clears the cursor's bit from the elements written before it joined; true
// once none of them can still be published with it.
bool Settle(ShmRing* ring, const RingCursor& cursor) {
  bool settled = true;
  for (uint32_t slot = 0; slot < kRingElements; ++slot) {
    const uint32_t lap = LapBefore(cursor.joined, slot);
    if (lap > cursor.joined) continue;  // before the ring's first lap
    ShmRingElement& element = ring->elements[slot];
    const uint64_t commit = Commit(element).load();
    if (BeyondLap(commit, lap)) continue;
    if (commit != Published(lap)) {
      // Claimed before this receiver joined (the index is past it) and not
      // published yet.
      settled = false;
      continue;
    }
    uint64_t seen = Readers(element).load();
    // A writer of another program that has claimed the slot for the joining
    // lap (or a later one) and not yet moved the index past it names this
    // receiver in that word: clearing the bit there would make the new
    // element look claimed before the join, and the receiver would skip it.
    if ((Low(seen) & cursor.bit) != 0 && SlotMayBeClaimedForNextLap(ring, lap)) {
      settled = false;  // its reader word may be a later write's claim now
      continue;
    }
    while ((Low(seen) & cursor.bit) != 0) {
      ElementSnapshot content;
      CopyOut(element, &content);
      std::atomic_thread_fence(std::memory_order_acquire);
      if (Commit(element).load(std::memory_order_relaxed) != commit) break;
      const uint64_t before = seen;
      const uint64_t taken = Updated(seen, seen, Low(seen) & ~cursor.bit);
      if (Readers(element).compare_exchange_weak(seen, taken)) {
        if (!SlotTakenForNextLap(ring, lap)) clear_message(content, cursor.bit);
        if (Low(taken) == 0) {
          uint64_t expected = commit;
          Commit(element).compare_exchange_strong(expected, Vacant(lap + kRingElements));
        }
        break;
      }
      // A word that other readers did not make is a writer's claim.
      if (!ReadersOnlyCleared(before, seen)) {
        settled = false;
        break;
      }
    }
  }
  return settled;
}

}  // namespace

ElementContent FragmentContent(uint32_t conn_id, uint32_t msg_id, int32_t remain, const void* data, uint64_t size) {
  ElementContent content;
  content.conn_id = conn_id;
  content.msg_id = msg_id;
  content.remain = remain;
  content.data = data;
  content.size = size;
  return content;
}

ElementContent ChunkContent(uint32_t conn_id, uint32_t msg_id, int32_t remain, int32_t chunk_id, uint32_t stamp) {
  ElementContent content;
  content.conn_id = conn_id;
  content.msg_id = msg_id;
  content.remain = remain;
  content.chunk = true;
  content.chunk_id = chunk_id;
  content.stamp = stamp;
  return content;
}

bool ClaimSlot(ShmRing* ring, bool force, SlotClaim* claim) {
  ForceRule rule{force};
  return Claim(ring, rule, claim);
}

namespace {

bool Claim(ShmRing* ring, ForceRule& rule, SlotClaim* claim) {
  InFlightWatch watch;
  uint32_t k = 0;
  for (;;) {
    const SlotLook look = LookAtSlot(ring);
    if (look.mask == 0) return false;
    switch (look.state) {
      case SlotState::kMoved:
        break;
      case SlotState::kBehind: {
        // Only a writer that stored an older index (another process may
        // store it plainly) leaves it behind a slot written already.
        uint32_t expected = look.lap;
        WriteIndex(ring).compare_exchange_strong(expected, look.lap + 1);
        continue;
      }
      case SlotState::kFree:
        if (ClaimLap(ring, look, false, claim) == ClaimOutcome::kClaimed) return true;
        break;
      case SlotState::kFull:
        if (!rule.force) return false;
        if (rule.only_at != nullptr && look.lap != *rule.only_at) {
          rule.moved_on = true;
          return false;
        }
        // Evict checks again that the index is still at this lap.
        if (Evict(ring, look, k) == EvictOutcome::kChanged) continue;
        // Nobody it names is a lap behind: another writer has claimed the
        // slot and is about to move the write index. Waited for as any slot
        // in flight, and taken over when that writer never gets there.
        [[fallthrough]];
      case SlotState::kInFlight:
        if (watch.Expired(look)) {
          std::fprintf(stderr, "[ring] write index %u: slot held by an unfinished write for %u ms, taken over\n",
                       look.lap, InFlightTakeoverMs());
          if (ClaimLap(ring, look, true, claim) == ClaimOutcome::kClaimed) return true;
        }
        break;
    }
    SpinBackoff(k);
    k = NextBackoff(k);
  }
}

}  // namespace

bool PublishSlot(ShmRing* ring, const SlotClaim& claim, const ElementContent& content) {
  ShmRingElement& element = SlotOf(ring, claim.lap);
  // Taken over already: not a byte of the taker's element is touched.
  if (Commit(element).load() != claim.marker) return false;
  CopyIn(element, ToSnapshot(content));
  if (content.chunk) {
    const uint64_t message_size = static_cast<uint64_t>(int64_t{content.remain} + kElementDataSize);
    SetChunkReaders(content.chunk_id, message_size, claim.receivers);
  }
  uint64_t expected = claim.marker;
  return Commit(element).compare_exchange_strong(expected, Published(claim.lap), std::memory_order_release);
}

bool ConstructRing(ShmRing* ring) {
  std::atomic_ref<uint8_t> constructed(ring->constructed);
  if (constructed.load(std::memory_order_acquire) != 0) return true;
  SpinLock lock(&ring->construct_lock);
  SpinLockGuard guard(lock);
  if (!guard.owns()) {
    // Constructed meanwhile by a holder that is slow to let go: usable.
    if (constructed.load(std::memory_order_acquire) != 0) return true;
    std::fprintf(stderr, "[ring] construction lock held past %lu ms: the ring is not used\n",
                 static_cast<unsigned long>(kSharedLockWaitMs));
    return false;
  }
  if (constructed.load(std::memory_order_acquire) == 0) {
    Mask(ring).store(0);
    constructed.store(1, std::memory_order_release);
  }
  return true;
}

bool PushElement(ShmRing* ring, const ElementContent& content) {
  return Write(ring, content, ForceRule{false}) == ForceOutcome::kWritten;
}

bool force_push(ShmRing* ring, const ElementContent& content) {
  return Write(ring, content, ForceRule{true}) == ForceOutcome::kWritten;
}

ForceOutcome ForcePushIfStuck(ShmRing* ring, const ElementContent& content, uint32_t stuck_lap) {
  return Write(ring, content, ForceRule{true, &stuck_lap});
}

PopResult PopElement(ShmRing* ring, RingCursor& cursor, ElementSnapshot* out, BeforeTake before_take, void* context) {
  // A receiver whose bit a newcomer has claimed since neither settles nor
  // reads with it. One that was dropped while nobody took its bit yet still
  // reads what was written for it before.
  if (!BitStillUnclaimed(ring, cursor)) return PopResult::kLost;
  if (cursor.settling) cursor.settling = !Settle(ring, cursor);
  const uint32_t lap = cursor.next;
  ShmRingElement& element = SlotOf(ring, lap);
  const uint64_t commit = Commit(element).load(std::memory_order_acquire);
  if (commit != Published(lap)) {
    return Overtaken(WriteIndex(ring).load(), lap) || BeyondLap(commit, lap) ? PopResult::kLost : PopResult::kNothing;
  }
  uint64_t seen = Readers(element).load();
  // Read after the reader word: while the next lap has no owner, the word
  // seen still belongs to this lap.
  if (Overtaken(WriteIndex(ring).load(), lap)) return PopResult::kLost;
  // Also after it: a newcomer counts its claim of the bit before it takes
  // the bit, so an element claimed for the newcomer shows the count moved.
  if (!BitStillUnclaimed(ring, cursor)) return PopResult::kLost;
  if ((Low(seen) & cursor.bit) == 0) {
    if (lap == cursor.joined) {
      cursor.next = lap + 1;
      return PopResult::kSkipped;
    }
    return PopResult::kLost;
  }
  if (g_pop_copy_hook.load(std::memory_order_relaxed) != nullptr) {
    if (const PopCopyHook hook = g_pop_copy_hook.exchange(nullptr)) hook(ring, lap);
  }
  CopyOut(element, out);
  std::atomic_thread_fence(std::memory_order_acquire);
  if (Commit(element).load(std::memory_order_relaxed) != Published(lap)) return PopResult::kLost;
  // Other programs' writers leave the commit word alone until their element
  // is complete: one that claimed this slot for the next lap (an element of
  // an older epoch counts as free to them, read or not) moves the write index
  // and then writes the content under the old lap's commit word. The index
  // is stored before the first byte of content, so an index still short of
  // the next lap here means the copy holds none of the newcomer's bytes.
  if (Overtaken(WriteIndex(ring).load(), lap)) return PopResult::kLost;
  if (before_take != nullptr) before_take(context, *out, seen & kEpochBits);

  for (uint32_t k = 0;; k = NextBackoff(k)) {
    const uint64_t before = seen;
    const uint64_t taken = Updated(seen, seen, Low(seen) & ~cursor.bit);
    if (Readers(element).compare_exchange_weak(seen, taken)) {
      if (Low(taken) == 0) {
        uint64_t expected = Published(lap);
        Commit(element).compare_exchange_strong(expected, Vacant(lap + kRingElements));
      }
      cursor.next = lap + 1;
      if (g_pop_taken_hook.load(std::memory_order_relaxed) != nullptr) {
        if (const PopCopyHook hook = g_pop_taken_hook.exchange(nullptr)) hook(ring, lap);
      }
      return PopResult::kElement;
    }
    // Another receiver took its own bit, or the slot went to a later lap.
    // A writer's claim names every receiver connected, this one included,
    // so the bit alone cannot tell: only a word that other readers changed
    // (same epoch, bits only cleared) is still this element's. A writer of
    // another program may have stored the write index behind the cursor, so
    // the index does not tell either.
    if (!ReadersOnlyCleared(before, seen) || Overtaken(WriteIndex(ring).load(), lap) ||
        (Low(seen) & cursor.bit) == 0 || Commit(element).load() != Published(lap)) {
      return PopResult::kLost;
    }
    SpinBackoff(k < 16 ? k : 16);
  }
}

namespace {

void SayClaimLockHeld(const char* what) {
  std::fprintf(stderr, "[ring] claim lock held past %lu ms: %s\n", static_cast<unsigned long>(kSharedLockWaitMs), what);
}

// Under the claim lock.
uint32_t ClaimFreeBit(ShmRing* ring, uint16_t* claim) {
  uint32_t mask = Mask(ring).load();
  for (uint32_t k = 0;; k = NextBackoff(k)) {
    if (mask == 0xFFFFFFFFu) return 0;
    const uint32_t bit = (mask | (mask + 1)) ^ mask;
    // The bit may still wait on elements of a receiver that left or was
    // dropped; it is not in the mask, so those waits are stale and go now,
    // before the bit makes them look unread again.
    ScrubReceiver(ring, bit, false, 0);
    // Counted before the bit is taken: every element claimed for this
    // receiver is claimed after the count moved, so a dropped receiver that
    // still thinks the bit is its own sees the count moved before it could
    // take one of them.
    // A receiver of another program may have claimed the bit meanwhile:
    // counting a claim that cannot succeed would take the bit from its owner
    // in all but name.
    if (const uint32_t now = Mask(ring).load(); (now & bit) != 0) {
      mask = now;
      continue;
    }
    Claims(ring, bit).fetch_add(1);
    if (Mask(ring).compare_exchange_weak(mask, mask | bit)) {
      if (claim != nullptr) *claim = Claims(ring, bit).load();
      return bit;
    }
    SpinBackoff(k < 16 ? k : 16);
  }
}

}  // namespace

uint32_t ClaimReceiverBit(ShmRing* ring, uint16_t* claim, bool* lock_held) {
  // Claimers of this code take turns: two that pick the same free bit at
  // once would both count it, and the loser's count, landing after the
  // winner read its own, would make the winner's bit look taken from it (it
  // would then rejoin on another bit and leave this one in the mask, read
  // by nobody). A claimer that dies holding the lock is taken over from;
  // one that lives on and never lets go is not: nothing is claimed.
  SpinLock lock(&ring->claim_lock);
  SpinLockGuard guard(lock);
  if (lock_held != nullptr) *lock_held = !guard.owns();
  if (!guard.owns()) {
    SayClaimLockHeld("no receiver bit claimed");
    return 0;
  }
  return ClaimFreeBit(ring, claim);
}

void ReleaseReceiverBit(ShmRing* ring, uint32_t bit) { Mask(ring).fetch_and(~bit); }

bool HoldsReceiverBit(ShmRing* ring, uint32_t bit) { return bit != 0 && (Mask(ring).load() & bit) == bit; }

namespace {

void PlaceAtWriteIndex(ShmRing* ring, RingCursor& cursor) {
  cursor.next = cursor.joined = WriteIndex(ring).load();
  cursor.settling = true;
}

}  // namespace

JoinResult JoinRing(ShmRing* ring, RingCursor& cursor) {
  bool lock_held = false;
  cursor.bit = ClaimReceiverBit(ring, &cursor.claim, &lock_held);
  if (cursor.bit == 0) return lock_held ? JoinResult::kLockHeld : JoinResult::kFull;
  PlaceAtWriteIndex(ring, cursor);
  return JoinResult::kJoined;
}

namespace {

// What a bit the cursor no longer reads with left behind: the elements
// written before now that still wait for it. Skipped when a receiver of this
// code has claimed the bit since (they are that receiver's to settle). Read
// before the scrub, the write index bounds what a receiver of the other
// programs that takes the bit from here on can be waiting for: it reads only
// what is written after it joined. Under the claim lock, so that a receiver
// of this code neither takes the bit in the middle nor scrubs it at once.
void LetGoOfElements(ShmRing* ring, const RingCursor& cursor) {
  if (cursor.bit == 0 || !BitStillUnclaimed(ring, cursor)) return;
  ScrubReceiver(ring, cursor.bit, true, WriteIndex(ring).load());
}

// A leave while the claim lock stays held by someone who never lets go:
// what the protocol asks of a receiver that leaves, its bit out of the mask
// (an atomic step of its own, as the other programs' disconnect takes it),
// while the bit is still this receiver's. The elements written before that
// still wait for it are let go of by nobody now: none keeps a writer
// waiting once the bit is out of the mask, a writer that overwrites one
// drops the bit from the chunk it names, and the next receiver of this code
// that claims the bit lets go of them all first.
void LeaveWithoutLock(ShmRing* ring, RingCursor& cursor) {
  if (OwnsReceiverBit(ring, cursor)) Mask(ring).fetch_and(~cursor.bit);
  cursor.bit = 0;
  cursor.settling = false;
}

}  // namespace

JoinResult RejoinRing(ShmRing* ring, RingCursor& cursor) {
  // Writers of other programs store the write index plainly, so it can
  // stand behind elements this receiver has read already for a while: the
  // cursor never goes back, or old messages would come again, out of order.
  const uint32_t read_up_to = cursor.next;
  const auto never_back = [&] {
    if (static_cast<int32_t>(read_up_to - cursor.next) > 0) cursor.next = cursor.joined = read_up_to;
  };
  {
    SpinLock lock(&ring->claim_lock);
    SpinLockGuard guard(lock);
    if (!guard.owns()) {
      // Neither the bit nor the place can be settled without the lock: the
      // receiver leaves as the other programs' disconnect does, and is
      // without a place until it joins again.
      SayClaimLockHeld("the receiver that lost its place leaves");
      LeaveWithoutLock(ring, cursor);
      return JoinResult::kLockHeld;
    }
    if (OwnsReceiverBit(ring, cursor)) {
      // Still in the mask: the receiver lost its place without being dropped
      // (writers of the other programs overwrite an element claimed before a
      // forced write as free, read or not). It goes on with the same bit, so
      // no bit of it is left in the mask that nobody reads.
      PlaceAtWriteIndex(ring, cursor);
      never_back();
      // What it skipped must not keep writers waiting for it.
      ScrubReceiver(ring, cursor.bit, true, cursor.joined);
      return JoinResult::kJoined;
    }
    // Dropped (the bit is out of the mask), or a receiver of this code has
    // the bit now.
    LetGoOfElements(ring, cursor);
  }
  const JoinResult joined = JoinRing(ring, cursor);
  if (joined != JoinResult::kJoined) {
    cursor.bit = 0;
    return joined;
  }
  never_back();
  return joined;
}

bool ReceiverBitUnclaimed(ShmRing* ring, const RingCursor& cursor) { return BitStillUnclaimed(ring, cursor); }

bool OwnsReceiverBit(ShmRing* ring, const RingCursor& cursor) {
  // The mask first: a newcomer counts its claim before it sets the bit.
  if (!HoldsReceiverBit(ring, cursor.bit)) return false;
  return Claims(ring, cursor.bit).load() == cursor.claim;
}

void LeaveRing(ShmRing* ring, RingCursor& cursor) {
  if (cursor.bit != 0) {
    SpinLock lock(&ring->claim_lock);
    SpinLockGuard guard(lock);
    if (!guard.owns()) {
      SayClaimLockHeld("the receiver leaves without letting go of its elements");
      LeaveWithoutLock(ring, cursor);
      return;
    }
    // The bit goes from the mask first, so that writers claim nothing more
    // for it; only if a receiver of this code has not claimed it since,
    // which under the claim lock cannot change in between.
    if (BitStillUnclaimed(ring, cursor)) Mask(ring).fetch_and(~cursor.bit);
    LetGoOfElements(ring, cursor);
  }
  cursor.bit = 0;
  cursor.settling = false;
}

void ScrubReceiver(ShmRing* ring, uint32_t bit, bool only_before, uint32_t before) {
  for (ShmRingElement& element : ring->elements) {
    const uint64_t commit = Commit(element).load();
    if (!IsPublished(commit)) continue;
    const uint32_t lap = static_cast<uint32_t>(~commit);
    if (only_before && static_cast<int32_t>(lap - before) >= 0) continue;
    // The write index is past the slot's next lap while the element still
    // looks published: a writer has claimed the slot and is writing it. Its
    // waits are then the new element's (its own receivers), and the chunk
    // the old element names is that writer's to free.
    if (SlotTakenForNextLap(ring, lap)) continue;
    uint64_t seen = Readers(element).load();
    while ((Low(seen) & bit) != 0) {
      ElementSnapshot content;
      CopyOut(element, &content);
      std::atomic_thread_fence(std::memory_order_acquire);
      if (Commit(element).load(std::memory_order_relaxed) != commit) break;
      const uint64_t taken = Updated(seen, seen, Low(seen) & ~bit);
      if (Readers(element).compare_exchange_weak(seen, taken)) {
        // Claimed meanwhile, the bit just cleared may have been the new
        // element's; whether the chunk is still the old element's is not
        // known then, so it is left to the writer that frees it.
        if (!SlotTakenForNextLap(ring, lap)) clear_message(content, bit);
        if (Low(taken) == 0) {
          uint64_t expected = commit;
          Commit(element).compare_exchange_strong(expected, Vacant(lap + kRingElements));
        }
        break;
      }
    }
  }
}

uint32_t InFlightTakeoverMs() { return g_takeover_ms.load(std::memory_order_relaxed); }

void SetInFlightTakeoverMsForTesting(uint32_t ms) {
  g_takeover_ms.store(ms == 0 ? kInFlightTakeoverMs : ms, std::memory_order_relaxed);
}

void SetPopCopyHookForTesting(PopCopyHook hook) { g_pop_copy_hook.store(hook); }

void SetPopTakenHookForTesting(PopCopyHook hook) { g_pop_taken_hook.store(hook); }

void SetEvictHookForTesting(PopCopyHook hook) { g_evict_hook.store(hook); }

uint32_t RingWriteIndex(ShmRing* ring) { return WriteIndex(ring).load(); }
uint32_t RingReceivers(ShmRing* ring) { return Mask(ring).load(); }
uint64_t RingEpoch(ShmRing* ring) { return Epoch(ring).load(); }

}  // namespace ipc
