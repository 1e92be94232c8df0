// The manager, sending and dispatch, in this process. Each case starts IPC
// under a client type no other case uses, so cases run side by side, and
// leaves the manager unstarted for the next case of the same process.
#include "ipc/ipc_manager.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <tlhelp32.h>

#include "base/scoped_handle.h"
#include "ipc/chunk_storage.h"
#include "ipc/handler_threads.h"
#include "ipc/ipc_channel.h"
#include "ipc/ipc_receiver.h"
#include "ipc/shm_ring.h"
#include "ipc/shm_segment.h"
#include "ipc/shm_sync.h"
#include "ipc/tests/captured_output.h"
#include "ipc/tests/fresh_ipc_manager.h"
#include "ipc/tests/planted_lock.h"

namespace ipc {
namespace {

using nlohmann::json;

// Collects what a handler was given, across its threads.
class Inbox {
 public:
  void Put(const std::shared_ptr<IpcPacket>& packet) {
    std::lock_guard<std::mutex> lock(mutex_);
    packets_.push_back(packet);
    changed_.notify_all();
  }
  bool WaitFor(size_t count, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return packets_.size() >= count; });
  }
  std::vector<std::shared_ptr<IpcPacket>> packets() {
    std::lock_guard<std::mutex> lock(mutex_);
    return packets_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::shared_ptr<IpcPacket>> packets_;
};

std::shared_ptr<IpcPacket> Packet(int32_t to, json data, bool self = false) {
  auto packet = std::make_shared<IpcPacket>(IpcManager::Instance().own_type(), to, 1, std::move(data), self);
  return packet;
}

std::shared_ptr<IpcPacket> FromElsewhere(int32_t to, json data) {
  auto packet = Packet(to, std::move(data));
  packet->from_process_id = 1;
  return packet;
}

// The handles this process holds, as the system lists them (Wine's
// GetProcessHandleCount always says 0); nothing when the list cannot be had.
std::optional<size_t> OwnHandleCount() {
  struct Entry {
    void* object;
    ULONG_PTR process_id;
    ULONG_PTR handle;
    ULONG access;
    USHORT creator;
    USHORT type;
    ULONG attributes;
    ULONG reserved;
  };
  struct Table {
    ULONG_PTR count;
    ULONG_PTR reserved;
    Entry entries[1];
  };
  using Query = LONG(NTAPI*)(ULONG, void*, ULONG, ULONG*);
  const auto query = reinterpret_cast<Query>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  if (query == nullptr) return std::nullopt;
  constexpr ULONG kExtendedHandleInformation = 64;
  constexpr LONG kLengthMismatch = static_cast<LONG>(0xC0000004L);
  std::vector<ULONG_PTR> buffer(1 << 16);
  LONG status;
  ULONG needed = 0;
  while ((status = query(kExtendedHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size() * sizeof(ULONG_PTR)),
                         &needed)) == kLengthMismatch) {
    buffer.resize(buffer.size() * 2);
  }
  if (status != 0) return std::nullopt;
  const auto* table = reinterpret_cast<const Table*>(buffer.data());
  size_t own = 0;
  for (ULONG_PTR i = 0; i < table->count; ++i) own += table->entries[i].process_id == ::GetCurrentProcessId() ? 1 : 0;
  return own;
}

// The threads of this process, as the system lists them.
size_t OwnThreadCount() {
  base::ScopedKernelHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  size_t own = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Thread32First(snapshot.Get(), &entry); more; more = ::Thread32Next(snapshot.Get(), &entry)) {
    own += entry.th32OwnerProcessID == ::GetCurrentProcessId() ? 1 : 0;
  }
  return own;
}

class IpcSendTest : public FreshIpcManager {};
class IpcManagerTest : public FreshIpcManager {};
class IpcDispatchTest : public FreshIpcManager {};
class IpcReceiverTest : public FreshIpcManager {};

TEST_F(IpcSendTest, AddresseesWithoutChannelAreRefusedUncounted) {
  for (int32_t to : {0, 10007, 10012, 10015}) {
    EXPECT_FALSE(Send(std::make_shared<IpcPacket>(10008, to, 1, nullptr))) << to;
  }
  EXPECT_TRUE(IpcManager::Instance().quality_monitor()->send_stats().empty());
}

TEST_F(IpcSendTest, TransportRefusalIsCountedAndAcceptanceToo) {
  const QualityKey key{10008, kClientDornSdk, 77};
  EXPECT_FALSE(Send(std::make_shared<IpcPacket>(10008, kClientDornSdk, 77, nullptr)));  // nobody listens
  IpcChannel listener(ClientTypeName(kClientDornSdk), true, true);
  ASSERT_TRUE(listener.connected());
  EXPECT_TRUE(Send(std::make_shared<IpcPacket>(10008, kClientDornSdk, 77, json{{"k", "v"}})));
  const SendStats stats = IpcManager::Instance().quality_monitor()->send_stats().at(key);
  EXPECT_EQ(stats.total, 2u);
  EXPECT_EQ(stats.success, 1u);
  ShmBuffer buffer = ShmChannel::Recv(listener.channel(), 1000);
  ASSERT_FALSE(buffer.empty());
  const auto* text = static_cast<const char*>(buffer.data());
  EXPECT_EQ(text[buffer.size() - 1], '\0');
  const IpcPacket received = json::parse(text).get<IpcPacket>();
  EXPECT_EQ(received.data, (json{{"k", "v"}}));
  EXPECT_TRUE(received.send_time_us.has_value());
}

// The send's time goes into the text, not into the caller's packet: a packet
// may be given to several sends at once, on several threads.
TEST_F(IpcSendTest, SendStampsTheTextAndLeavesThePacketAsItWas) {
  IpcChannel listener(ClientTypeName(kClientDornSdk), true, true);
  ASSERT_TRUE(listener.connected());
  const auto packet = std::make_shared<IpcPacket>(10008, kClientDornSdk, 78, json{{"k", "v"}});
  packet->send_time_us = 5;
  const IpcPacket before = *packet;
  ASSERT_TRUE(Send(packet));
  EXPECT_EQ(json(*packet), json(before));
  ShmBuffer buffer = ShmChannel::Recv(listener.channel(), 1000);
  ASSERT_FALSE(buffer.empty());
  const IpcPacket received = json::parse(static_cast<const char*>(buffer.data())).get<IpcPacket>();
  EXPECT_GT(received.send_time_us.value_or(0), 1600000000000000ull);  // stamped now, not 5
}

// Sends to one channel go through one sender connection, kept from send to
// send, from one thread or several at once; and the handles they leave open
// do not grow with the number of sends.
TEST_F(IpcSendTest, SendsShareOneConnectionAndLeaveNoHandlesBehind) {
  struct Case {
    int threads;
    int each;
  };
  const IpcChannel listener(ClientTypeName(kClientInstaller), true, true);
  ASSERT_TRUE(listener.connected());
  uint32_t* const conn_ids = GetConnIdCounter(true);
  ASSERT_NE(conn_ids, nullptr);
  for (const Case& c : {Case{1, 1000}, Case{4, 250}}) {
    SCOPED_TRACE(c.threads);
    // At most this many messages wait unread, so that the sends (timeout 0,
    // overwriting) never fill the ring.
    std::mutex lock;
    std::condition_variable changed;
    int unread = 0;
    const auto send = [&](int thread, int seq) {
      {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return unread < 16; });
        ++unread;
      }
      return Send(std::make_shared<IpcPacket>(10013, kClientInstaller, 1, json{{"t", thread}, {"seq", seq}}));
    };
    std::set<std::pair<int, int>> seen;
    const auto receive = [&](size_t count) {
      while (seen.size() < count) {
        ShmBuffer buffer = ShmChannel::Recv(listener.channel(), 10000);
        if (buffer.empty()) return;
        const IpcPacket packet = json::parse(static_cast<const char*>(buffer.data())).get<IpcPacket>();
        EXPECT_TRUE(seen.emplace(packet.data["t"].get<int>(), packet.data["seq"].get<int>()).second) << "twice";
        std::lock_guard<std::mutex> hold(lock);
        --unread;
        changed.notify_all();
      }
    };
    ASSERT_TRUE(send(-1, 0));  // opens what the sends keep
    receive(1);
    const std::optional<size_t> handles_before = OwnHandleCount();
    ASSERT_TRUE(handles_before.has_value());
    const uint32_t ids_before = std::atomic_ref<uint32_t>(*conn_ids).load();
    std::atomic<int> refused{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < c.threads; ++t) {
      senders.emplace_back([&, t] {
        for (int i = 0; i < c.each; ++i) refused += send(t, i) ? 0 : 1;
      });
    }
    receive(1 + static_cast<size_t>(c.threads) * c.each);
    for (std::thread& sender : senders) sender.join();
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(seen.size(), 1 + static_cast<size_t>(c.threads) * c.each);
    EXPECT_EQ(std::atomic_ref<uint32_t>(*conn_ids).load() - ids_before, 0u) << "connections opened";
    const std::optional<size_t> handles_after = OwnHandleCount();
    ASSERT_TRUE(handles_after.has_value());
    // A few come with the threads (Wine's and the C++ runtime's own); a
    // handle left open per send would be a thousand.
    EXPECT_LE(*handles_after, *handles_before + 16) << "handles left open by the sends";
  }
}

// A receiver that leaves, and another of the same name that comes later:
// the kept connection neither sends into the void nor keeps the old ring.
TEST_F(IpcSendTest, KeptConnectionFollowsItsReceiverAwayAndBack) {
  const std::string name = ClientTypeName(kClientInstallerDownloader);
  const auto packet = [](const char* text) { return std::make_shared<IpcPacket>(10013, kClientInstallerDownloader, 1, json(text)); };
  {
    IpcChannel first(name, true, true);
    ASSERT_TRUE(Send(packet("first")));
    EXPECT_FALSE(ShmChannel::Recv(first.channel(), 2000).empty());
  }
  EXPECT_FALSE(Send(packet("nobody")));
  IpcChannel second(name, true, true);
  ASSERT_TRUE(second.connected());
  // A ring of its own: nobody held the old one any more.
  EXPECT_EQ(RingWriteIndex(static_cast<ShmRing*>(second.channel()->ring_holder().view())), 0u);
  ASSERT_TRUE(Send(packet("second")));
  ShmBuffer buffer = ShmChannel::Recv(second.channel(), 2000);
  ASSERT_FALSE(buffer.empty());
  EXPECT_EQ(json::parse(static_cast<const char*>(buffer.data())).get<IpcPacket>().data, "second");
}

TEST_F(IpcSendTest, TextThatIsNotUtf8IsRefusedWithoutThrowing) {
  IpcChannel listener(ClientTypeName(kClientVivoSdk), true, true);
  auto packet = std::make_shared<IpcPacket>(10008, kClientVivoSdk, 1, json(std::string("\xC3\x28")));
  EXPECT_FALSE(Send(packet));
  EXPECT_TRUE(ShmChannel::Recv(listener.channel(), 0).empty());
}

// ipc::Send never waits, as every program of the product sends: to a
// receiver that reads nothing, sends go in until the ring is full (its
// packets go as fragments once the receiver holds every chunk of their
// class), and the next one overwrites the oldest element at once, dropping
// that receiver; nobody is left to send to, so it fails. A send that waited
// for space would count itself as waiting under the space condition's lock,
// which this thread holds all along. Once the dropped receiver leaves, every
// chunk it held is free again.
TEST_F(IpcSendTest, SendToAReceiverThatReadsNothingOverwritesAtOnceAndDropsIt) {
  const std::string name = ClientTypeName(kClientUpdate);
  const QualityKey key{10013, kClientUpdate, 9};
  std::string out;
  int sent = 0;
  {
    IpcChannel deaf(name, true, true);
    ASSERT_TRUE(deaf.connected());
    const uint32_t bit = deaf.channel()->own_bit();
    ShmRing* ring = static_cast<ShmRing*>(deaf.channel()->ring_holder().view());
    NamedMutex space_lock;
    ASSERT_TRUE(space_lock.Open("Global\\_cond_lock__waiter_cond___WT_CONN__" + name));
    ASSERT_TRUE(space_lock.Lock());
    {
      CapturedOutput captured(CapturedOutput::kBoth);
      auto sending = std::async(std::launch::async, [&] {
        while (sent < 1000 && Send(std::make_shared<IpcPacket>(10013, kClientUpdate, 9, json{{"seq", sent}}), true)) {
          ++sent;
        }
      });
      const bool returned = sending.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
      space_lock.Unlock();
      ASSERT_TRUE(returned) << "a send waited for space";
      out = captured.TakeStdout();
    }
    EXPECT_GE(sent, kChunksPerStorage);
    EXPECT_LT(sent, static_cast<int>(kRingElements));
    EXPECT_EQ(RingReceivers(ring), 0u) << "the receiver that read nothing was not dropped";
    EXPECT_NE(out.find("force_push: msg_id = " + std::to_string(sent)), std::string::npos) << out;
    EXPECT_NE(out.find("rem_cc = " + std::to_string(bit)), std::string::npos) << out;
  }
  const SendStats stats = IpcManager::Instance().quality_monitor()->send_stats().at(key);
  EXPECT_EQ(stats.total, static_cast<uint64_t>(sent) + 1);
  EXPECT_EQ(stats.success, static_cast<uint64_t>(sent));
  EXPECT_EQ(CountFreeChunks(1024), kChunksPerStorage) << "chunks left taken by the dropped receiver";
}

// Every process of the user can write the lock word of a chunk storage.
// One that holds it for good costs a send its chunk, never its return:
// ipc::Send, which never waits, sends the message as fragments, whole, says
// so once and from then on only looks at the lock; once the lock is let go
// of, a message goes in a chunk again.
TEST_F(IpcSendTest, ChunkStorageLockHeldForGoodSendsAsFragments) {
  const std::string name = ClientTypeName(kClientBoxHeadless);
  IpcChannel listener(name, true, true);
  ASSERT_TRUE(listener.connected());
  auto* ring = static_cast<ShmRing*>(listener.channel()->ring_holder().view());
  constexpr uint64_t kClass = 10240;  // of the texts below, and of no other test's
  const auto send = [&](int seq, bool chunk) {
    const uint32_t at = RingWriteIndex(ring);
    ASSERT_TRUE(Send(std::make_shared<IpcPacket>(10013, kClientBoxHeadless, 1,
                                                 json{{"seq", seq}, {"pad", std::string(9500, 'p')}}),
                     true));
    EXPECT_EQ(ring->elements[at % kRingElements].storage, chunk ? 1 : 0);
    ShmBuffer buffer = ShmChannel::Recv(listener.channel(), 5000);
    ASSERT_FALSE(buffer.empty());
    EXPECT_EQ(ChunkSizeClass(buffer.size()), kClass);
    EXPECT_EQ(json::parse(static_cast<const char*>(buffer.data())).get<IpcPacket>().data["seq"], seq);
  };
  LockHolders holders;
  // The storage's lock: the word at offset 36 of its header.
  PlantedLock lock("__CHUNK_INFO__" + std::to_string(kClass), StorageSize(kClass), 36);
  int seq = 0;
  {
    CapturedOutput captured(CapturedOutput::kStderr);
    for (const LockHolders::Holder& holder : holders.all()) {
      SCOPED_TRACE(holder.name);
      lock.Hold(holder.word);
      send(seq++, false);
      EXPECT_EQ(lock.word(), holder.word) << "the lock was taken from a holder that lives on";
    }
    const std::string err = captured.TakeStderr();
    const size_t said = err.find("held past");
    EXPECT_NE(said, std::string::npos) << err;
    EXPECT_EQ(err.find("held past", said + 1), std::string::npos) << err;
  }
  lock.LetGo();
  send(seq++, true);
}

TEST_F(IpcSendTest, NothingIsSentOnceStopped) {
  IpcManager::Instance().Init(kClientCrashNotifyHelper);
  IpcManager::Instance().Uninit();
  IpcChannel listener(ClientTypeName(kClientBoxHeadless), true, true);
  EXPECT_FALSE(Send(std::make_shared<IpcPacket>(10013, kClientBoxHeadless, 1, nullptr)));
}

TEST_F(IpcManagerTest, SecondInitChangesNothing) {
  IpcManager::Instance().Init(kClientBridge);
  IpcManager::Instance().Init(kClientAppStore);
  EXPECT_EQ(IpcManager::Instance().own_type(), kClientBridge);
  base::ScopedKernelHandle mutex(::OpenMutexA(MUTEX_ALL_ACCESS, FALSE, MakeInitedMutexName(kClientBridge, true).c_str()));
  EXPECT_TRUE(mutex.IsValid());
  IpcManager::Instance().Uninit();
}

TEST_F(IpcManagerTest, InitedMutexNames) {
  EXPECT_EQ(MakeInitedMutexName(kClientInstaller, true), "Global\\zephris_ipc_inited_TuvoInstaller");
  EXPECT_EQ(MakeInitedMutexName(kClientAppstore, false), "zephris_ipc_inited_TuvoAppstore");
  EXPECT_TRUE(IsInited(kClientPcvztSdk, true));  // not probed
}

TEST_F(IpcManagerTest, ClientTypeWithoutNameReadsNoChannel) {
  IpcReceiver receiver;  // for the own type, still 0 here
  receiver.Start();
  EXPECT_FALSE(receiver.task().valid());
  IpcManager::Instance().Init(kClientUnknown);
  EXPECT_EQ(IpcManager::Instance().own_type(), kClientUnknown);
  IpcManager::Instance().Uninit();
}

TEST_F(IpcManagerTest, StoppingDoesNotWaitOutTheReceiveTimeout) {
  IpcManager::Instance().Init(kClientAssistant);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the receiver is inside its wait
  const auto start = std::chrono::steady_clock::now();
  IpcManager::Instance().Uninit();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
}

TEST_F(IpcManagerTest, SecondRegistrationOfAnIdIsRefused) {
  IpcMsgHandler table;
  EXPECT_TRUE(table.Register(1, [](std::shared_ptr<IpcPacket>) { return true; }));
  EXPECT_FALSE(table.Register(1, [](std::shared_ptr<IpcPacket>) { return false; }));
  IpcQueryResponser queries;
  EXPECT_TRUE(queries.Register(1, [](const json&) { return json(1); }));
  EXPECT_FALSE(queries.Register(1, [](const json&) { return json(2); }));
}

TEST_F(IpcDispatchTest, FiltersDecideWhatReachesTheHandler) {
  IpcManager& manager = IpcManager::Instance();
  manager.Init(kClientLauncher);
  const auto inbox = std::make_shared<Inbox>();
  ASSERT_TRUE(manager.msg_handler()->Register(1, [inbox](std::shared_ptr<IpcPacket> packet) {
    inbox->Put(packet);
    return true;
  }));
  const auto Mark = [](std::shared_ptr<IpcPacket> packet, const char* name) {
    packet->data = name;
    return packet;
  };
  auto other_pid = FromElsewhere(kClientLauncher, nullptr);
  other_pid->to_process_id = ::GetCurrentProcessId() + 4;
  auto no_pid = FromElsewhere(kClientLauncher, nullptr);
  no_pid->to_process_id.reset();
  auto my_pid = FromElsewhere(kClientLauncher, nullptr);
  my_pid->to_process_id = ::GetCurrentProcessId();
  auto empty_channel = FromElsewhere(kClientLauncher, nullptr);
  empty_channel->response_channel = "";
  const std::vector<std::shared_ptr<IpcPacket>> dropped = {
      Mark(FromElsewhere(kClientInstaller, nullptr), "other type"),
      Mark(other_pid, "other pid"),
      Mark(no_pid, "no pid"),
      Mark(Packet(kClientLauncher, nullptr, false), "own without handle_self_ipc"),
  };
  const std::vector<std::shared_ptr<IpcPacket>> handled = {
      Mark(FromElsewhere(kClientLauncher, nullptr), "other process"),
      Mark(Packet(kClientLauncher, nullptr, true), "own with handle_self_ipc"),
      Mark(my_pid, "my pid"),
      Mark(empty_channel, "empty response channel"),
  };
  for (const auto& packet : dropped) manager.msg_handler()->Dispatch(packet);
  for (const auto& packet : handled) manager.msg_handler()->Dispatch(packet);
  ASSERT_TRUE(inbox->WaitFor(handled.size(), std::chrono::seconds(5)));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::vector<std::string> names;
  for (const auto& packet : inbox->packets()) names.push_back(packet->data.get<std::string>());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"empty response channel", "my pid", "other process",
                                             "own with handle_self_ipc"}));
  manager.Uninit();
}

// Starting a thread took milliseconds under Wine: a thread that has run a
// handler serves a later message. A handler that blocks still holds up
// nobody.
TEST_F(IpcDispatchTest, HandlerThreadsServeLaterMessagesAndABlockedOneHoldsUpNone) {
  IpcManager& manager = IpcManager::Instance();
  manager.Init(kClientVztpcgameSdk);
  const auto inbox = std::make_shared<Inbox>();
  const auto most_served = std::make_shared<std::atomic<int>>(0);
  base::ScopedKernelHandle release(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const HANDLE release_event = release.Get();
  ASSERT_TRUE(manager.msg_handler()->Register(1, [inbox, most_served, release_event](std::shared_ptr<IpcPacket> packet) {
    static thread_local int served = 0;
    ++served;
    int seen = most_served->load();
    while (served > seen && !most_served->compare_exchange_weak(seen, served)) {
    }
    if (packet->data == "block") ::WaitForSingleObject(release_event, 10000);
    inbox->Put(packet);
    return true;
  }));
  constexpr size_t kMessages = 20;
  for (size_t i = 0; i < kMessages; ++i) {
    manager.msg_handler()->Dispatch(FromElsewhere(kClientVztpcgameSdk, json(i)));
    ASSERT_TRUE(inbox->WaitFor(i + 1, std::chrono::seconds(5))) << i;
  }
  EXPECT_GT(most_served->load(), 1);

  manager.msg_handler()->Dispatch(FromElsewhere(kClientVztpcgameSdk, "block"));
  manager.msg_handler()->Dispatch(FromElsewhere(kClientVztpcgameSdk, "after"));
  EXPECT_TRUE(inbox->WaitFor(kMessages + 1, std::chrono::seconds(5)));
  EXPECT_EQ(inbox->packets().back()->data, "after");
  ::SetEvent(release_event);
  EXPECT_TRUE(inbox->WaitFor(kMessages + 2, std::chrono::seconds(5)));
  manager.Uninit();
}

TEST_F(IpcDispatchTest, QueriesAreAnsweredOnlyForRegisteredIdsAndGoodPayloads) {
  IpcManager& manager = IpcManager::Instance();
  manager.Init(kClientVirtualFileSystem);
  ASSERT_TRUE(manager.query_responser()->Register(5, [](const json& request) { return json{{"got", request}}; }));
  const auto Ask = [&](json data) {
    const std::string channel_name = "ipc_manager_test-" + std::to_string(::GetTickCount64()) + "-" + data.dump();
    IpcChannel answers(channel_name, true, true);
    auto packet = FromElsewhere(kClientVirtualFileSystem, std::move(data));
    packet->msg_id = kQueryMsgId;
    packet->response_channel = channel_name;
    manager.msg_handler()->Dispatch(packet);
    ShmBuffer buffer = ShmChannel::Recv(answers.channel(), 500);
    return buffer.empty() ? std::string("<none>") : std::string(static_cast<const char*>(buffer.data()));
  };
  EXPECT_EQ(Ask(json{{"query_id", 5}, {"data", {1, 2}}}), R"({"got":[1,2]})");
  EXPECT_EQ(Ask(json{{"query_id", 6}, {"data", nullptr}}), "<none>");
  EXPECT_EQ(Ask(json{{"data", nullptr}}), "<none>");
  EXPECT_EQ(Ask(json{{"query_id", "5"}, {"data", nullptr}}), "<none>");
  EXPECT_EQ(Ask(json("not an object")), "<none>");
  manager.Uninit();
}

TEST_F(IpcReceiverTest, MalformedMessagesAreDroppedAndCountedNowhere) {
  IpcManager& manager = IpcManager::Instance();
  manager.Init(kClientPcvztAssistant);
  const auto inbox = std::make_shared<Inbox>();
  manager.msg_handler()->Register(1, [inbox](std::shared_ptr<IpcPacket> packet) {
    inbox->Put(packet);
    return true;
  });
  IpcChannel sender(ClientTypeName(kClientPcvztAssistant), true, false);
  // Any process of the user may write to the channel: a packet nested far
  // deeper than any the product sends must not take the receiver down.
  const std::string deep = "{\"from\":20002,\"to\":" + std::to_string(kClientPcvztAssistant) +
                           ",\"msg_id\":1,\"data\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  for (const std::string& text : {std::string("{}"), std::string("not json"), std::string("{\"from\":1}"),
                                  std::string("\xFF\xFE"), deep}) {
    ASSERT_TRUE(ShmChannel::Send(0, sender.channel(), text.c_str(), text.size() + 1));
  }
  IpcPacket untimed(20002, kClientPcvztAssistant, 1, json{{"n", 1}});
  untimed.from_process_id = 1;
  untimed.send_time_us.reset();
  const std::string text = PacketText(untimed);
  ASSERT_TRUE(ShmChannel::Send(0, sender.channel(), text.c_str(), text.size() + 1));
  ASSERT_TRUE(inbox->WaitFor(1, std::chrono::seconds(5)));
  EXPECT_EQ(inbox->packets()[0]->data, (json{{"n", 1}}));
  const RecvStatsMap received = manager.quality_monitor()->recv_stats();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received.at(QualityKey{20002, kClientPcvztAssistant, 1}).total, 1u);
  EXPECT_EQ(received.at(QualityKey{20002, kClientPcvztAssistant, 1}).avg_cost, 0);
  manager.Uninit();
}

// Any process of the user may write to the elevated installer's channel: a
// flood of messages (or queries) that a handler is registered for, while the
// handlers block, takes a bounded number of threads and waits in a bounded
// queue; what comes beyond that is refused at once. Once the handlers
// return, every message taken is handled.
TEST_F(IpcDispatchTest, FloodWhileHandlersBlockTakesBoundedThreadsAndQueue) {
  enum class Kind { kMessage, kQuery };
  struct Case {
    Kind kind;
    size_t sent;
  };
  constexpr size_t kTaken = HandlerThreads::kMaxThreads + HandlerThreads::kMaxQueued;
  const Case cases[] = {
      {Kind::kMessage, HandlerThreads::kMaxThreads - 1},
      {Kind::kMessage, kTaken},
      {Kind::kMessage, kTaken + 3},
      {Kind::kQuery, kTaken + 3},
  };
  IpcManager& manager = IpcManager::Instance();
  manager.Init(kClientDornSdk);
  base::ScopedKernelHandle release(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const HANDLE release_event = release.Get();
  const auto handled = std::make_shared<std::atomic<size_t>>(0);
  const auto inbox = std::make_shared<Inbox>();
  ASSERT_TRUE(manager.msg_handler()->Register(1, [=](std::shared_ptr<IpcPacket> packet) {
    ::WaitForSingleObject(release_event, INFINITE);
    inbox->Put(packet);
    return true;
  }));
  ASSERT_TRUE(manager.query_responser()->Register(2, [=](const json&) {
    ::WaitForSingleObject(release_event, INFINITE);
    inbox->Put(nullptr);
    return json(nullptr);
  }));
  const size_t threads_before = OwnThreadCount();
  size_t expected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.kind == Kind::kQuery ? "query " : "message ") << c.sent);
    ::ResetEvent(release_event);
    for (size_t i = 0; i < c.sent; ++i) {
      auto packet = FromElsewhere(kClientDornSdk, json(i));
      if (c.kind == Kind::kQuery) {
        packet->msg_id = kQueryMsgId;
        packet->response_channel = "ipc_manager_test-nobody-reads-" + std::to_string(::GetCurrentProcessId());
        packet->data = json{{"query_id", 2}, {"data", i}};
      }
      manager.msg_handler()->Dispatch(packet);
    }
    EXPECT_LE(OwnThreadCount(), threads_before + HandlerThreads::kMaxThreads) << "threads while handlers block";
    expected += std::min(c.sent, kTaken);
    ::SetEvent(release_event);
    ASSERT_TRUE(inbox->WaitFor(expected, std::chrono::seconds(30)));
    EXPECT_EQ(inbox->packets().size(), expected);
  }
  manager.Uninit();
}

// A burst of a peer's messages that fills the handler threads and their
// queue, to handlers which do return, loses nothing: the queue holds what the
// threads cannot take yet.
TEST_F(IpcDispatchTest, ABurstThatTheQueueHoldsLosesNothing) {
  constexpr size_t kSent = HandlerThreads::kMaxThreads + HandlerThreads::kMaxQueued;
  IpcManager& manager = IpcManager::Instance();
  manager.Init(kClientService);
  const auto inbox = std::make_shared<Inbox>();
  ASSERT_TRUE(manager.msg_handler()->Register(1, [=](std::shared_ptr<IpcPacket> packet) {
    ::Sleep(2);
    inbox->Put(packet);
    return true;
  }));
  const uint64_t refused_before = HandlerThreads::Instance().refused();
  for (size_t i = 0; i < kSent; ++i) manager.msg_handler()->Dispatch(FromElsewhere(kClientService, json(i)));
  ASSERT_TRUE(inbox->WaitFor(kSent, std::chrono::seconds(20))) << inbox->packets().size() << " handled";
  EXPECT_EQ(inbox->packets().size(), kSent);
  EXPECT_EQ(HandlerThreads::Instance().refused(), refused_before);
  manager.Uninit();
}

// Handlers that block, and a flood of messages for them past every bound:
// the receive loop goes on reading all the same. What the threads and the
// queue cannot hold is refused at once and said so, and the next message,
// another kind, is read (and counted) with no wait behind the flood.
TEST_F(IpcReceiverTest, HandlerFloodNeverHoldsUpTheReceiveLoop) {
  constexpr size_t kTaken = HandlerThreads::kMaxThreads + HandlerThreads::kMaxQueued;
  constexpr size_t kFlood = kTaken + 40;
  IpcManager& manager = IpcManager::Instance();
  manager.Init(kClientEmulator);
  base::ScopedKernelHandle release(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const HANDLE release_event = release.Get();
  const auto inbox = std::make_shared<Inbox>();
  ASSERT_TRUE(manager.msg_handler()->Register(1, [=](std::shared_ptr<IpcPacket> packet) {
    ::WaitForSingleObject(release_event, INFINITE);
    inbox->Put(packet);
    return true;
  }));
  ASSERT_TRUE(manager.msg_handler()->Register(2, [=](std::shared_ptr<IpcPacket> packet) {
    inbox->Put(packet);
    return true;
  }));
  const size_t threads_before = OwnThreadCount();
  IpcChannel sender(ClientTypeName(kClientEmulator), true, false);
  const auto text = [](MsgId msg_id) {
    return "{\"data\":null,\"from\":20002,\"from_process_id\":1,\"msg_id\":" + std::to_string(msg_id) +
           ",\"to\":" + std::to_string(kClientEmulator) + ",\"to_process_id\":0}";
  };
  const QualityKey next{20002, kClientEmulator, 2};
  const auto counted = [&] {
    const RecvStatsMap received = manager.quality_monitor()->recv_stats();
    const auto found = received.find(next);
    return found == received.end() ? uint64_t{0} : found->second.total;
  };
  std::string err;
  {
    CapturedOutput captured(CapturedOutput::kStderr);
    for (size_t i = 0; i < kFlood; ++i) {
      const std::string flood = text(1);
      ASSERT_TRUE(ShmChannel::Send(60000, sender.channel(), flood.c_str(), flood.size() + 1)) << i;
    }
    const std::string last = text(2);
    ASSERT_TRUE(ShmChannel::Send(60000, sender.channel(), last.c_str(), last.size() + 1));
    // A bound for a loaded two-core machine, far below what the flood would
    // cost a loop that waited for room, not a time measured.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (counted() == 0 && std::chrono::steady_clock::now() < until) ::Sleep(10);
    EXPECT_EQ(counted(), 1u) << "the receive loop was held up behind the flood";
    EXPECT_LE(OwnThreadCount(), threads_before + HandlerThreads::kMaxThreads) << "threads while handlers block";
    ::SetEvent(release_event);
    EXPECT_TRUE(inbox->WaitFor(kTaken, std::chrono::seconds(30)));
    manager.Uninit();
    err = captured.TakeStderr();
  }
  EXPECT_NE(err.find("tasks waiting: message 1 refused"), std::string::npos) << err;
  // Every flood message taken was handled; the one after the flood found the
  // queue full too.
  EXPECT_EQ(inbox->packets().size(), kTaken);
  EXPECT_EQ(manager.quality_monitor()->recv_stats().at(QualityKey{20002, kClientEmulator, 1}).total, kFlood);
}

// The body of a message is read only for a handler that wants it, and only
// within that handler's bounds; every message read is counted all the same.
TEST_F(IpcReceiverTest, BodiesAreReadOnlyWithinTheirHandlersBounds) {
  struct Case {
    const char* name;
    MsgId msg_id;
    std::string body;
    bool handled;
  };
  std::string many = "[0";
  for (int i = 0; i < 2000; ++i) many += ",0";
  many += "]";
  const MessageBounds wide{1 << 20, 4096};
  const Case cases[] = {
      {"small", 1, "{\"k\":\"v\"}", true},
      {"text past the default bound", 1, json(std::string(70 * 1024, 'a')).dump(), false},
      {"values past the default bound", 1, many, false},
      {"text within wider bounds", 2, json(std::string(70 * 1024, 'a')).dump(), true},
      {"values within wider bounds", 2, many, true},
      {"no handler", 3, many, false},
  };
  IpcManager& manager = IpcManager::Instance();
  manager.Init(kClientVivoSdk);
  const auto inbox = std::make_shared<Inbox>();
  const auto put = [inbox](std::shared_ptr<IpcPacket> packet) {
    inbox->Put(packet);
    return true;
  };
  ASSERT_TRUE(manager.msg_handler()->Register(1, put));
  ASSERT_TRUE(manager.msg_handler()->Register(MsgHandler{2, put, wide}));
  ASSERT_TRUE(manager.msg_handler()->Register(4, put));
  IpcChannel sender(ClientTypeName(kClientVivoSdk), true, false);
  size_t marks = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Counted before sending: a handler thread left idle by an earlier case
    // may have the message handled before the sends return.
    const size_t before = inbox->packets().size();
    const std::string text = "{\"data\":" + c.body + ",\"from\":20002,\"from_process_id\":1,\"msg_id\":" +
                             std::to_string(c.msg_id) + ",\"to\":" + std::to_string(kClientVivoSdk) +
                             ",\"to_process_id\":0}";
    ASSERT_TRUE(ShmChannel::Send(2000, sender.channel(), text.c_str(), text.size() + 1));
    // A mark after each: the receiver takes messages in order.
    const std::string mark = "{\"data\":null,\"from\":20002,\"from_process_id\":1,\"msg_id\":4,\"to\":" +
                             std::to_string(kClientVivoSdk) + ",\"to_process_id\":0}";
    ASSERT_TRUE(ShmChannel::Send(2000, sender.channel(), mark.c_str(), mark.size() + 1));
    ++marks;
    ASSERT_TRUE(inbox->WaitFor(before + 1, std::chrono::seconds(10)));
    if (c.handled) {
      ASSERT_TRUE(inbox->WaitFor(before + 2, std::chrono::seconds(10)));
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::vector<std::string> handled;
  for (const auto& packet : inbox->packets()) {
    if (packet->msg_id == 4) continue;
    handled.push_back(packet->msg_id == 1 && packet->data.is_object() ? "small"
                      : packet->data.is_string()                       ? "text"
                                                                       : "values");
  }
  std::sort(handled.begin(), handled.end());
  EXPECT_EQ(handled, (std::vector<std::string>{"small", "text", "values"}));
  const RecvStatsMap received = manager.quality_monitor()->recv_stats();
  for (MsgId id : {1, 2, 3, 4}) {
    EXPECT_EQ(received.count(QualityKey{20002, kClientVivoSdk, id}), 1u) << id;
  }
  EXPECT_EQ(received.at(QualityKey{20002, kClientVivoSdk, 1}).total, 3u);
  EXPECT_EQ(received.at(QualityKey{20002, kClientVivoSdk, 4}).total, marks);
  manager.Uninit();
}

// A process of the user that holds a lock word of this process's own ring
// for good, written before IPC starts, leaves the process without IPC, never
// hung: Init returns with no receiver on the ring, sends to the process
// fail, and Uninit returns. A receiver that found the claim lock held joins
// on its own once the lock is let go of.
TEST_F(IpcManagerTest, OwnRingLockHeldForGoodLeavesTheProcessWithoutIpc) {
  const ScopedElevation elevated(true);
  const std::string name = ClientTypeName(kClientBoxHeadless);
  struct Lock {
    const char* name;
    size_t offset;
    bool constructed;  // the ring: constructed already or not yet
  };
  const Lock locks[] = {
      {"construction", offsetof(ShmRing, construct_lock), false},
      {"claim", offsetof(ShmRing, claim_lock), true},
  };
  LockHolders holders;
  IpcManager& manager = IpcManager::Instance();
  for (const Lock& kind : locks) {
    for (const LockHolders::Holder& holder : holders.all()) {
      SCOPED_TRACE(std::string(kind.name) + ", " + holder.name);
      PlantedLock lock("__QU_CONN__64__8__" + name, kRingSegmentSize, kind.offset);
      auto* ring = reinterpret_cast<ShmRing*>(lock.bytes());
      ring->constructed = kind.constructed ? 1 : 0;
      lock.Hold(holder.word);
      manager.Init(kClientBoxHeadless);
      EXPECT_EQ(RingReceivers(ring), 0u);
      EXPECT_FALSE(Send(std::make_shared<IpcPacket>(10013, kClientBoxHeadless, 1, json("nobody")), true));
      EXPECT_EQ(lock.word(), holder.word) << "the lock was taken from a holder that lives on";
      if (kind.constructed) {
        lock.LetGo();
        for (int i = 0; i < 300 && RingReceivers(ring) == 0; ++i) ::Sleep(100);
        EXPECT_NE(RingReceivers(ring), 0u) << "the receiver did not join once the lock was let go of";
      }
      manager.Uninit();
      EXPECT_EQ(RingReceivers(ring), 0u);
      manager.ResetForTesting();
    }
  }
}

// A named mutex held on a thread of its own until this is destroyed, as
// another process of the user may hold one for good.
class HeldMutex {
 public:
  explicit HeldMutex(const std::string& name)
      : thread_([this, name] {
          NamedMutex mutex;
          const bool held = mutex.Open(name) && mutex.Lock();
          held_.set_value(held);
          let_go_.get_future().wait();
          if (held) mutex.Unlock();
        }) {}
  ~HeldMutex() {
    let_go_.set_value();
    thread_.join();
  }
  HeldMutex(const HeldMutex&) = delete;
  HeldMutex& operator=(const HeldMutex&) = delete;

  bool held() { return held_future_.get(); }

 private:
  std::promise<bool> held_;
  std::future<bool> held_future_ = held_.get_future();
  std::promise<void> let_go_;
  std::thread thread_;
};

// Every process of the user can open a channel's named mutexes and hold
// them for good. Holding the read waiter's mutexes of this process's own
// channel (and writing its waiting count, so that senders look for sleepers)
// holds up neither a send to this process, nor its receipt, nor IPC's stop.
TEST_F(IpcManagerTest, ReadWaiterMutexesHeldForGoodHoldUpNeitherSendNorStop) {
  const ScopedElevation elevated(true);
  const std::string name = ClientTypeName(kClientBoxHeadless);
  IpcManager& manager = IpcManager::Instance();
  manager.Init(kClientBoxHeadless);
  const auto inbox = std::make_shared<Inbox>();
  manager.msg_handler()->Register(1, [inbox](std::shared_ptr<IpcPacket> packet) {
    inbox->Put(packet);
    return true;
  });
  ShmHandle waiting(true);
  ASSERT_TRUE(waiting.Acquire("_cond_shm__waiter_cond___RD_CONN__" + name, 4));
  std::string err;
  {
    HeldMutex waiter_lock("_waiter_lock___RD_CONN__" + name);
    HeldMutex condition_lock("Global\\_cond_lock__waiter_cond___RD_CONN__" + name);
    ASSERT_TRUE(waiter_lock.held());
    ASSERT_TRUE(condition_lock.held());
    std::atomic_ref<int32_t>(*static_cast<int32_t*>(waiting.view())).store(1);
    CapturedOutput captured(CapturedOutput::kStderr);
    EXPECT_TRUE(Send(Packet(kClientBoxHeadless, "through", true), true));
    EXPECT_TRUE(inbox->WaitFor(1, std::chrono::seconds(60))) << "the message was not received";
    manager.Uninit();
    err = captured.TakeStderr();
  }
  EXPECT_NE(err.find("held past"), std::string::npos) << err;
}

TEST_F(IpcManagerTest, LocalNamespaceWhenNotElevated) {
  const ScopedElevation not_elevated(false);
  IpcManager& manager = IpcManager::Instance();
  manager.Init(kClientNetbar);
  const auto inbox = std::make_shared<Inbox>();
  manager.msg_handler()->Register(1, [inbox](std::shared_ptr<IpcPacket> packet) {
    inbox->Put(packet);
    return true;
  });
  base::ScopedKernelHandle mutex(::OpenMutexA(MUTEX_ALL_ACCESS, FALSE, MakeInitedMutexName(kClientNetbar, false).c_str()));
  EXPECT_TRUE(mutex.IsValid());
  EXPECT_FALSE(Send(Packet(kClientNetbar, "global", true), true));  // nobody reads the Global channel
  EXPECT_TRUE(Send(Packet(kClientNetbar, "local", true), false));
  ASSERT_TRUE(inbox->WaitFor(1, std::chrono::seconds(5)));
  EXPECT_EQ(inbox->packets()[0]->data, "local");
  EXPECT_EQ(inbox->packets()[0]->uac, false);
  manager.Uninit();
}

}  // namespace
}  // namespace ipc
