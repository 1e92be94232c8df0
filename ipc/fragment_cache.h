// Joins messages that travel as runs of 64-byte ring elements. Fragments of
// different messages and of different writers may alternate; each message is
// keyed by the connection id of the endpoint that wrote it and its message
// id, so one writer's fragments never join or spoil another writer's
// message, and a fragment is taken only at the offset its `remain` gives, so
// a message with a missing piece is dropped rather than handed out with a
// hole.
//
// Whoever can write to the ring decides how many messages stay unfinished
// and how long each claims to be. The bytes held for unfinished messages are
// therefore bounded as a whole: a message that would pass the budget as it
// opens or grows makes room by dropping the messages fed least recently; a
// message that cannot fit even alone is dropped itself. Each open message is
// charged at least a fixed minimum, which covers its map and list nodes when
// its buffer is tiny, and their number is capped, so a flood of one-fragment openings under ever new
// writer ids costs bounded memory and constant work per fragment.
#pragma once

#include <cstdint>
#include <list>
#include <unordered_map>

#include "ipc/shm_buffer.h"

namespace ipc {

class FragmentCache {
 public:
  // The open entries are pruned when there are more than this many ...
  static constexpr size_t kPruneAbove = 1024;
  // ... of those whose ids lie this far from a new message's id, oldest fed
  // first, up to the first one that is nearer.
  static constexpr uint32_t kPruneDistance = 8192;
  // No more messages than this stay open at once: a new one drops the one
  // fed least recently.
  static constexpr size_t kMaxOpen = 4096;
  // The least an open message is charged against the budget, whatever its
  // buffer: its map node, its list node and the allocator's bookkeeping of
  // both are about this much, so a message of a few bytes counts as what it
  // really holds.
  static constexpr uint64_t kMinCharge = 256;
  // The bytes all unfinished messages of one cache may hold together: a
  // message of the longest size a channel takes (64 MiB) joined whole, beside
  // 16 MiB for others joined meanwhile (about as many messages at their
  // first block of 4 KiB as may stay open).
  static constexpr uint64_t kDefaultBudget = 80ull << 20;

  explicit FragmentCache(uint64_t budget = kDefaultBudget) : budget_(budget) {}
  FragmentCache(const FragmentCache&) = delete;
  FragmentCache& operator=(const FragmentCache&) = delete;
  ~FragmentCache() { Clear(); }

  enum class Outcome { kPending, kComplete, kDropped };

  // Takes one fragment of message `msg_id` written by connection `conn_id`
  // (`data` holds its 64 bytes, of which min(64, remain + 64) count). A
  // message without an entry opens one when the fragment is not the
  // message's last; `opens` says whether an unknown message may open an
  // entry at all.
  Outcome Add(uint32_t conn_id, uint32_t msg_id, int32_t remain, const uint8_t* data, bool opens, uint64_t max_size,
              ShmBuffer* out);

  bool Contains(uint32_t conn_id, uint32_t msg_id) const { return entries_.count(KeyOf(conn_id, msg_id)) != 0; }
  size_t size() const { return entries_.size(); }
  // Bytes charged for the unfinished messages now: each one's buffer, or the
  // minimum charge when that is more.
  uint64_t held() const { return held_; }
  uint64_t budget() const { return budget_; }
  // Unfinished messages dropped so far because the budget was reached.
  uint64_t budget_drops() const { return budget_drops_; }
  // Unfinished messages dropped so far because too many were open.
  uint64_t crowd_drops() const { return crowd_drops_; }
  // Open messages looked at by pruning so far; pruning walks the oldest fed
  // only, so this grows no faster than the messages opened.
  uint64_t prune_steps() const { return prune_steps_; }
  void Clear();

 private:
  using Key = uint64_t;
  static Key KeyOf(uint32_t conn_id, uint32_t msg_id) { return (uint64_t{conn_id} << 32) | msg_id; }
  static uint32_t MsgIdOf(Key key) { return static_cast<uint32_t>(key); }

  struct Entry {
    uint64_t total = 0;
    uint64_t filled = 0;
    uint64_t capacity = 0;
    uint8_t* bytes = nullptr;
    bool charged = false;  // its charge is in held_
    std::list<Key>::iterator age;  // its place in order_
  };
  using Entries = std::unordered_map<Key, Entry>;

  static uint64_t ChargeOf(uint64_t capacity) { return capacity > kMinCharge ? capacity : kMinCharge; }
  bool Append(Entries::iterator entry, const uint8_t* data, uint64_t count);
  // Drops messages fed less recently than `keep` until `more` bytes fit.
  bool MakeRoom(Entries::iterator keep, uint64_t more);
  void Drop(Entries::iterator entry);
  void Prune(uint32_t msg_id);
  void NoteBudgetDrop();

  Entries entries_;
  std::list<Key> order_;  // least recently fed first
  uint64_t budget_;
  uint64_t held_ = 0;
  uint64_t budget_drops_ = 0;
  uint64_t crowd_drops_ = 0;
  uint64_t prune_steps_ = 0;
  // Set once the budget has been reported reached; cleared when the held
  // bytes come down to half of it, so an ongoing flood writes one line.
  bool budget_reported_ = false;
};

}  // namespace ipc
