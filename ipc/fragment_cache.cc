#include "ipc/fragment_cache.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace ipc {

namespace {

constexpr int64_t kFragment = 64;
constexpr uint64_t kFirstBlock = 4096;

}  // namespace

FragmentCache::Outcome FragmentCache::Add(uint32_t conn_id, uint32_t msg_id, int32_t remain, const uint8_t* data,
                                          bool opens, uint64_t max_size, ShmBuffer* out) {
  const int64_t carried = int64_t{remain} + kFragment < kFragment ? int64_t{remain} + kFragment : kFragment;
  if (carried <= 0) return Outcome::kDropped;
  // Drops for the budget are reported once while they go on; once the held
  // bytes have come down to half of it, the next drop is reported again.
  if (budget_reported_ && held_ <= budget_ / 2) budget_reported_ = false;
  const Key key = KeyOf(conn_id, msg_id);
  auto found = entries_.find(key);
  if (found == entries_.end()) {
    const int64_t total = int64_t{remain} + kFragment;
    // A message longer than the budget could never be held whole.
    if (!opens || remain <= 0 || static_cast<uint64_t>(total) > max_size || static_cast<uint64_t>(total) > budget_) {
      return Outcome::kDropped;
    }
    if (entries_.size() > kPruneAbove) Prune(msg_id);
    while (entries_.size() >= kMaxOpen) {
      Drop(entries_.find(order_.front()));
      ++crowd_drops_;
    }
    found = entries_.emplace(key, Entry{}).first;
    found->second.total = static_cast<uint64_t>(total);
    found->second.age = order_.insert(order_.end(), key);
    if (!MakeRoom(found, kMinCharge)) {
      Drop(found);
      ++budget_drops_;
      NoteBudgetDrop();
      return Outcome::kDropped;
    }
    held_ += kMinCharge;
    found->second.charged = true;
    if (!Append(found, data, kFragment)) return Outcome::kDropped;
    return Outcome::kPending;
  }
  Entry& entry = found->second;
  order_.splice(order_.end(), order_, entry.age);
  // Where this fragment belongs; anything but the next free byte means a
  // fragment before it was lost.
  const int64_t offset = static_cast<int64_t>(entry.total) - kFragment - remain;
  if (offset < 0 || static_cast<uint64_t>(offset) != entry.filled ||
      entry.filled + static_cast<uint64_t>(carried) > entry.total) {
    Drop(found);
    return Outcome::kDropped;
  }
  if (!Append(found, data, carried)) return Outcome::kDropped;
  if (remain > 0) return Outcome::kPending;
  *out = ShmBuffer(entry.bytes, entry.total, &ReleaseHeap);
  entry.bytes = nullptr;
  Drop(found);
  return Outcome::kComplete;
}

bool FragmentCache::Append(Entries::iterator found, const uint8_t* data, uint64_t count) {
  Entry& entry = found->second;
  // The buffer grows with what has arrived, so a bogus size in a first
  // fragment costs no memory until the bytes are really there.
  if (entry.filled + count > entry.capacity) {
    uint64_t capacity = entry.capacity == 0 ? kFirstBlock : entry.capacity * 2;
    if (capacity < entry.filled + count) capacity = entry.filled + count;
    if (capacity > entry.total) capacity = entry.total;
    const uint64_t more = ChargeOf(capacity) - ChargeOf(entry.capacity);
    if (!MakeRoom(found, more)) {
      Drop(found);
      ++budget_drops_;
      NoteBudgetDrop();
      return false;
    }
    auto* grown = static_cast<uint8_t*>(std::realloc(entry.bytes, capacity));
    if (grown == nullptr) {
      Drop(found);
      return false;
    }
    entry.bytes = grown;
    held_ += more;
    entry.capacity = capacity;
  }
  std::memcpy(entry.bytes + entry.filled, data, count);
  entry.filled += count;
  return true;
}

bool FragmentCache::MakeRoom(Entries::iterator keep, uint64_t more) {
  // `keep` was fed just now, so it stands last: every message before it has
  // waited longer for its next fragment.
  uint64_t dropped = 0;
  while (held_ + more > budget_ && order_.front() != keep->first) {
    Drop(entries_.find(order_.front()));
    ++dropped;
  }
  if (dropped != 0) NoteBudgetDrop();
  budget_drops_ += dropped;
  return held_ + more <= budget_;
}

void FragmentCache::NoteBudgetDrop() {
  if (budget_reported_) return;
  budget_reported_ = true;
  std::fprintf(stderr,
               "recv: unfinished fragmented messages reached %llu bytes: the ones fed least recently are dropped\n",
               static_cast<unsigned long long>(budget_));
}

void FragmentCache::Drop(Entries::iterator found) {
  Entry& entry = found->second;
  std::free(entry.bytes);
  if (entry.charged) held_ -= ChargeOf(entry.capacity);
  order_.erase(entry.age);
  entries_.erase(found);
}

void FragmentCache::Prune(uint32_t msg_id) {
  // The oldest fed go first: each step either drops one (paid for by its
  // opening) or ends the walk, so a crowd of near ids costs one step a
  // message rather than a walk over all of them.
  while (!order_.empty()) {
    ++prune_steps_;
    const uint32_t id = MsgIdOf(order_.front());
    const uint32_t distance = id > msg_id ? id - msg_id : msg_id - id;
    if (distance <= kPruneDistance) break;
    Drop(entries_.find(order_.front()));
  }
}

void FragmentCache::Clear() {
  for (auto& [key, entry] : entries_) std::free(entry.bytes);
  entries_.clear();
  order_.clear();
  held_ = 0;
  budget_reported_ = false;
}

}  // namespace ipc
