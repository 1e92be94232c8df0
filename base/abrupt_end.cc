#include "base/abrupt_end.h"

#include <atomic>

namespace base {
namespace {

// A plain atomic: the terminate handler may run it while another thread
// holds any lock the process has.
std::atomic<AbruptEndCleanup> g_cleanup{nullptr};

}  // namespace

void SetAbruptEndCleanup(AbruptEndCleanup cleanup) noexcept { g_cleanup.store(cleanup); }

void RunAbruptEndCleanup() noexcept {
  if (const AbruptEndCleanup cleanup = g_cleanup.exchange(nullptr)) cleanup();
}

}  // namespace base
