// A channel endpoint of this process as the channel cases use it: opened on
// a name and connected as sender or receiver, with sends and receives of
// text.
#pragma once

#include <cstdint>
#include <string>

#include "ipc/shm_channel.h"
#include "ipc/shm_ring.h"

namespace ipc {

struct Endpoint {
  Endpoint(const std::string& name, bool receiver, bool global = true) {
    ShmChannel::Open(&channel, name, global);
    connected = receiver ? channel.ConnectAsReceiver() : channel.ConnectAsSender();
  }
  ShmRing* ring() { return static_cast<ShmRing*>(channel.ring_holder().view()); }
  bool Send(const std::string& text, uint64_t timeout = 0) {
    return ShmChannel::Send(timeout, &channel, text.data(), text.size());
  }
  // Empty when nothing came within the timeout.
  std::string Recv(uint64_t timeout = 0) {
    ShmBuffer buffer = ShmChannel::Recv(&channel, timeout);
    return std::string(static_cast<const char*>(buffer.data()), static_cast<size_t>(buffer.size()));
  }
  ShmChannel channel;
  bool connected = false;
};

}  // namespace ipc
