// The process's one IPC manager as every case finds it: never started, no
// handlers, no statistics. A case may start and stop IPC; its fixture puts
// the manager back afterwards, so the cases of a program pass in one process
// as well as one per process.
#pragma once

#include <optional>

#include <gtest/gtest.h>

#include "ipc/ipc_manager.h"
#include "ipc/ipc_packet.h"

namespace ipc {

class FreshIpcManager : public ::testing::Test {
 protected:
  void TearDown() override { IpcManager::Instance().ResetForTesting(); }
};

// The process counts as elevated or not while this lives.
class ScopedElevation {
 public:
  explicit ScopedElevation(bool elevated) { SetElevationForTesting(elevated); }
  ~ScopedElevation() { SetElevationForTesting(std::nullopt); }
  ScopedElevation(const ScopedElevation&) = delete;
  ScopedElevation& operator=(const ScopedElevation&) = delete;
};

}  // namespace ipc
