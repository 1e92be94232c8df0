// Reads the process's own channel on one long-running task: every message
// becomes a packet, is counted, and goes to dispatch.
#pragma once

#include <future>
#include <memory>

#include "ipc/ipc_channel.h"

namespace ipc {

class IpcReceiver {
 public:
  static constexpr uint64_t kReceiveTimeoutMs = 2000;
  // How long destruction waits for the receive task to end. The task ends
  // within a receive once IPC is stopping; one still running after this is
  // held up inside the transport by a lock that another process does not let
  // go of, and is left to end with the process, with the channel it reads.
  static constexpr uint32_t kTaskEndWaitMs = 2000;

  IpcReceiver() = default;
  // Waits for the receive task (up to kTaskEndWaitMs), then disconnects and
  // closes the channel.
  ~IpcReceiver();
  IpcReceiver(const IpcReceiver&) = delete;
  IpcReceiver& operator=(const IpcReceiver&) = delete;

  // Opens the own channel (Global when this process is elevated, else
  // Local) and launches the receive loop, which returns once IPC is
  // stopping. A client type without a channel name starts nothing.
  void Start();
  // Cuts the current receive short, so the loop sees the stopping flag now
  // rather than at the end of its receive timeout.
  void Wake();

  std::future<void>& task() { return task_; }

 private:
  // What the receive task uses, shared with it, so that a task left running
  // never reads a receiver that is gone.
  struct Loop;

  std::shared_ptr<Loop> loop_;
  std::future<void> task_;
};

}  // namespace ipc
