#include "ipc/shm_ring.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "ipc/chunk_storage.h"
#include "ipc/spin_lock.h"

namespace ipc {
namespace {

constexpr uint64_t kEpochBits = 0xFF00000000000000ull;
constexpr uint64_t kEpochStep = 1ull << 56;
constexpr uint64_t kCounterLimit = 0xFFFFFF;

std::atomic_ref<uint32_t> Mask(ShmRing* ring) { return std::atomic_ref<uint32_t>(ring->receivers); }
std::atomic_ref<uint32_t> WriteIndex(ShmRing* ring) { return std::atomic_ref<uint32_t>(ring->write_index); }
std::atomic_ref<uint64_t> Epoch(ShmRing* ring) { return std::atomic_ref<uint64_t>(ring->epoch); }
std::atomic_ref<uint64_t> Readers(ShmRingElement& element) { return std::atomic_ref<uint64_t>(element.readers); }
std::atomic_ref<uint64_t> Commit(ShmRingElement& element) { return std::atomic_ref<uint64_t>(element.commit); }
ShmRingElement& SlotOf(ShmRing* ring, uint32_t lap) { return ring->elements[lap % kRingElements]; }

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

// More than one lap between the write index and the cursor: the cursor's
// slot belongs to a later lap (or is about to).
constexpr bool Overtaken(uint32_t write_index, uint32_t lap) { return write_index - lap > kRingElements; }

// The slot has moved past `lap` without this reader: its element was read by
// everyone it was waiting for, or a later lap's element is there.
constexpr bool BeyondLap(uint64_t commit, uint32_t lap) {
  const uint32_t named = IsPublished(commit) ? static_cast<uint32_t>(~commit) : static_cast<uint32_t>(commit);
  return static_cast<int32_t>(named - lap) > 0;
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
    std::memcpy(snapshot.data, &content.chunk_id, sizeof(content.chunk_id));
  } else if (content.data != nullptr && content.size > 0) {
    std::memcpy(snapshot.data, content.data, content.size < kElementDataSize ? content.size : kElementDataSize);
  }
  return snapshot;
}

int32_t ChunkIdOf(const ElementSnapshot& element) {
  int32_t id;
  std::memcpy(&id, element.data, sizeof(id));
  return id;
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

// The slot still holds the element `look` saw, unread by connected receivers.
bool StillFull(ShmRing* ring, const SlotLook& look) {
  ShmRingElement& element = SlotOf(ring, look.lap);
  // Read after the reader word: while nobody has claimed the slot, the word
  // still belongs to the element that is waiting to be read.
  return Readers(element).load() == look.readers && WriteIndex(ring).load() == look.lap &&
         Commit(element).load() == look.commit;
}

// What a writer that dropped receivers says about it, once its write has
// moved on: the line costs a console write, and until the write index moves
// a dropped receiver a lap behind cannot tell that it was dropped.
struct DropReport {
  bool pending = false;
  uint32_t k = 0, mask = 0, unread = 0;
  void Print() {
    if (!pending) return;
    pending = false;
    std::printf("force_push: k = %u, cc = %u, rem_cc = %u\n", k, mask, unread);
    std::fflush(stdout);
  }
};

// Drops the connected receivers that have not read the slot's element.
void Evict(ShmRing* ring, const SlotLook& look, uint32_t k, DropReport* report) {
  if (!StillFull(ring, look) || (Low(look.readers) & Mask(ring).load()) == 0) return;  // they caught up meanwhile
  // The epoch moves first and the receivers to drop are picked after, as
  // every process on the ring does it: a receiver that still finds the epoch
  // it knows has not been picked by anyone, and one that finds it moved sees
  // the write index of every pick made under it.
  Epoch(ring).fetch_add(kEpochStep);
  const uint32_t unread = Low(look.readers);
  uint32_t mask = Mask(ring).load();
  const uint32_t dropped = unread & mask;
  // The mask changes only from the value the pick was made on, right after
  // the slot was seen unchanged: a bit that another writer dropped meanwhile
  // and a newcomer claimed again (clearing it from this slot first) is not
  // taken from the newcomer. Anything else that changed means looking again.
  if (dropped == 0 || !StillFull(ring, look)) return;
  if (!Mask(ring).compare_exchange_strong(mask, mask & ~dropped)) return;
  report->Print();
  *report = DropReport{true, k, mask, unread};
}

class InFlightWatch {
 public:
  // True once the same slot has looked the same for kInFlightTakeoverMs.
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
    return now - since_ >= kInFlightTakeoverMs;
  }

 private:
  bool started_ = false;
  uint32_t lap_ = 0;
  uint64_t commit_ = 0;
  uint64_t readers_ = 0;
  ULONGLONG since_ = 0;
};

bool Write(ShmRing* ring, const ElementContent& content, bool force) {
  SlotClaim claim;
  while (ClaimSlot(ring, force, &claim)) {
    if (PublishSlot(ring, claim, content)) return true;
  }
  return false;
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
    while ((Low(seen) & cursor.bit) != 0) {
      ElementSnapshot content;
      CopyOut(element, &content);
      std::atomic_thread_fence(std::memory_order_acquire);
      if (Commit(element).load(std::memory_order_relaxed) != commit) break;
      const uint64_t taken = Updated(seen, seen, Low(seen) & ~cursor.bit);
      if (Readers(element).compare_exchange_weak(seen, taken)) {
        clear_message(content, cursor.bit);
        if (Low(taken) == 0) {
          uint64_t expected = commit;
          Commit(element).compare_exchange_strong(expected, Vacant(lap + kRingElements));
        }
        break;
      }
    }
  }
  return settled;
}

enum class Ownership { kOwned, kNotOwned, kUnsure };

// How long a receiver a lap behind waits for a writer that may be dropping it:
// the writer moves the mask right after the epoch, and the write index a few
// steps later.
constexpr ULONGLONG kDropSettleMs = 2;

// Whether the cursor's bit is still this receiver's, with `epoch` read
// before anything else. Every drop made under `epoch` was picked at a write
// index no later than the one read now, among the receivers that had not
// read the element a lap back from it; a cursor that stood less than a lap
// behind that index since the last check was never among them. Exactly a lap
// behind, it may be the one a writer is dropping right now: that writer's
// next step moves the write index or takes the bit, so the answer is unsure
// until one of them happens. A
// receiver still settling may have been picked for an element of the bit's
// earlier owner, so it cannot tell.
Ownership OwnedAt(ShmRing* ring, const RingCursor& cursor, uint64_t epoch) {
  if (cursor.dropped || !HoldsReceiverBit(ring, cursor.bit)) return Ownership::kNotOwned;
  if (epoch == cursor.owned_epoch) return Ownership::kOwned;
  if (cursor.settling) return Ownership::kNotOwned;
  const uint32_t behind = WriteIndex(ring).load() - cursor.owned_next;
  if (behind < kRingElements) return Ownership::kOwned;
  return behind == kRingElements ? Ownership::kUnsure : Ownership::kNotOwned;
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

ElementContent ChunkContent(uint32_t conn_id, uint32_t msg_id, int32_t remain, int32_t chunk_id) {
  ElementContent content;
  content.conn_id = conn_id;
  content.msg_id = msg_id;
  content.remain = remain;
  content.chunk = true;
  content.chunk_id = chunk_id;
  return content;
}

namespace {

bool ClaimAnySlot(ShmRing* ring, bool force, SlotClaim* claim, DropReport* report) {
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
        if (!force) return false;
        Evict(ring, look, k, report);
        continue;
      case SlotState::kInFlight:
        if (watch.Expired(look)) {
          std::fprintf(stderr, "[ring] write index %u: slot held by an unfinished write for %u ms, taken over\n",
                       look.lap, kInFlightTakeoverMs);
          if (ClaimLap(ring, look, true, claim) == ClaimOutcome::kClaimed) return true;
        }
        break;
    }
    SpinBackoff(k);
    k = NextBackoff(k);
  }
}

}  // namespace

bool ClaimSlot(ShmRing* ring, bool force, SlotClaim* claim) {
  DropReport report;
  const bool claimed = ClaimAnySlot(ring, force, claim, &report);
  report.Print();
  return claimed;
}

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

void ConstructRing(ShmRing* ring) {
  std::atomic_ref<uint8_t> constructed(ring->constructed);
  if (constructed.load(std::memory_order_acquire) != 0) return;
  SpinLock lock(&ring->construct_lock);
  lock.Lock();
  if (constructed.load(std::memory_order_acquire) == 0) {
    Mask(ring).store(0);
    constructed.store(1, std::memory_order_release);
  }
  lock.Unlock();
}

bool PushElement(ShmRing* ring, const ElementContent& content) { return Write(ring, content, false); }

bool force_push(ShmRing* ring, const ElementContent& content) { return Write(ring, content, true); }

PopResult PopElement(ShmRing* ring, RingCursor& cursor, ElementSnapshot* out) {
  if (cursor.settling && Settle(ring, cursor)) {
    // Until now a writer could find this bit on an element written for the
    // bit's earlier owner and drop this receiver for it: once the epoch has
    // moved, a bit still in the mask may be ours or a newcomer's. The cursor
    // stays settling, so it is never taken for ours.
    if (Epoch(ring).load() != cursor.owned_epoch && HoldsReceiverBit(ring, cursor.bit)) return PopResult::kLost;
    cursor.settling = false;
  }
  // A receiver that was dropped must not take an element with its old bit
  // once the bit belongs to a newcomer; until then, what it had not read is
  // still there for it.
  uint64_t epoch = Epoch(ring).load();
  bool leftovers = false;
  if (epoch != cursor.owned_epoch) {
    Ownership ownership = OwnedAt(ring, cursor, epoch);
    // A writer that is dropping this receiver is a few steps from moving the
    // write index or the bit; the writers wait meanwhile, since the ring is
    // full for this receiver. One that takes longer is taken as done.
    for (const ULONGLONG start = ::GetTickCount64(); ownership == Ownership::kUnsure;) {
      if (::GetTickCount64() - start >= kDropSettleMs) {
        ownership = Ownership::kOwned;
        break;
      }
      ::SwitchToThread();
      epoch = Epoch(ring).load();
      ownership = OwnedAt(ring, cursor, epoch);
    }
    if (ownership == Ownership::kOwned) {
      cursor.owned_epoch = epoch;
      cursor.owned_next = cursor.next;
    } else if (cursor.dropped || !HoldsReceiverBit(ring, cursor.bit)) {
      // Seen gone once, the bit is never taken for ours again: whoever holds
      // it later is a newcomer.
      cursor.dropped = true;
      leftovers = true;
    } else {
      return PopResult::kLost;
    }
  }
  const uint32_t lap = cursor.next;
  ShmRingElement& element = SlotOf(ring, lap);
  const uint64_t commit = Commit(element).load(std::memory_order_acquire);
  if (commit != Published(lap)) {
    return Overtaken(WriteIndex(ring).load(), lap) || BeyondLap(commit, lap) ? PopResult::kLost : PopResult::kNothing;
  }
  // Read after the reader word: while the next lap has no owner, the word
  // seen still belongs to this lap. A full lap behind, a writer may have
  // claimed the slot for the next lap already, but only after dropping this
  // receiver, which moves the epoch first.
  // A dropped receiver looks at the mask after the word: while nobody holds
  // its bit, no element has been claimed for a newcomer with it.
  const auto word_is_this_laps = [&] {
    const uint32_t write_index = WriteIndex(ring).load();
    if (Overtaken(write_index, lap)) return false;
    if (leftovers) return !HoldsReceiverBit(ring, cursor.bit);
    return write_index - lap < kRingElements || Epoch(ring).load() == epoch;
  };
  uint64_t seen = Readers(element).load();
  if (!word_is_this_laps()) return PopResult::kLost;
  // Nobody moved the epoch since it was checked: no writer can have picked
  // this receiver for an element up to the cursor.
  const auto step = [&] {
    cursor.next = lap + 1;
    if (!leftovers && Epoch(ring).load() == epoch) cursor.owned_next = cursor.next;
  };
  if ((Low(seen) & cursor.bit) == 0) {
    if (lap == cursor.joined) {
      step();
      return PopResult::kSkipped;
    }
    return PopResult::kLost;
  }
  CopyOut(element, out);
  std::atomic_thread_fence(std::memory_order_acquire);
  if (Commit(element).load(std::memory_order_relaxed) != Published(lap)) return PopResult::kLost;

  for (uint32_t k = 0;; k = NextBackoff(k)) {
    const uint64_t taken = Updated(seen, seen, Low(seen) & ~cursor.bit);
    if (Readers(element).compare_exchange_weak(seen, taken)) {
      if (Low(taken) == 0) {
        uint64_t expected = Published(lap);
        Commit(element).compare_exchange_strong(expected, Vacant(lap + kRingElements));
      }
      step();
      return PopResult::kElement;
    }
    // Another receiver took its own bit, or the slot went to a later lap.
    if (!word_is_this_laps() || (Low(seen) & cursor.bit) == 0 || Commit(element).load() != Published(lap)) {
      return PopResult::kLost;
    }
    SpinBackoff(k < 16 ? k : 16);
  }
}

uint32_t ClaimReceiverBit(ShmRing* ring) {
  uint32_t mask = Mask(ring).load();
  for (uint32_t k = 0;; k = NextBackoff(k)) {
    if (mask == 0xFFFFFFFFu) return 0;
    const uint32_t bit = (mask | (mask + 1)) ^ mask;
    // The bit may still wait on elements of a receiver that left or was
    // dropped; it is not in the mask, so those waits are stale and go now,
    // before the bit makes them look unread again.
    ScrubReceiver(ring, bit, false, 0);
    if (Mask(ring).compare_exchange_weak(mask, mask | bit)) return bit;
    SpinBackoff(k < 16 ? k : 16);
  }
}

void ReleaseReceiverBit(ShmRing* ring, uint32_t bit) { Mask(ring).fetch_and(~bit); }

bool HoldsReceiverBit(ShmRing* ring, uint32_t bit) { return bit != 0 && (Mask(ring).load() & bit) == bit; }

namespace {

// `epoch` was read before the write index and the mask: the drops made
// under it were picked at a write index no later than the one read here.
void PlaceAtWriteIndex(ShmRing* ring, RingCursor& cursor, uint64_t epoch) {
  cursor.owned_epoch = epoch;
  cursor.next = cursor.joined = cursor.owned_next = WriteIndex(ring).load();
  cursor.settling = true;
  cursor.dropped = false;
}

}  // namespace

bool JoinRing(ShmRing* ring, RingCursor& cursor) {
  // Read before the claim: whoever drops this bit later moves the epoch
  // after the claim.
  const uint64_t epoch = Epoch(ring).load();
  cursor.bit = ClaimReceiverBit(ring);
  if (cursor.bit == 0) return false;
  PlaceAtWriteIndex(ring, cursor, epoch);
  return true;
}

void RejoinRing(ShmRing* ring, RingCursor& cursor) {
  const uint64_t epoch = Epoch(ring).load();
  if (OwnedAt(ring, cursor, epoch) == Ownership::kOwned) {
    PlaceAtWriteIndex(ring, cursor, epoch);
    // What this receiver skipped must not keep writers waiting for it.
    ScrubReceiver(ring, cursor.bit, true, cursor.joined);
    return;
  }
  // The old bit is not touched: it is gone, or it belongs to someone else
  // now, or (rarely) it stays behind unread until a writer drops it.
  if (!JoinRing(ring, cursor)) cursor.bit = 0;
}

bool OwnsReceiverBit(ShmRing* ring, const RingCursor& cursor) {
  return OwnedAt(ring, cursor, Epoch(ring).load()) == Ownership::kOwned;
}

void LeaveRing(ShmRing* ring, RingCursor& cursor) {
  if (cursor.bit != 0 && OwnsReceiverBit(ring, cursor)) {
    ScrubReceiver(ring, cursor.bit, false, 0);
    ReleaseReceiverBit(ring, cursor.bit);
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
    uint64_t seen = Readers(element).load();
    while ((Low(seen) & bit) != 0) {
      ElementSnapshot content;
      CopyOut(element, &content);
      std::atomic_thread_fence(std::memory_order_acquire);
      if (Commit(element).load(std::memory_order_relaxed) != commit) break;
      const uint64_t taken = Updated(seen, seen, Low(seen) & ~bit);
      if (Readers(element).compare_exchange_weak(seen, taken)) {
        clear_message(content, bit);
        if (Low(taken) == 0) {
          uint64_t expected = commit;
          Commit(element).compare_exchange_strong(expected, Vacant(lap + kRingElements));
        }
        break;
      }
    }
  }
}

uint32_t RingWriteIndex(ShmRing* ring) { return WriteIndex(ring).load(); }
uint32_t RingReceivers(ShmRing* ring) { return Mask(ring).load(); }
uint64_t RingEpoch(ShmRing* ring) { return Epoch(ring).load(); }

}  // namespace ipc
