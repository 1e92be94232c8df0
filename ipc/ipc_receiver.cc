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

IpcReceiver::~IpcReceiver() {
  if (task_.valid()) task_.wait();
  channel_.reset();
}

void IpcReceiver::Start() {
  const std::string name = ClientTypeName(IpcManager::Instance().own_type());
  if (name == "UNKNOWN") return;
  channel_ = std::make_unique<IpcChannel>(name, IsElevatedForIpc(), true);
  task_ = std::async(std::launch::async, [this] { Run(); });
}

void IpcReceiver::Wake() {
  if (channel_ && channel_->channel()) channel_->channel()->InterruptReceive();
}

void IpcReceiver::Run() {
  IpcManager& manager = IpcManager::Instance();
  for (;;) {
    ShmBuffer buffer = ShmChannel::Recv(channel_->channel(), kReceiveTimeoutMs);
    if (manager.stopping()) return;
    if (buffer.empty()) {
      // Without a receiver role (all 32 taken) a receive returns at once.
      if (channel_->channel()->own_bit() == 0) {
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

void IpcReceiver::Handle(const ShmBuffer& buffer) {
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
    if (!refusing_) {
      std::fprintf(stderr, "ipc: dropping message %d of %zu bytes (at most %zu taken) and any like it until one fits\n",
                   static_cast<int>(packet->msg_id), text.size(), bounds->max_text);
    }
    refusing_ = true;
    return;
  }
  packet = std::make_shared<IpcPacket>(TakePacket(ParseJsonText(text, bounds->max_values)));
  refusing_ = false;
  manager.msg_handler()->Dispatch(std::move(packet));
}

}  // namespace ipc
