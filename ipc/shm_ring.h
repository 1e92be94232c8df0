// The broadcast ring of a channel: 256 elements of 96 bytes in one shared
// segment, written by any number of senders and read by up to 32 receivers,
// each of which reads every element written after it joined. The layout is
// shared byte for byte by all the product's processes; no kernel lock guards
// it: writers and readers meet in compare-and-swap and atomic additions on
// shared words.
//
// A writer claims a slot by a compare-and-swap on the slot's reader word,
// as every other process on the ring does, and only then moves the write
// index past it (never backwards). The commit word says what the slot holds:
//   ~w       element of lap w published (64-bit complement)
//   w        free for lap w (lap w - 256 read by everyone), or lap w's
//            writer busy writing (readers then find nothing new)
//   n<<32|w  lap w's slot taken over from a writer that stalled (n counts
//            the takeovers); the stalled writer's publication then fails
//   0        never written
// A slot claimed by a write that is not finished is in flight: writers back
// off instead of taking the ring as full.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ipc {

constexpr uint32_t kRingElements = 256;
constexpr uint32_t kElementDataSize = 64;
constexpr uint64_t kRingSegmentSize = 0x6100;
constexpr uint32_t kMaxReceivers = 32;
// How long a slot may stay claimed by an unfinished write before writers
// take it over (its writer is taken to have died or stalled in the middle).
constexpr uint32_t kInFlightTakeoverMs = 1000;
// The wait in force for this process: kInFlightTakeoverMs unless a test set
// another (0 puts the default back). A case that shows a slow write being
// waited for sets it far beyond any stall of a loaded machine; one that shows
// the takeover sets it short.
uint32_t InFlightTakeoverMs();
void SetInFlightTakeoverMsForTesting(uint32_t ms);

struct ShmRingElement {
  uint32_t conn_id;
  uint32_t msg_id;
  int32_t remain;
  uint8_t storage;  // 1: data holds a chunk id
  uint8_t padding[3];
  uint8_t data[kElementDataSize];
  uint64_t readers;  // bits 0-31 receivers still to read, 32-55 change counter, 56-63 epoch
  uint64_t commit;
};
static_assert(sizeof(ShmRingElement) == 96);
static_assert(offsetof(ShmRingElement, readers) == 80);

// The first 80 bytes of an element, as a receiver copies them out.
struct ElementSnapshot {
  uint32_t conn_id;
  uint32_t msg_id;
  int32_t remain;
  uint8_t storage;
  uint8_t padding[3];
  uint8_t data[kElementDataSize];
};
static_assert(sizeof(ElementSnapshot) == 80);

// The chunk an element of a chunk message names: the first bytes of its data,
// in the ring or as a receiver copied it out.
inline int32_t ChunkIdOf(const uint8_t (&data)[kElementDataSize]) {
  int32_t id;
  std::memcpy(&id, data, sizeof(id));
  return id;
}
inline int32_t ChunkIdOf(const ShmRingElement& element) { return ChunkIdOf(element.data); }
inline int32_t ChunkIdOf(const ElementSnapshot& element) { return ChunkIdOf(element.data); }

struct ShmRing {
  uint32_t receivers;
  uint32_t construct_lock;
  uint8_t constructed;
  uint8_t unused1[3];
  // In bytes the layout leaves unused, which other programs never read or
  // write: the lock under which this code's receivers claim bits, so that a
  // bit's claim count moves only for the claim that gets the bit.
  uint32_t claim_lock;
  // In the same unused bytes: the lock under which this code's writers drop
  // receivers, so that two that found the same receivers behind move the
  // epoch once.
  uint32_t evict_lock;
  uint8_t unused1b[44];
  uint32_t write_index;
  uint8_t unused2[60];
  uint64_t epoch;
  uint8_t unused3[56];
  ShmRingElement elements[kRingElements];
  // Bytes the ring's layout leaves unused, which other programs never read
  // or write: this code counts here, per receiver bit, how often one of its
  // receivers claimed the bit. A receiver that finds the count moved knows
  // the bit went to a newcomer after someone dropped it.
  uint16_t bit_claims[kMaxReceivers];
};
static_assert(offsetof(ShmRing, claim_lock) == 12);
static_assert(offsetof(ShmRing, evict_lock) == 16);
static_assert(offsetof(ShmRing, bit_claims) == 24768);
static_assert(offsetof(ShmRing, write_index) == 64);
static_assert(offsetof(ShmRing, epoch) == 128);
static_assert(offsetof(ShmRing, elements) == 192);
static_assert(sizeof(ShmRing) == kRingSegmentSize);

// What a sender writes into one element.
struct ElementContent {
  uint32_t conn_id = 0;
  uint32_t msg_id = 0;
  int32_t remain = 0;
  const void* data = nullptr;  // message bytes (at most 64)
  uint64_t size = 0;
  bool chunk = false;  // data is ignored; the element names chunk_id
  int32_t chunk_id = -1;
  // A chunk message's mark for the element's padding (see chunk_stamp.h);
  // 0 leaves the padding zero.
  uint32_t stamp = 0;
};

// The three padding bytes of an element, as a 24-bit number.
inline uint32_t PaddingStamp(const ElementSnapshot& element) {
  return uint32_t{element.padding[0]} | uint32_t{element.padding[1]} << 8 | uint32_t{element.padding[2]} << 16;
}

ElementContent FragmentContent(uint32_t conn_id, uint32_t msg_id, int32_t remain, const void* data, uint64_t size);
ElementContent ChunkContent(uint32_t conn_id, uint32_t msg_id, int32_t remain, int32_t chunk_id, uint32_t stamp = 0);

// Constructs the header once. False when the ring is not constructed and
// its construction lock stays held past kSharedLockWaitMs: the ring is not
// to be used.
bool ConstructRing(ShmRing* ring);

// Writes one element. False when no receiver is connected or when the slot
// still holds an element that a connected receiver has not read (full). A
// slot in flight is waited for.
bool PushElement(ShmRing* ring, const ElementContent& content);

// As PushElement, but a full slot is taken: the receivers that have not read
// it are dropped from the ring (a line on standard output). False when no
// receiver is left.
bool force_push(ShmRing* ring, const ElementContent& content);

enum class ForceOutcome {
  kWritten,
  kMovedOn,       // the write index left `stuck_lap`: nothing written, nobody dropped
  kNoReceivers,
};

// As force_push, for a sender that has waited for space since the write
// index stood at `stuck_lap`: receivers are dropped only from the slot of
// that lap. Once the index has moved on, receivers have read during the
// wait, and a receiver behind at the new index has not stalled for the
// whole of it (a sender that was slow to come back from its wait would
// otherwise drop it).
ForceOutcome ForcePushIfStuck(ShmRing* ring, const ElementContent& content, uint32_t stuck_lap);

// One write in two steps: the claim of a slot, then the element's content
// and its publication. A writer may stall between the two for any time.
struct SlotClaim {
  uint32_t lap = 0;
  uint64_t marker = 0;     // the commit word while this writer owns the slot
  uint32_t receivers = 0;  // the receivers the element waits for
};

// Claims the slot at the write index. False when no receiver is connected,
// or (without `force`) when the slot still holds an element that a connected
// receiver has not read; with `force` those receivers are dropped from the
// ring (a line on standard output) instead. A slot in flight is waited for.
bool ClaimSlot(ShmRing* ring, bool force, SlotClaim* claim);
// Writes and publishes the element of a claimed slot. False when the slot
// was taken over meanwhile: nothing was published and the write must start
// again with a new claim.
bool PublishSlot(ShmRing* ring, const SlotClaim& claim, const ElementContent& content);

// A receiver's place in the ring.
struct RingCursor {
  uint32_t bit = 0;     // the receiver's bit in the mask; 0 when none
  uint32_t next = 0;    // write index of the next element to read
  uint32_t joined = 0;  // write index when the bit was claimed
  // The bit's claim count right after this receiver claimed it. A writer
  // that drops a receiver can pick one that has read everything (it judges
  // by a reader word it saw), and the epoch it moves says nothing about
  // whom it dropped: the receiver owns its bit while the bit is in the mask
  // and nobody here has claimed it since.
  uint16_t claim = 0;
  // Elements claimed before joining may still be published with this bit
  // (it may have belonged to a receiver that left); until they all are, each
  // read clears the bit from them, since this receiver never reads them.
  bool settling = false;
};

enum class PopResult {
  kNothing,  // nothing new at the cursor
  kElement,  // `out` holds the element; the cursor moved on
  kSkipped,  // the element at the joining index was claimed before this receiver joined
  kLost,     // the cursor's element is gone (overwritten or this receiver dropped)
};

// Runs inside PopElement once the element's copy is known whole, before
// the receiver's bit is cleared from it: what the element names outside the
// ring (a chunk) is read here. While the bit is still there no writer takes
// the slot without first changing its reader word, so an element that comes
// out as kElement was not overwritten (and its chunk not freed by the
// overwriting writer) while this ran; on any other result what was read
// here is thrown away. `claim_epoch` is the epoch the element was claimed
// in (the top byte of its reader word, the rest 0).
using BeforeTake = void (*)(void* context, const ElementSnapshot& element, uint64_t claim_epoch);
// The bits of the ring's epoch word that count.
constexpr uint64_t kRingEpochBits = 0xFF00000000000000ull;

// Takes the element at the cursor. The copy is checked after it was made,
// so an element overwritten while it was copied is never handed out; a
// receiver whose bit is no longer its own takes nothing (kLost).
PopResult PopElement(ShmRing* ring, RingCursor& cursor, ElementSnapshot* out, BeforeTake before_take = nullptr,
                     void* context = nullptr);
// Runs `hook` (once, then it is cleared) inside the next PopElement of this
// process, right before the element is copied out: a test stands there as
// another program's writer that moves on at that very moment. Null clears it.
using PopCopyHook = void (*)(ShmRing* ring, uint32_t lap);
void SetPopCopyHookForTesting(PopCopyHook hook);
// The same, run (once) right after the next PopElement of this process has
// taken an element (its bit cleared), before PopElement returns.
void SetPopTakenHookForTesting(PopCopyHook hook);
// The same, run (once) inside the next drop of receivers by a writer of this
// process, after it has moved the epoch and before the receivers' bits go:
// a test stands there as another writer stuck at the same slot that finds
// them behind too.
void SetEvictHookForTesting(PopCopyHook hook);

// Claims the lowest free receiver bit; 0 when all 32 are taken, or when the
// ring's claim lock stays held past kSharedLockWaitMs (`lock_held`, when
// given, tells which). `claim` (when given) gets the bit's claim count as
// this claim left it.
uint32_t ClaimReceiverBit(ShmRing* ring, uint16_t* claim = nullptr, bool* lock_held = nullptr);

enum class JoinResult {
  kJoined,
  kFull,      // all 32 bits are taken
  kLockHeld,  // the claim lock stayed held past kSharedLockWaitMs
};

// Takes a receiver bit and places the cursor at the write index: the
// receiver reads what is written from now on.
JoinResult JoinRing(ShmRing* ring, RingCursor& cursor);
// After the cursor lost its place: moves it to the write index, keeping the
// bit while it is still this receiver's (OwnsReceiverBit), else giving up
// what the old bit left behind and taking a new one (the cursor's bit is 0
// when none is free). What the receiver skipped no longer waits for it, and
// no bit of it stays in the mask but the one it reads with. While the claim
// lock stays held the receiver leaves instead (as LeaveRing does then) and
// has no bit.
JoinResult RejoinRing(ShmRing* ring, RingCursor& cursor);
// Whether the cursor's bit is in the mask and still this receiver's (not
// dropped and claimed again by a receiver of this code since). A receiver
// of the other programs claims a bit without counting it: one that took the
// bit of a receiver dropped meanwhile looks just the same, and is taken for
// this receiver's own, as their own receivers' disconnect does.
bool OwnsReceiverBit(ShmRing* ring, const RingCursor& cursor);
// Whether nobody here has claimed the cursor's bit since this receiver did:
// what was written for it is still its own to read, dropped or not.
bool ReceiverBitUnclaimed(ShmRing* ring, const RingCursor& cursor);
// Gives the bit back and lets go of the elements written before now that
// wait for it. The bit leaves the mask whenever it is there, unless a
// receiver of this code claimed it since (then it is that receiver's).
// While the claim lock stays held past kSharedLockWaitMs only the bit goes,
// and only while OwnsReceiverBit says it is still this receiver's.
void LeaveRing(ShmRing* ring, RingCursor& cursor);
void ReleaseReceiverBit(ShmRing* ring, uint32_t bit);
bool HoldsReceiverBit(ShmRing* ring, uint32_t bit);

// Removes `bit` from every published element that still waits for it: all
// of them (a receiver that takes a bit someone left), or only those written
// before `before` (a receiver that leaves or skips ahead).
void ScrubReceiver(ShmRing* ring, uint32_t bit, bool only_before, uint32_t before);

uint32_t RingWriteIndex(ShmRing* ring);
uint32_t RingReceivers(ShmRing* ring);
uint64_t RingEpoch(ShmRing* ring);

}  // namespace ipc
