#include "ipc/ipc_receiver.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "ipc/ipc_manager.h"
#include "ipc/json_text.h"

namespace ipc {

struct IpcReceiver::Loop {
  // The receive loop; returns once IPC is stopping.
  void Run();
  void Handle(const ShmBuffer& buffer);

  std::unique_ptr<IpcChannel> channel;
  // Dropping messages too long for their handler: the next one leaves no line.
  bool refusing = false;
};

IpcReceiver::~IpcReceiver() {
  if (task_.valid() && task_.wait_for(std::chrono::milliseconds(kTaskEndWaitMs)) != std::future_status::ready) {
    std::fprintf(stderr, "ipc: the receive task did not end within %lu ms: left to end with the process\n",
                 static_cast<unsigned long>(kTaskEndWaitMs));
    // The future of std::async waits for its task when it is destroyed: it
    // is kept for good, and the task keeps the loop it runs.
    new std::future<void>(std::move(task_));
    return;
  }
  task_ = {};
  loop_.reset();
}

void IpcReceiver::Start() {
  const std::string name = ClientTypeName(IpcManager::Instance().own_type());
  if (name == "UNKNOWN") return;
  loop_ = std::make_shared<Loop>();
  loop_->channel = std::make_unique<IpcChannel>(name, IsElevatedForIpc(), true);
  task_ = std::async(std::launch::async, [loop = loop_] { loop->Run(); });
}

void IpcReceiver::Wake() {
  if (loop_ && loop_->channel->channel()) loop_->channel->channel()->InterruptReceive();
}

void IpcReceiver::Loop::Run() {
  IpcManager& manager = IpcManager::Instance();
  for (;;) {
    ShmBuffer buffer = ShmChannel::Recv(channel->channel(), kReceiveTimeoutMs);
    if (manager.stopping()) return;
    if (buffer.empty()) {
      // Without a receiver role (all 32 taken, or the ring's claim lock held
      // by someone who does not let go) a receive returns at once.
      if (channel->channel()->own_bit() == 0) {
        for (int i = 0; i < 20 && !manager.stopping(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      continue;
    }
    try {
      Handle(buffer);
    } catch (const std::exception&) {
      // A malformed message, or no thread for its handler: dropped.
    }
  }
}

void IpcReceiver::Loop::Handle(const ShmBuffer& buffer) {
  const auto* begin = static_cast<const char*>(buffer.data());
  const auto* nul = static_cast<const char*>(std::memchr(begin, '\0', buffer.size()));
  const std::string_view text(begin, (nul != nullptr ? nul : begin + buffer.size()) - begin);
  // Any process of the user can write here, up to the channel's largest
  // message, and a parsed body takes several times its text: the body is
  // read only when a handler here wants it, and within the handler's
  // bounds. The rest is read through for its addressing and counting.
  auto packet = std::make_shared<IpcPacket>(ReadPacketHead(text));
  const int64_t cost = packet->send_time_us
                           ? static_cast<int64_t>(NowMicroseconds()) - static_cast<int64_t>(*packet->send_time_us)
                           : 0;
  IpcManager& manager = IpcManager::Instance();
  manager.quality_monitor()->CountRecv(QualityKey{packet->from, packet->to, packet->msg_id}, cost);
  const std::optional<MessageBounds> bounds = manager.msg_handler()->Wants(packet);
  if (!bounds) return;
  if (text.size() > bounds->max_text) {
    if (!refusing) {
      std::fprintf(stderr, "ipc: dropping message %d of %zu bytes (at most %zu taken) and any like it until one fits\n",
                   static_cast<int>(packet->msg_id), text.size(), bounds->max_text);
    }
    refusing = true;
    return;
  }
  packet = std::make_shared<IpcPacket>(TakePacket(ParseJsonText(text, bounds->max_values)));
  refusing = false;
  manager.msg_handler()->Dispatch(std::move(packet));
}

}  // namespace ipc
