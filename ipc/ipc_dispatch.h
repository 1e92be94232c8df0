// The tables of message and query handlers, and the dispatch of a received
// packet: three filters, then a query's answer or a message's handler, each
// on a thread of its own so that a handler may block without stalling
// the receiver.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "ipc/ipc_packet.h"

namespace ipc {

// What the receiver reads whole, at most, of a message that a handler will
// be given: any process of the user may write to the elevated installer's
// channel, and a parsed body takes several times the bytes of its text. The
// installer's own messages and queries are a few hundred bytes of a dozen
// values; a program that exchanges larger bodies says so when it registers.
struct MessageBounds {
  size_t max_text = 64 * 1024;  // bytes of the whole packet's text
  size_t max_values = 1024;     // JSON values in it, containers included
};

struct MsgHandler {
  MsgId id = 0;
  std::function<bool(std::shared_ptr<IpcPacket>)> handler;
  MessageBounds bounds;
};

struct QueryHandler {
  QueryId id = 0;
  std::function<nlohmann::json(const nlohmann::json&)> handler;
};

// A reason to drop a packet, or nothing.
using PacketFilter = std::function<std::optional<std::string>(const std::shared_ptr<IpcPacket>&)>;

// True when the packet is not for this process: another client type,
// another process id, or this process's own packet without handle_self_ipc.
bool Filtered(const std::shared_ptr<IpcPacket>& packet);

class IpcQueryResponser {
 public:
  // False when the id is taken already (the first handler stays).
  bool Register(const QueryHandler& handler);
  bool Register(QueryId id, std::function<nlohmann::json(const nlohmann::json&)> handler);
  // Answers a query packet on a thread of its own. A malformed payload or an
  // unregistered query id gets no answer.
  void HandleQuery(std::shared_ptr<IpcPacket> packet);
  // Whether any query is answered here: a query's id is in its body, so
  // before the body is read this is all there is to ask.
  bool AnswersAny();

 private:
  struct ReplyBundle;
  static unsigned __stdcall ReplyThread(void* bundle);
  static void Reply(const QueryHandler& handler, const IpcPacket& packet, const QueryPayload& payload);

  std::mutex lock_;
  std::map<int32_t, QueryHandler> handlers_;
};

class IpcMsgHandler {
 public:
  bool Register(const MsgHandler& handler);
  bool Register(MsgId id, std::function<bool(std::shared_ptr<IpcPacket>)> handler);
  // Filters the packet, then answers it as a query or runs its message
  // handler on a thread of its own. Throws std::system_error when no thread can be
  // started.
  void Dispatch(std::shared_ptr<IpcPacket> packet);
  // The bounds of reading the packet whole when Dispatch would give it to a
  // handler or a query's answer (the query bounds are the default ones);
  // nothing when Dispatch would drop it whatever its body. `head` is the
  // packet as read without its body.
  std::optional<MessageBounds> Wants(const std::shared_ptr<IpcPacket>& head);

 private:
  struct HandlerBundle;
  static unsigned __stdcall HandlerThread(void* bundle);

  std::mutex lock_;
  std::map<int32_t, MsgHandler> handlers_;
};

// Starts `body` on a thread of its own (one that finished an earlier task
// and waits for work, or a new one), or queues it for the first of a
// bounded number of threads that comes free (handler_threads.h). Never
// waits. False when the queue is full: `body` does not run, and the refusal
// is logged naming `what` and `id`. Throws std::system_error (resource
// unavailable, try again) when no thread can be created.
bool StartDetachedThread(unsigned(__stdcall* body)(void*), void* argument, const char* what, int32_t id);

}  // namespace ipc
