#include "ipc/shm_channel.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "ipc/chunk_stamp.h"
#include "ipc/chunk_storage.h"

namespace ipc {
namespace {

constexpr int kQuickTries = 33;
// A message longer than this goes as more than half a lap of fragments when
// its chunk class has no free chunk: its sender would wait for the receivers
// to read a lap at least, and they would join it from 64-byte pieces (a
// 1 MiB message is 16,384 of them). A sender that may wait waits for a chunk
// of its class to come back instead, which takes no longer.
constexpr uint64_t kLongFragmentRun = kElementDataSize * kRingElements / 2;
// Past this distance a message id counts as long finished, so the floor
// that guards against half-seen messages follows the ids up.
constexpr uint32_t kFloorReach = 1u << 30;
// Writers whose floors moved that a receiver keeps apart; past that the one
// it found first goes back to the common floor.
constexpr size_t kMaxWriterFloors = 64;

std::atomic<SendChunkHook> g_send_chunk_hook{nullptr};
std::atomic<SendElementHook> g_send_element_hook{nullptr};

}  // namespace

void SetSendChunkHookForTesting(SendChunkHook hook) { g_send_chunk_hook.store(hook); }

void SetSendElementHookForTesting(SendElementHook hook) { g_send_element_hook.store(hook); }

ShmChannel::~ShmChannel() {
  if (cursor_.bit != 0) Disconnect(this);
  Close(this);
}

void ShmChannel::Open(ShmChannel* channel, const std::string& name, bool global) {
  channel->name_ = name;
  channel->global_ = global;
  uint32_t* counter = GetConnIdCounter(global);
  channel->conn_id_ = counter ? std::atomic_ref<uint32_t>(*counter).fetch_add(1) : 0;
  channel->connection_waiter_.set_global(global);
  channel->space_waiter_.set_global(global);
  channel->read_waiter_.set_global(global);
  channel->connection_waiter_.Open("__CC_CONN__" + name);
  channel->space_waiter_.Open("__WT_CONN__" + name);
  channel->read_waiter_.Open("__RD_CONN__" + name);
  channel->msg_counter_.Acquire("__AC_CONN__" + name, 4, global);

  channel->cursor_ = RingCursor{};
  channel->receiving_ = false;
  channel->ring_address_ = nullptr;
  // A segment of that name made smaller by someone else would put the ring
  // past the end of the mapping: it is not used.
  // A ring whose construction lock stays held with the ring unconstructed
  // is not used either: the channel is not opened.
  if (channel->ring_.Acquire("__QU_CONN__64__8__" + name, kRingSegmentSize, global) &&
      channel->ring_.mapped_size() >= kRingSegmentSize &&
      ConstructRing(static_cast<ShmRing*>(channel->ring_.view()))) {
    channel->ring_address_ = static_cast<ShmRing*>(channel->ring_.view());
  }
}

bool ShmChannel::ConnectAsSender() {
  if (cursor_.bit != 0) Disconnect(this);
  connection_waiter_.set_quit(false);
  space_waiter_.set_quit(false);
  read_waiter_.set_quit(false);
  return ring_address_ != nullptr;
}

bool ShmChannel::ConnectAsReceiver() {
  if (ring_address_ == nullptr) return false;
  connection_waiter_.set_quit(false);
  space_waiter_.set_quit(false);
  read_waiter_.set_quit(false);
  if (cursor_.bit != 0) {
    connection_waiter_.Broadcast();
    return true;
  }
  // Even when all 32 places are taken now, receives keep trying to join, so
  // the endpoint starts hearing as soon as a place frees up.
  receiving_ = true;
  if (!Join()) return false;
  connection_waiter_.Broadcast();
  return true;
}

void ShmChannel::InterruptReceive() {
  read_waiter_.set_quit(true);
  read_waiter_.Broadcast();
}

bool ShmChannel::Join() {
  const JoinResult joined = JoinRing(ring_address_, cursor_);
  if (joined == JoinResult::kLockHeld) claim_lock_held_ = true;
  if (joined != JoinResult::kJoined) return false;
  SetFloor();
  return true;
}

void ShmChannel::SetFloor() {
  // Read after the cursor: messages numbered from here on put every one of
  // their elements after it.
  has_floor_ = msg_counter() != nullptr;
  floor_ = has_floor_ ? std::atomic_ref<uint32_t>(*msg_counter()).load() : 0;
  writer_floors_.clear();
}

bool ShmChannel::OpensAfterJoining(uint32_t conn_id, uint32_t msg_id) {
  auto found = writer_floors_.find(conn_id);
  const uint32_t floor = found != writer_floors_.end() ? found->second : floor_;
  const auto ahead = static_cast<int32_t>(msg_id - floor);
  if (ahead > static_cast<int32_t>(kFloorReach)) {
    if (found != writer_floors_.end()) {
      found->second = msg_id - kFloorReach;
    } else {
      if (writer_floors_.size() >= kMaxWriterFloors) writer_floors_.erase(writer_floors_.begin());
      writer_floors_.emplace(conn_id, msg_id - kFloorReach);
    }
  }
  // Numbered before this receiver joined: the message may have started
  // before the cursor, so only a message already being joined goes on.
  return ahead >= 0;
}

void ShmChannel::Resync() {
  ++resyncs_;
  std::fprintf(stderr, "recv: receiver of %s lost its place at %u (write index %u), rejoining\n", name_.c_str(),
               cursor_.next, RingWriteIndex(ring_address_));
  if (RejoinRing(ring_address_, cursor_) == JoinResult::kLockHeld) claim_lock_held_ = true;
  if (cursor_.bit != 0) SetFloor();
  // What the receiver skipped no longer waits for it: senders asleep on a
  // slot it held may go on.
  space_waiter_.Broadcast();
}

void ShmChannel::Disconnect(ShmChannel* channel) {
  channel->receiving_ = false;
  if (channel->ring_address_ != nullptr && channel->cursor_.bit != 0) {
    LeaveRing(channel->ring_address_, channel->cursor_);
    channel->fragments_.Clear();
  }
  for (ShmWaiter* waiter : {&channel->connection_waiter_, &channel->space_waiter_, &channel->read_waiter_}) {
    waiter->set_quit(true);
    waiter->Broadcast();
  }
}

void ShmChannel::Close(ShmChannel* channel) {
  channel->msg_counter_.Release();
  channel->read_waiter_.Close();
  channel->space_waiter_.Close();
  channel->connection_waiter_.Close();
  channel->ring_.Release();
  channel->ring_address_ = nullptr;
  channel->fragments_.Clear();
  channel->DropChunkCopy();
  channel->name_.clear();
}

bool ShmChannel::Send(uint64_t timeout_ms, ShmChannel* channel, const void* data, uint64_t size) {
  if (data == nullptr || size == 0 || size > kMaxMessageSize) {
    std::fprintf(stderr, "fail: send(%p, %zd)\n", data, static_cast<size_t>(size));
    return false;
  }
  if (channel == nullptr) {
    std::fprintf(stderr, "fail: send, queue_of(h) == nullptr\n");
    return false;
  }
  ShmRing* ring = channel->ring_address_;
  if (ring == nullptr) {
    std::fprintf(stderr, "fail: send, queue_of(h)->elems() == nullptr\n");
    return false;
  }
  const uint32_t receivers = RingReceivers(ring);
  if (receivers == 0) {
    std::fprintf(stderr, "fail: send, there is no receiver on this connection.\n");
    return false;
  }
  if (channel->msg_counter() == nullptr) {
    std::fprintf(stderr, "fail: send, info_of(h)->acc() == nullptr\n");
    return false;
  }
  const uint32_t msg_id = std::atomic_ref<uint32_t>(*channel->msg_counter()).fetch_add(1);
  const auto* bytes = static_cast<const uint8_t*>(data);

  if (size > kElementDataSize) {
    AcquiredChunk chunk = AcquireStorage(size, receivers);
    if (chunk.data == nullptr && timeout_ms != 0 && size > kLongFragmentRun && HasChunkClass(size)) {
      chunk = channel->WaitForChunk(size, timeout_ms);
    }
    if (chunk.data != nullptr) {
      std::memcpy(chunk.data, data, size);
      SetChunkStamp(chunk.id, size, ChunkStampOf(ChunkMessageStamp(channel->conn_id_, msg_id, data, size)));
      if (g_send_chunk_hook.load(std::memory_order_relaxed) != nullptr) {
        if (const SendChunkHook hook = g_send_chunk_hook.exchange(nullptr)) hook(channel, chunk.id);
      }
      const int32_t remain = static_cast<int32_t>(size - kElementDataSize);
      const uint32_t mark = ElementMark(channel->conn_id_, msg_id, remain, chunk.id);
      if (channel->SendFragment(timeout_ms, ChunkContent(channel->conn_id_, msg_id, remain, chunk.id, mark))) return true;
      ReturnUnsentChunk(chunk.id, size);  // never published: nobody else knows it
      return false;
    }
  }
  const uint64_t whole = size / kElementDataSize;
  const uint64_t rest = size - kElementDataSize * whole;
  bool sent = true;
  for (uint64_t i = 0; i < whole && sent; ++i) {
    const auto remain = static_cast<int32_t>(size - kElementDataSize - kElementDataSize * i);
    sent = channel->SendFragment(
        timeout_ms, FragmentContent(channel->conn_id_, msg_id, remain, bytes + kElementDataSize * i, kElementDataSize));
  }
  if (sent && rest != 0) {
    sent = channel->SendFragment(timeout_ms, FragmentContent(channel->conn_id_, msg_id, static_cast<int32_t>(rest) - 64,
                                                             bytes + kElementDataSize * whole, rest));
  }
  return sent;
}

AcquiredChunk ShmChannel::WaitForChunk(uint64_t size, uint64_t timeout_ms) {
  // Chunks come back as receivers take their elements, which wakes nobody:
  // the wait looks again every millisecond or so.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ToWaitMilliseconds(timeout_ms));
  while (!space_waiter_.quit() && std::chrono::steady_clock::now() < until) {
    ::Sleep(1);
    const uint32_t receivers = RingReceivers(ring_address_);
    if (receivers == 0) break;  // nobody left to free one
    const AcquiredChunk chunk = AcquireStorage(size, receivers);
    if (chunk.data != nullptr) return chunk;
  }
  return {};
}

namespace {

void ReportForcedPush(const ElementContent& content) {
  std::printf("force_push: msg_id = %zd, remain = %d, size = %zd\n", static_cast<size_t>(content.msg_id),
              static_cast<int>(content.remain), static_cast<size_t>(content.chunk ? 0 : content.size));
  std::fflush(stdout);
}

}  // namespace

bool ShmChannel::SendFragment(uint64_t timeout_ms, const ElementContent& content) {
  ShmRing* ring = ring_address_;
  bool pushed = ring != nullptr && PushElement(ring, content);
  if (ring != nullptr && timeout_ms != 0) {
    for (int i = 1; i < kQuickTries && !pushed; ++i) {
      ::SwitchToThread();
      pushed = PushElement(ring, content);
    }
    // Only a ring that stood still for a whole wait drops its receivers
    // that have not read: when the write index moved, receivers read
    // meanwhile, and the wait starts anew from where the index stands.
    while (!pushed) {
      const uint32_t stuck_lap = RingWriteIndex(ring);
      const auto waited = space_waiter_.WaitFor([&] { return PushElement(ring, content); }, timeout_ms);
      // This endpoint is being disconnected: nothing was sent.
      if (waited == ShmWaiter::WaitResult::kQuit) return false;
      if (waited == ShmWaiter::WaitResult::kReady) {
        pushed = true;
        break;
      }
      if (RingWriteIndex(ring) != stuck_lap) continue;
      ReportForcedPush(content);
      const ForceOutcome forced = ForcePushIfStuck(ring, content, stuck_lap);
      if (forced == ForceOutcome::kNoReceivers) return false;
      pushed = forced == ForceOutcome::kWritten;
    }
  }
  if (!pushed) {
    ReportForcedPush(content);
    if (ring == nullptr || !force_push(ring, content)) return false;
  }
  // Every element is announced as it lands, as the other programs' senders
  // do: their receivers sleep on each element, not on a whole message.
  read_waiter_.Broadcast();
  if (g_send_element_hook.load(std::memory_order_relaxed) != nullptr) {
    if (const SendElementHook hook = g_send_element_hook.exchange(nullptr)) hook(this);
  }
  return true;
}

void ShmChannel::DropChunkCopy() {
  KeepCopyBlock(chunk_copy_.bytes);
  chunk_copy_ = ChunkCopy{};
}

void ShmChannel::CopyChunkBeforeTake(void* context, const ElementSnapshot& element, uint64_t) {
  auto* channel = static_cast<ShmChannel*>(context);
  channel->DropChunkCopy();
  if (element.storage == 0) return;
  if (channel->msg_counter() != nullptr && element.conn_id == channel->conn_id_) return;  // own: skipped
  const int64_t size = int64_t{element.remain} + kElementDataSize;
  if (size <= 0 || static_cast<uint64_t>(size) > kMaxMessageSize) return;
  const auto message_size = static_cast<uint64_t>(size);
  const int32_t id = ChunkIdOf(element);
  const void* view = find_storage(id, message_size, &channel->chunk_copy_.missing);
  if (view == nullptr) return;
  channel->chunk_copy_.found = true;
  channel->chunk_copy_.pending = ChunkPendingReceivers(id, message_size);
  channel->chunk_copy_.bytes = TakeCopyBlock(message_size);
  if (channel->chunk_copy_.bytes != nullptr) std::memcpy(channel->chunk_copy_.bytes, view, static_cast<size_t>(message_size));
  channel->chunk_copy_.stamp = ChunkStamp(id, message_size);
}

bool ShmChannel::PopOnce(ElementSnapshot* out) {
  // A receive that meets a lost place rejoins and looks again, a few times
  // at most within one try.
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (cursor_.bit == 0 && !(receiving_ && !claim_lock_held_ && Join())) return false;
    DropChunkCopy();
    switch (PopElement(ring_address_, cursor_, out, &CopyChunkBeforeTake, this)) {
      case PopResult::kElement:
        return true;
      case PopResult::kNothing:
        // Dropped by a writer while nothing overtook the cursor yet: found
        // by the bit that is gone from the mask (or gone to a newcomer).
        if (OwnsReceiverBit(ring_address_, cursor_)) return false;
        Resync();
        break;
      case PopResult::kSkipped:
        break;
      case PopResult::kLost:
        Resync();
        break;
    }
  }
  return false;
}

void ShmChannel::WakeSendersOfFreedSlot() {
  // A sender waits for space only at the slot of the write index, which
  // holds the element written a lap before it: a take of that element may
  // have freed the slot (when it was the last one to wait for), and the
  // senders asleep there are woken now, as the other programs' receivers
  // wake them after every take. A take of any later element frees nothing a
  // sender waits for, and costs no wake-up.
  const uint32_t taken = cursor_.next - 1;
  if (RingWriteIndex(ring_address_) - taken >= kRingElements) space_waiter_.Broadcast();
}

bool ShmChannel::TakeElement(uint64_t timeout_ms, ElementSnapshot* out) {
  if (ring_address_ == nullptr) return false;
  // A receiver without a place waits for the ring's claim lock at most once
  // per receive: one that stays held ends the receive, empty.
  claim_lock_held_ = false;
  if (timeout_ms == 0) return PopOnce(out);
  for (int i = 0; i < kQuickTries; ++i) {
    if (PopOnce(out)) return true;
    if (claim_lock_held_) return false;
    ::SwitchToThread();
  }
  return read_waiter_.WaitFor([&] { return claim_lock_held_ || PopOnce(out); }, timeout_ms) ==
             ShmWaiter::WaitResult::kReady &&
         !claim_lock_held_;
}

ShmBuffer ShmChannel::TakeChunkMessage(const ElementSnapshot& element, bool own) {
  const int64_t size = int64_t{element.remain} + kElementDataSize;
  const int32_t id = ChunkIdOf(element);
  // This receiver took the element with its bit, which the chunk's pending
  // mask may name: every way out below gives it back, but one.
  const uint32_t bit = cursor_.bit;
  if (size <= 0 || static_cast<uint64_t>(size) > kMaxMessageSize) {
    std::fprintf(stderr, "fail: recv, r_size = %d\n", static_cast<int>(size));
    return {};  // the chunk's class cannot be told from a bad size
  }
  const auto message_size = static_cast<uint64_t>(size);
  if (own) {
    recycle_storage(new ChunkRelease{id, bit}, message_size);
    return {};
  }
  if (!HasChunkClass(message_size)) {
    std::fprintf(stderr, "recv: large message %u on %s of %llu bytes dropped: its chunk class is not mapped here\n",
                 static_cast<unsigned>(element.msg_id), name_.c_str(), static_cast<unsigned long long>(message_size));
    ReleaseUnmappedChunk(id, message_size, bit);
    return {};
  }
  if (!chunk_copy_.found) {
    if (!chunk_copy_.missing) {  // a missing storage is logged once, not per element
      std::printf("fail: shm::handle for large message. msg_id: %zd, buf_id: %zd, size: %zd\n",
                  static_cast<size_t>(element.msg_id), static_cast<size_t>(id), static_cast<size_t>(size));
      std::fflush(stdout);
    }
    recycle_storage(new ChunkRelease{id, bit}, message_size);
    return {};
  }
  // Copied out before the element was taken: a writer of another program
  // that overwrites the element frees the chunk there and then, whoever
  // still reads it, and the next large message of the class goes into it.
  // Had one taken the slot during the copy, the take would have failed.
  void* copy = std::exchange(chunk_copy_.bytes, nullptr);
  const uint32_t pending = chunk_copy_.pending;
  // Only a new message's mask adds receivers to a chunk: one that waits for
  // anyone it did not wait for before the copy was taken for another message
  // meanwhile, and the copy may hold that one's bytes.
  bool lost = (ChunkPendingReceivers(id, message_size) & ~pending) != 0;
  // An element of this code's senders names a chunk whose word holds the
  // hash of the message: another program's forced write may have freed the
  // chunk under its sender, and another sender filled it since. The bytes
  // then are another message's, and so is this receiver's bit in the chunk.
  // Elements of the other programs carry no such mark, whatever their
  // padding holds, and come through as they are.
  const bool marked = PaddingStamp(element) == ElementMark(element.conn_id, element.msg_id, element.remain, id);
  if (!lost && marked && copy != nullptr) {
    lost = ChunkStampOf(ChunkMessageStamp(element.conn_id, element.msg_id, copy, message_size)) != chunk_copy_.stamp;
  }
  if (lost) {
    std::fprintf(stderr, "recv: large message %u on %s lost: chunk %ld holds another message by now\n",
                 static_cast<unsigned>(element.msg_id), name_.c_str(), static_cast<long>(id));
    KeepCopyBlock(copy);
    return {};
  }
  recycle_storage(new ChunkRelease{id, bit, pending}, message_size);
  if (copy == nullptr) return {};
  // A receiver that a writer dropped may still take what was written for it,
  // but its bit no longer keeps the other programs' receivers from freeing
  // the chunk (they let go of every receiver gone from the mask): what it
  // copied may not be the message.
  if (!HoldsReceiverBit(ring_address_, bit)) {
    std::fprintf(stderr, "recv: large message %u on %s dropped: this receiver was dropped before it took it\n",
                 static_cast<unsigned>(element.msg_id), name_.c_str());
    KeepCopyBlock(copy);
    return {};
  }
  return ShmBuffer(copy, message_size, &KeepCopyBlock);
}

ShmBuffer ShmChannel::Recv(ShmChannel* channel, uint64_t timeout_ms) {
  if (channel == nullptr) {
    std::fprintf(stderr, "fail: recv, queue_of(h) == nullptr\n");
    return {};
  }
  if (channel->cursor_.bit == 0 && !channel->receiving_) return {};
  for (;;) {
    ElementSnapshot element;
    if (!channel->TakeElement(timeout_ms, &element)) return {};
    channel->WakeSendersOfFreedSlot();

    const int64_t size = int64_t{element.remain} + kElementDataSize;
    const bool own = channel->msg_counter() != nullptr && element.conn_id == channel->conn_id_;
    if (element.storage != 0) {
      // A chunk message is whole in its one element, whenever it was
      // numbered: it is handed out even when numbered before this receiver
      // joined.
      ShmBuffer message = channel->TakeChunkMessage(element, own);
      if (!message.empty()) return message;
      continue;
    }
    bool opens = true;
    if (channel->has_floor_ && !own) opens = channel->OpensAfterJoining(element.conn_id, element.msg_id);
    if (own) continue;
    if (size <= 0) {
      std::fprintf(stderr, "fail: recv, r_size = %d\n", static_cast<int>(size));
      return {};
    }

    if (!channel->fragments_.Contains(element.conn_id, element.msg_id) && size <= kElementDataSize) {
      if (!opens) continue;
      void* copy = std::malloc(static_cast<size_t>(size));
      if (copy == nullptr) continue;
      std::memcpy(copy, element.data, static_cast<size_t>(size));
      return ShmBuffer(copy, static_cast<uint64_t>(size), &ReleaseHeap);
    }
    ShmBuffer joined;
    if (channel->fragments_.Add(element.conn_id, element.msg_id, element.remain, element.data, opens, kMaxMessageSize,
                                &joined) == FragmentCache::Outcome::kComplete) {
      return joined;
    }
  }
}

}  // namespace ipc
