#include "ipc/ipc_channel.h"

namespace ipc {

IpcChannel::IpcChannel(const std::string& name, bool global, bool receiver) : global_(global), receiver_(receiver) {
  if (name.empty()) return;
  channel_ = std::make_unique<ShmChannel>();
  ShmChannel::Open(channel_.get(), name, global);
  channel_->set_receive_spin(kReceiveSpin);
  connected_ = Connect(receiver);
}

IpcChannel::~IpcChannel() {
  if (!channel_) return;
  ShmChannel::Disconnect(channel_.get());
  channel_->ring_holder().Release();
  ShmChannel::Close(channel_.get());
}

bool IpcChannel::Connect(bool receiver) {
  if (!channel_) return false;
  receiver_ = receiver;
  return receiver ? channel_->ConnectAsReceiver() : channel_->ConnectAsSender();
}

SenderChannels& SenderChannels::Instance() {
  static SenderChannels* const instance = new SenderChannels;
  return *instance;
}

std::shared_ptr<IpcChannel> SenderChannels::Get(const std::string& name, bool global) {
  std::lock_guard<std::mutex> hold(lock_);
  const auto key = std::make_pair(name, global);
  const auto found = channels_.find(key);
  if (found != channels_.end()) return found->second;
  auto channel = std::make_shared<IpcChannel>(name, global, false);
  if (channel->connected()) channels_.emplace(key, channel);
  return channel;
}

void SenderChannels::Forget(const std::shared_ptr<IpcChannel>& channel) {
  std::shared_ptr<IpcChannel> gone;  // closed, when it was the last user, after the lock
  std::lock_guard<std::mutex> hold(lock_);
  if (!channel || !channel->channel()) return;
  const auto found = channels_.find(std::make_pair(channel->channel()->name(), channel->global()));
  if (found == channels_.end() || found->second != channel) return;
  gone = std::move(found->second);
  channels_.erase(found);
}

void SenderChannels::Clear() {
  std::map<std::pair<std::string, bool>, std::shared_ptr<IpcChannel>> gone;
  std::lock_guard<std::mutex> hold(lock_);
  gone.swap(channels_);
}

}  // namespace ipc
