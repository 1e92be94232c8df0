// The owner of one shared-memory channel endpoint for the time of one send,
// one query or the receiver's life; and the sender endpoints that ipc::Send
// keeps open from one send to the next.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "ipc/shm_channel.h"

namespace ipc {

class IpcChannel {
 public:
  // How long a receiving endpoint spins for a message before it sleeps. A
  // message mostly comes as the answer or the sequel of one just sent or
  // received; under Wine a sleeping receiver cost its sender five wineserver
  // round trips and itself a wake-up, about 0.6 ms together, while the spin
  // costs at most this much of one core per receive that finds nothing.
  static constexpr std::chrono::microseconds kReceiveSpin{1000};

  // Opens channel `name` in the Global (`global`) or Local namespace and
  // connects as receiver or sender. An empty name gives no channel.
  IpcChannel(const std::string& name, bool global, bool receiver);
  ~IpcChannel();
  IpcChannel(const IpcChannel&) = delete;
  IpcChannel& operator=(const IpcChannel&) = delete;

  bool Connect(bool receiver);

  ShmChannel* channel() const { return channel_.get(); }
  bool global() const { return global_; }
  bool receiver() const { return receiver_; }
  bool connected() const { return connected_; }

 private:
  std::unique_ptr<ShmChannel> channel_;
  bool global_ = true;
  bool receiver_ = false;
  bool connected_ = false;
};

// The sender endpoints of ipc::Send, one per channel name and namespace,
// kept open between sends, on purpose: the product's other programs open a
// sending endpoint for every message and close it after, and this code does
// not. Opening and closing one (three waiters, the message counter and the
// ring, each a named object or two) took about 1.8 ms under Wine, most of a
// send; kept open, a 64-byte round trip is quicker than over a named pipe.
// What a peer sees: every element of this process's messages to a channel
// carries the same connection id, where with the other programs the id is
// new for each message (ids still come from the machine-wide counter, one
// per endpoint, so no two senders share one). A receiver that skips its own
// messages by id, or tells messages apart by id and message id, is served
// alike; none may take a new id as a sign of a new sender. An endpoint may
// send on several threads at once, as endpoints of several processes do.
//
// The set is never destroyed, so that a send on a thread that outlives
// main finds its endpoint; the system closes what it holds at exit.
class SenderChannels {
 public:
  static SenderChannels& Instance();

  // The open sender endpoint of `name`, opened now when there is none. One
  // whose ring could not be mapped is handed out but not kept.
  std::shared_ptr<IpcChannel> Get(const std::string& name, bool global);
  // Lets `channel` go (after its last user) unless it was replaced already:
  // the next Get opens the channel afresh.
  void Forget(const std::shared_ptr<IpcChannel>& channel);
  // Lets every endpoint go.
  void Clear();

 private:
  SenderChannels() = default;

  std::mutex lock_;
  std::map<std::pair<std::string, bool>, std::shared_ptr<IpcChannel>> channels_;
};

}  // namespace ipc
