// One endpoint of a named broadcast channel: senders write byte messages of
// any length, and every connected receiver (up to 32) gets each message
// written after it connected, whole. A message goes as one ring element (up
// to 64 bytes), as one element naming a chunk of a chunk storage, or as a
// run of 64-byte fragments. Three named waiters let threads sleep instead of
// spinning: connection, space (senders wait for a free slot) and read
// (receivers wait for a new element).
//
// A receiver that loses its place in the ring (dropped for lagging, or
// overtaken) notices on its next receive, writes one line, rejoins at the
// write index and goes on receiving.
//
// The ring's locks are words in shared memory that every process of the
// user can write: an endpoint waits for none of them past kSharedLockWaitMs
// (spin_lock.h). A ring whose construction lock stays held is not opened; a
// receiver whose claim lock stays held does not join (each receive tries
// once more) and leaves with its bit cleared only.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "ipc/chunk_storage.h"
#include "ipc/fragment_cache.h"
#include "ipc/shm_buffer.h"
#include "ipc/shm_ring.h"
#include "ipc/shm_segment.h"
#include "ipc/shm_sync.h"

namespace ipc {

// Messages longer than this are refused by senders and dropped by receivers.
constexpr uint64_t kMaxMessageSize = 64ull << 20;
// A message of the longest size fits in a receiver's budget for the
// messages it joins from fragments.
static_assert(FragmentCache::kDefaultBudget >= kMaxMessageSize);

class ShmChannel;
// Runs (once, then it is cleared) inside the next send of a chunk message of
// this process, after the message was copied into chunk `chunk_id` and
// before its element is claimed: a test stands there as other programs that
// move on at that very moment. Null clears it.
using SendChunkHook = void (*)(ShmChannel* channel, int32_t chunk_id);
void SetSendChunkHookForTesting(SendChunkHook hook);
// Runs (once, then it is cleared) inside the next send of this process,
// right after its first element was written and announced, before the next
// one: a test looks there at what a receiver of the other programs sees.
using SendElementHook = void (*)(ShmChannel* channel);
void SetSendElementHookForTesting(SendElementHook hook);

class ShmChannel {
 public:
  ShmChannel() = default;
  ShmChannel(const ShmChannel&) = delete;
  ShmChannel& operator=(const ShmChannel&) = delete;
  ~ShmChannel();

  // Fills a fresh endpoint: connection id, waiters, message-id counter and
  // ring of channel `name`. Parts that fail stay unavailable and make later
  // operations fail with their own texts.
  static void Open(ShmChannel* channel, const std::string& name, bool global);
  // Sends `size` bytes. With timeout 0 a full ring is overwritten at once
  // (lagging receivers are dropped) and a message whose chunk class has no
  // free chunk goes as fragments; otherwise each element waits up to the
  // timeout for space before it is forced, and a message of more than half
  // a lap waits as long for a chunk when its class has none free.
  static bool Send(uint64_t timeout_ms, ShmChannel* channel, const void* data, uint64_t size);
  // The next message from another endpoint; empty when nothing came within
  // the timeout (which bounds each wait for one element).
  static ShmBuffer Recv(ShmChannel* channel, uint64_t timeout_ms);
  // Gives the receiver role back and releases every wait of this endpoint.
  static void Disconnect(ShmChannel* channel);
  static void Close(ShmChannel* channel);

  bool ConnectAsSender();
  bool ConnectAsReceiver();
  // Ends a receive that is waiting on another thread (it returns empty);
  // safe to call from any thread.
  void InterruptReceive();
  // How long a receive that finds nothing spins before it sleeps (see
  // ShmWaiter::set_spin).
  void set_receive_spin(std::chrono::microseconds spin) { read_waiter_.set_spin(spin); }

  ShmHandle& ring_holder() { return ring_; }
  bool ring_mapped() const { return ring_address_ != nullptr; }
  uint32_t conn_id() const { return conn_id_; }
  uint32_t own_bit() const { return cursor_.bit; }
  const std::string& name() const { return name_; }
  // Times this endpoint had to rejoin the ring.
  uint32_t resyncs() const { return resyncs_; }

 private:
  // Writes one element and wakes the receivers waiting for one.
  bool SendFragment(uint64_t timeout_ms, const ElementContent& content);
  // A free chunk for a message of `size` bytes, waited for up to the timeout
  // (none: no chunk came back, or nobody reads the channel any more).
  AcquiredChunk WaitForChunk(uint64_t size, uint64_t timeout_ms);
  bool TakeElement(uint64_t timeout_ms, ElementSnapshot* out);
  // After an element was taken: wakes the senders waiting for space when
  // the take may have freed the slot they wait for.
  void WakeSendersOfFreedSlot();
  bool PopOnce(ElementSnapshot* out);
  // A chunk message's bytes, copied out while this receiver still held the
  // element (before its bit was cleared from it), so that no writer could
  // overwrite the element and free the chunk in between unnoticed.
  struct ChunkCopy {
    void* bytes = nullptr;
    bool found = false;    // the chunk's storage was there
    bool missing = false;  // the storage does not exist
    uint32_t pending = 0;  // the chunk's pending receivers before the copy
    uint32_t stamp = 0;    // the chunk's stamp word after the copy
  };
  static void CopyChunkBeforeTake(void* channel, const ElementSnapshot& element, uint64_t claim_epoch);
  void DropChunkCopy();
  // The rest of a receive that took a chunk element: the message, or an
  // empty buffer when it is skipped.
  ShmBuffer TakeChunkMessage(const ElementSnapshot& element, bool own);
  bool Join();
  void SetFloor();
  // Whether a message of writer `conn_id` numbered `msg_id` may start being
  // taken: not when it was numbered before this receiver joined.
  bool OpensAfterJoining(uint32_t conn_id, uint32_t msg_id);
  void Resync();
  uint32_t* msg_counter() const { return static_cast<uint32_t*>(msg_counter_.view()); }

  std::string name_;
  bool global_ = true;
  uint32_t conn_id_ = 0;
  ShmWaiter connection_waiter_;
  ShmWaiter space_waiter_;
  ShmWaiter read_waiter_;
  ShmHandle msg_counter_;
  ShmHandle ring_;
  ShmRing* ring_address_ = nullptr;

  RingCursor cursor_;
  bool receiving_ = false;  // connected as receiver and not disconnected
  // This receive found the ring's claim lock held past its bound: it joins
  // no more until the next receive.
  bool claim_lock_held_ = false;
  bool has_floor_ = false;     // messages numbered below the floor may have started before joining
  uint32_t floor_ = 0;
  // The floors of the writers whose ids went so far past floor_ that theirs
  // followed them up. Each writer moves only its own: any writer may put any
  // id in an element, and one far ahead must not make every other writer's
  // messages look numbered before joining. Few writers ever get this far,
  // so the map is capped.
  std::unordered_map<uint32_t, uint32_t> writer_floors_;
  uint32_t resyncs_ = 0;
  ChunkCopy chunk_copy_;
  FragmentCache fragments_;
};

}  // namespace ipc
