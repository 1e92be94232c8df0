// What handler threads still use while the process exits. A handler thread is
// not joined: it may name a client or filter a packet after main has returned,
// while the process's static objects are being destroyed.
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "ipc/ipc_dispatch.h"
#include "ipc/ipc_packet.h"

namespace ipc {
namespace {

bool NamesAndFiltersServe() {
  const auto packet = std::make_shared<IpcPacket>(kClientPcvztSdk, kClientInstaller, kMsgAppInstallNotice, nullptr);
  return ClientTypeName(kClientInstaller) == "TuvoInstaller" && ClientTypeName(12345) == "UNKNOWN" &&
         Filtered(packet);
}

// Meant to run alone, under Wine's heap checks (ipc_heap_checked_exit): the
// exit handler is registered before the first use of the names and filters,
// so it runs after whatever that use constructed is destroyed, as a late
// handler thread would. A destroyed table is freed memory, filled by the
// checks: reading it ends the process with a fault instead of status 0.
TEST(IpcExitTest, NamesAndFiltersStillServeWhileTheProcessExits) {
  std::atexit([] {
    if (!NamesAndFiltersServe()) std::_Exit(3);
  });
  EXPECT_TRUE(NamesAndFiltersServe());
}

}  // namespace
}  // namespace ipc
