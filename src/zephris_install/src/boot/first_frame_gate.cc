#include "src/zephris_install/src/boot/first_frame_gate.h"

#include <condition_variable>
#include <mutex>

namespace first_frame {
namespace {

struct Gate {
  std::mutex mutex;
  std::condition_variable opened;
  bool held = false;
};

Gate& TheGate() {
  // Never destroyed: a thread may still wait at it while the process exits.
  static Gate* const gate = new Gate;
  return *gate;
}

}  // namespace

void Hold() {
  Gate& gate = TheGate();
  std::lock_guard lock(gate.mutex);
  gate.held = true;
}

void Release() {
  Gate& gate = TheGate();
  {
    std::lock_guard lock(gate.mutex);
    gate.held = false;
  }
  gate.opened.notify_all();
}

void Wait(std::chrono::milliseconds limit) {
  Gate& gate = TheGate();
  std::unique_lock lock(gate.mutex);
  gate.opened.wait_for(lock, limit, [&gate] { return !gate.held; });
}

bool IsHeld() {
  Gate& gate = TheGate();
  std::lock_guard lock(gate.mutex);
  return gate.held;
}

}  // namespace first_frame
