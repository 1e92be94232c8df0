#include "ipc/chunk_storage.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/scoped_handle.h"
#include "ipc/shm_segment.h"
#include "ipc/spin_lock.h"

namespace ipc {
namespace {

constexpr uint8_t kNoChunk = 32;
constexpr size_t kHeadOffset = 32;
constexpr size_t kConstructedOffset = 33;
constexpr size_t kLockOffset = 36;

struct StorageEntry {
  std::mutex map_once;  // keeps two first users from mapping the class twice
  ShmHandle segment{true};
  std::atomic<uint8_t*> base{nullptr};
  bool missing_logged = false;  // under map_once
  // The storage's lock was last found held past the wait's bound: senders
  // only look at it, until one has it again.
  std::atomic<bool> lock_held_off{false};
};

struct StorageMap {
  RwSpinLock lock;
  std::map<uint64_t, std::unique_ptr<StorageEntry>> entries;
};

StorageMap& Storages() {
  // Never destroyed: detached threads may still release chunks at exit.
  static StorageMap* const map = new StorageMap;
  return *map;
}

uint8_t* Links(uint8_t* base) { return base; }
uint8_t& Head(uint8_t* base) { return base[kHeadOffset]; }
uint8_t* ChunkAt(uint8_t* base, uint64_t size_class, int32_t id) {
  return base + kStorageHeaderSize + static_cast<uint64_t>(id) * size_class;
}
std::atomic_ref<uint32_t> PendingMask(uint8_t* chunk) { return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(chunk)); }

bool ValidId(int32_t id) { return id >= 0 && id < kChunksPerStorage; }

// Under the storage lock: the free list is set up once per storage.
void ConstructOnce(uint8_t* base) {
  if (base[kConstructedOffset] == 0) {
    bool all_zero = true;
    for (size_t i = 0; i <= kConstructedOffset; ++i) all_zero = all_zero && base[i] == 0;
    if (all_zero) {
      for (uint8_t i = 0; i < kNoChunk; ++i) Links(base)[i] = static_cast<uint8_t>(i + 1);
    }
  }
  base[kConstructedOffset] = 1;
}

// Under the storage lock. The links live in memory every process can write,
// so a walk is bounded and an out-of-range link ends it.
bool OnFreeList(uint8_t* base, int32_t id) {
  uint8_t at = Head(base);
  for (int steps = 0; steps <= kChunksPerStorage && at < kNoChunk; ++steps) {
    if (at == id) return true;
    at = Links(base)[at];
  }
  return false;
}

// Under the storage lock. The other programs put a chunk back without
// looking whether the list holds it already: their forced write frees the
// chunk that the element it overwrites names, though that element's
// receivers may have freed it long before. Such a push closes the list into
// a circle through the chunk, and every pop after it would hand the chunk
// out again while it is in use. The list is cut where it comes back to a
// chunk it has passed (what lay behind the second push was lost to the list
// by that push already); a damaged link ends it.
void CutFreeListCircle(uint8_t* base) {
  uint32_t passed = 0;
  uint8_t* link = &Head(base);
  while (*link < kNoChunk && (passed & (1u << *link)) == 0) {
    passed |= 1u << *link;
    link = &Links(base)[*link];
  }
  if (*link != kNoChunk) *link = kNoChunk;
}

void FreeChunk(uint8_t* base, uint64_t size_class, int32_t id) {
  SpinLock lock(base + kLockOffset);
  SpinLockGuard guard(lock);
  if (!guard.owns()) {
    // Never from under a holder that lives: its half-made change to the
    // free list would be lost, or the list cut under it.
    std::fprintf(stderr,
                 "[chunk_storages] chunk %ld of class %llu left taken: the storage's lock stayed held past %lu ms\n",
                 static_cast<long>(id), static_cast<unsigned long long>(size_class),
                 static_cast<unsigned long>(kSharedLockWaitMs));
    return;
  }
  ConstructOnce(base);
  CutFreeListCircle(base);
  if (OnFreeList(base, id)) {
    std::fprintf(stderr, "[chunk_storages] chunk %ld of class %llu is free already\n", static_cast<long>(id),
                 static_cast<unsigned long long>(size_class));
    return;
  }
  Links(base)[id] = Head(base);
  Head(base) = static_cast<uint8_t>(id);
}

// The entry of a class whose storage is mapped (mapped now when it was
// not yet), or null.
StorageEntry* MappedEntry(uint64_t size_class, bool create) {
  if (size_class == 0 || size_class > kMaxChunkClass) return nullptr;
  StorageMap& map = Storages();
  StorageEntry* entry = nullptr;
  map.lock.LockShared();
  if (auto found = map.entries.find(size_class); found != map.entries.end()) entry = found->second.get();
  map.lock.UnlockShared();
  if (entry == nullptr) {
    map.lock.Lock();
    auto& slot = map.entries[size_class];
    if (!slot) slot = std::make_unique<StorageEntry>();
    entry = slot.get();
    map.lock.Unlock();
  }
  if (entry->base.load(std::memory_order_acquire) != nullptr) return entry;

  std::lock_guard<std::mutex> once(entry->map_once);
  if (entry->base.load(std::memory_order_acquire) != nullptr) return entry;
  const uint64_t size = StorageSize(size_class);
  const std::string name = "__CHUNK_INFO__" + std::to_string(size_class);
  if (!create && !entry->segment.Open(name, true)) {
    if (!entry->missing_logged) {
      entry->missing_logged = true;
      std::fprintf(stderr, "[chunk_storages] no storage of class %llu to open: elements naming it are dropped\n",
                   static_cast<unsigned long long>(size_class));
    }
    return nullptr;
  }
  // A segment of that name made smaller by someone else would let chunk ids
  // reach past its end: it is not used.
  if ((create && !entry->segment.Acquire(name, size, true)) || entry->segment.mapped_size() < size) {
    entry->segment.Release();
    std::fprintf(stderr, "[chunk_storages] chunk_shm.id_info_.acquire failed: chunk_size = %zd\n",
                 static_cast<size_t>(size_class));
    return nullptr;
  }
  entry->base.store(static_cast<uint8_t*>(entry->segment.view()), std::memory_order_release);
  return entry;
}

uint8_t* StorageFor(uint64_t message_size, bool create) {
  if (!HasChunkClass(message_size)) return nullptr;
  return static_cast<uint8_t*>(chunk_storages(ChunkSizeClass(message_size), create));
}

}  // namespace

bool HasChunkClass(uint64_t message_size) {
  return message_size > 0 && message_size < kMaxChunkClass && ChunkSizeClass(message_size) <= kMaxChunkClass;
}

void* chunk_storages(uint64_t size_class, bool create) {
  StorageEntry* entry = MappedEntry(size_class, create);
  return entry != nullptr ? entry->base.load(std::memory_order_acquire) : nullptr;
}

AcquiredChunk AcquireStorage(uint64_t message_size, uint32_t receivers) {
  if (!HasChunkClass(message_size)) return {};
  const uint64_t size_class = ChunkSizeClass(message_size);
  StorageEntry* entry = MappedEntry(size_class, true);
  if (entry == nullptr) return {};
  uint8_t* base = entry->base.load(std::memory_order_acquire);
  int32_t id = -1;
  {
    SpinLock lock(base + kLockOffset);
    // No chunk is no failure: the message goes as fragments. So once the
    // lock was found held past the bound, senders only look at it (a holder
    // that has ended is still taken over from) rather than wait again and
    // again for someone who never lets go.
    const bool held_off = entry->lock_held_off.load(std::memory_order_relaxed);
    SpinLockGuard guard(lock, held_off ? 0 : kSharedLockWaitMs);
    if (!guard.owns()) {
      if (!held_off && !entry->lock_held_off.exchange(true)) {
        std::fprintf(stderr,
                     "[chunk_storages] lock of class %llu held past %lu ms: large messages go as fragments until it "
                     "is free\n",
                     static_cast<unsigned long long>(size_class), static_cast<unsigned long>(kSharedLockWaitMs));
      }
      return {};
    }
    if (held_off) entry->lock_held_off.store(false, std::memory_order_relaxed);
    ConstructOnce(base);
    CutFreeListCircle(base);
    // Every chunk freed by its last release, or given back unsent, has a
    // pending mask of 0. One on the list whose mask still names receivers
    // may be a chunk that another program's forced write put back while a
    // message still used it: it is left there and the next one taken.
    uint8_t* link = &Head(base);
    while (*link < kNoChunk && PendingMask(ChunkAt(base, size_class, *link)).load() != 0) link = &Links(base)[*link];
    if (*link < kNoChunk) {
      id = *link;
      *link = Links(base)[id];
    }
  }
  if (id < 0) return {};
  uint8_t* chunk = ChunkAt(base, size_class, id);
  PendingMask(chunk).store(receivers, std::memory_order_relaxed);
  return {id, chunk + kChunkHeaderSize};
}

void* find_storage(int32_t id, uint64_t message_size, bool* missing) {
  if (missing != nullptr) *missing = false;
  if (!ValidId(id)) {
    std::fprintf(stderr, "[find_storage] id is invalid: id = %ld, size = %zd\n", static_cast<long>(id),
                 static_cast<size_t>(message_size));
    return nullptr;
  }
  uint8_t* base = StorageFor(message_size, false);
  if (base == nullptr) {
    if (missing != nullptr) *missing = true;
    return nullptr;
  }
  return ChunkAt(base, ChunkSizeClass(message_size), id) + kChunkHeaderSize;
}

uint32_t ChunkPendingReceivers(int32_t id, uint64_t message_size) {
  uint8_t* base = ValidId(id) ? StorageFor(message_size, false) : nullptr;
  if (base == nullptr) return 0;
  return PendingMask(ChunkAt(base, ChunkSizeClass(message_size), id)).load();
}

bool ChunkIsFree(int32_t id, uint64_t message_size) {
  uint8_t* base = ValidId(id) ? StorageFor(message_size, false) : nullptr;
  if (base == nullptr) return false;
  SpinLock lock(base + kLockOffset);
  SpinLockGuard guard(lock);
  return guard.owns() && OnFreeList(base, id);
}

void SetChunkReaders(int32_t id, uint64_t message_size, uint32_t receivers) {
  uint8_t* base = ValidId(id) ? StorageFor(message_size, false) : nullptr;
  if (base == nullptr) return;
  PendingMask(ChunkAt(base, ChunkSizeClass(message_size), id)).store(receivers, std::memory_order_release);
}

namespace {

std::atomic_ref<uint32_t> StampWord(uint8_t* chunk) {
  return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(chunk + sizeof(uint32_t)));
}

}  // namespace

void SetChunkStamp(int32_t id, uint64_t message_size, uint32_t stamp) {
  uint8_t* base = ValidId(id) ? StorageFor(message_size, false) : nullptr;
  if (base == nullptr) return;
  StampWord(ChunkAt(base, ChunkSizeClass(message_size), id)).store(stamp, std::memory_order_release);
}

uint32_t ChunkStamp(int32_t id, uint64_t message_size) {
  uint8_t* base = ValidId(id) ? StorageFor(message_size, false) : nullptr;
  if (base == nullptr) return 0;
  return StampWord(ChunkAt(base, ChunkSizeClass(message_size), id)).load(std::memory_order_acquire);
}

namespace {

// Drops `bits` from the chunk's pending mask, unless the mask holds anyone
// outside `seen`; the call that empties it frees the chunk, so of all the
// calls for one publication exactly one frees.
void DropReaders(int32_t id, uint64_t message_size, uint32_t bits, uint32_t seen = ~0u) {
  if (bits == 0) return;
  // Releases come from receivers and from writers overwriting an element
  // that anyone may have written: they never make a storage.
  uint8_t* base = StorageFor(message_size, false);
  if (base == nullptr) return;
  const uint64_t size_class = ChunkSizeClass(message_size);
  std::atomic_ref<uint32_t> pending = PendingMask(ChunkAt(base, size_class, id));
  uint32_t before = pending.load(std::memory_order_acquire);
  do {
    if ((before & bits) == 0 || (before & ~seen) != 0) return;
  } while (!pending.compare_exchange_weak(before, before & ~bits, std::memory_order_acq_rel));
  if ((before & ~bits) == 0) FreeChunk(base, size_class, id);
}

}  // namespace

void recycle_storage(ChunkRelease* release, uint64_t message_size) {
  std::unique_ptr<ChunkRelease> owned(release);
  if (!owned) return;
  if (!ValidId(owned->id)) {
    std::fprintf(stderr, "[recycle_storage] id is invalid: id = %ld, size = %zd\n", static_cast<long>(owned->id),
                 static_cast<size_t>(message_size));
    return;
  }
  DropReaders(owned->id, message_size, owned->bit, owned->seen);
}

void ReleaseUnmappedChunk(int32_t id, uint64_t message_size, uint32_t bit) {
  if (!ValidId(id) || bit == 0 || message_size == 0 || HasChunkClass(message_size)) return;
  const uint64_t size_class = ChunkSizeClass(message_size);
  const std::wstring name = WideName(NamespacedName(true, "\\__IPC_SHM____CHUNK_INFO__" + std::to_string(size_class)));
  base::ScopedKernelHandle mapping(::OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name.c_str()));
  if (!mapping.IsValid()) return;
  SYSTEM_INFO system{};
  ::GetSystemInfo(&system);
  const uint64_t granularity = system.dwAllocationGranularity;
  const uint64_t word = kStorageHeaderSize + static_cast<uint64_t>(id) * size_class;
  const uint64_t window = word - word % granularity;
  // A view past the end of a segment smaller than the class says fails.
  base::ScopedMappedView header(::MapViewOfFile(mapping.Get(), FILE_MAP_ALL_ACCESS, 0, 0, kStorageHeaderSize));
  base::ScopedMappedView chunk(::MapViewOfFile(mapping.Get(), FILE_MAP_ALL_ACCESS, static_cast<DWORD>(window >> 32),
                                               static_cast<DWORD>(window), static_cast<SIZE_T>(word - window + 4)));
  if (!header.IsValid() || !chunk.IsValid()) return;
  std::atomic_ref<uint32_t> pending = PendingMask(static_cast<uint8_t*>(chunk.Get()) + (word - window));
  const uint32_t before = pending.fetch_and(~bit, std::memory_order_acq_rel);
  if ((before & bit) != 0 && (before & ~bit) == 0) FreeChunk(static_cast<uint8_t*>(header.Get()), size_class, id);
}

void release_storage(int32_t id, uint64_t message_size, uint32_t pending) {
  if (!ValidId(id)) {
    std::fprintf(stderr, "[release_storage] id is invalid: id = %ld, size = %zd\n", static_cast<long>(id),
                 static_cast<size_t>(message_size));
    return;
  }
  DropReaders(id, message_size, pending);
}

void ReturnUnsentChunk(int32_t id, uint64_t message_size) {
  uint8_t* base = ValidId(id) ? StorageFor(message_size, false) : nullptr;
  if (base == nullptr) return;
  const uint64_t size_class = ChunkSizeClass(message_size);
  PendingMask(ChunkAt(base, size_class, id)).store(0, std::memory_order_relaxed);
  FreeChunk(base, size_class, id);
}

int32_t CountFreeChunks(uint64_t size_class) {
  auto* base = static_cast<uint8_t*>(chunk_storages(size_class));
  if (base == nullptr) return 0;
  SpinLock lock(base + kLockOffset);
  SpinLockGuard guard(lock);
  if (!guard.owns()) return -1;
  ConstructOnce(base);
  int32_t count = 0;
  for (uint8_t at = Head(base); at < kNoChunk && count <= kChunksPerStorage; at = Links(base)[at]) ++count;
  return count;
}

}  // namespace ipc
