#include "ipc/shm_buffer.h"

#include <malloc.h>

#include <cstdlib>
#include <mutex>
#include <utility>

namespace ipc {
namespace {

// Smaller blocks come and go cheaply; a larger one is not held on to.
constexpr size_t kSmallestKept = 64u << 10;
constexpr size_t kLargestKept = 4u << 20;

std::mutex g_kept_lock;
void* g_kept = nullptr;  // a heap block, owned here
size_t g_kept_size = 0;

}  // namespace

void FreeBuffer(void* address) { std::free(address); }

void* TakeCopyBlock(uint64_t size) {
  if (size >= kSmallestKept && size <= kLargestKept) {
    std::lock_guard<std::mutex> hold(g_kept_lock);
    if (g_kept != nullptr && g_kept_size >= size) {
      g_kept_size = 0;
      return std::exchange(g_kept, nullptr);
    }
  }
  return std::malloc(static_cast<size_t>(size));
}

void KeepCopyBlock(void* block, uint64_t) {
  if (block == nullptr) return;
  const size_t size = _msize(block);
  if (size >= kSmallestKept && size <= kLargestKept) {
    std::lock_guard<std::mutex> hold(g_kept_lock);
    // The larger of the two stays.
    if (size > g_kept_size) {
      std::swap(block, g_kept);
      g_kept_size = size;
    }
  }
  std::free(block);
}

}  // namespace ipc
