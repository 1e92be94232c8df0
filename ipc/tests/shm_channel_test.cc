// Channels between endpoints of this process, on channel names of each
// test's own. Threads stand in for processes: every endpoint maps the named
// objects as another process would.
#include "ipc/shm_channel.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/scoped_handle.h"
#include "ipc/chunk_storage.h"
#include "ipc/shm_sync.h"
#include "ipc/tests/captured_output.h"
#include "ipc/tests/channel_endpoint.h"
#include "ipc/tests/ring_writer_moves.h"
#include "testing/ipc/child_process.h"
#include "testing/ipc/stress_message.h"

namespace ipc {
namespace {

using ipc_testing::UniqueName;

uint32_t MessageCounter(const std::string& name) {
  ShmHandle counter;
  counter.Acquire("__AC_CONN__" + name, 4);
  return *static_cast<uint32_t*>(counter.view());
}

std::string Numbered(int i) {
  std::string text = "m";
  text += std::to_string(i);
  return text;
}

std::string Bytes(size_t size, char seed) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>(seed + i * 13 + (i >> 10));
  return text;
}

TEST(ShmChannelTest, SendingWithoutReceiversFailsAndTakesNoMessageId) {
  const std::string name = UniqueName("chan");
  Endpoint sender(name, false);
  ASSERT_TRUE(sender.connected);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(sender.Send("hello"));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("fail: send, there is no receiver on this connection.\n"), std::string::npos) << err;
  EXPECT_EQ(MessageCounter(name), 0u);
}

TEST(ShmChannelTest, EmptyOrNullMessagesAreRefused) {
  const std::string name = UniqueName("chan");
  Endpoint receiver(name, true);
  Endpoint sender(name, false);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ShmChannel::Send(0, &sender.channel, nullptr, 5));
  EXPECT_FALSE(ShmChannel::Send(0, &sender.channel, "x", 0));
  EXPECT_FALSE(ShmChannel::Send(0, nullptr, "x", 1));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("fail: send, queue_of(h) == nullptr"), std::string::npos) << err;
  EXPECT_EQ(receiver.Recv(), "");
}

TEST(ShmChannelTest, MessagesOfEverySizeArriveWhole) {
  const std::string name = UniqueName("chan");
  Endpoint receiver(name, true);
  Endpoint sender(name, false);
  for (size_t size : {1, 63, 64, 65, 128, 1016, 1017, 5000, 200000, 1 << 20}) {
    const std::string message = Bytes(size, static_cast<char>(size));
    ASSERT_TRUE(sender.Send(message, 1000)) << size;
    const std::string got = receiver.Recv(2000);
    ASSERT_EQ(got.size(), size);
    EXPECT_TRUE(got == message) << size;
  }
}

TEST(ShmChannelTest, ElementsOfSmallAndFragmentedMessages) {
  const std::string name = UniqueName("chan");
  Endpoint receiver(name, true);
  Endpoint sender(name, false);
  ASSERT_TRUE(sender.Send(Bytes(64, 'a')));
  const ShmRingElement& one = sender.ring()->elements[0];
  EXPECT_EQ(one.remain, 0);
  EXPECT_EQ(one.storage, 0);
  EXPECT_EQ(one.conn_id, sender.channel.conn_id());
  EXPECT_EQ(receiver.Recv(), Bytes(64, 'a'));
}

TEST(ShmChannelTest, ThirtyThirdReceiverCannotConnect) {
  const std::string name = UniqueName("chan");
  std::vector<std::unique_ptr<Endpoint>> receivers;
  for (int i = 0; i < 32; ++i) {
    receivers.push_back(std::make_unique<Endpoint>(name, true));
    EXPECT_TRUE(receivers.back()->connected) << i;
  }
  Endpoint extra(name, true);
  EXPECT_FALSE(extra.connected);
  receivers.pop_back();
  // The one turned away takes the freed place on its next receive.
  EXPECT_EQ(extra.Recv(0), "");
  EXPECT_NE(extra.channel.own_bit(), 0u);
  Endpoint sender(name, false);
  ASSERT_TRUE(sender.Send("for all"));
  EXPECT_EQ(extra.Recv(0), "for all");
  Endpoint again(name, true);
  EXPECT_FALSE(again.connected);
}

// A zero timeout only looks. A hundred looks at an empty channel take no time
// to speak of even on a loaded machine, while looks that each waited 50 ms,
// or for a message that never comes, would not be done within the bound.
TEST(ShmChannelTest, ReceiveTimeouts) {
  const std::string name = UniqueName("chan");
  Endpoint receiver(name, true);
  constexpr int kLooks = 100;
  std::atomic<int> empty{0};
  std::promise<void> looked;
  std::future<void> looks_done = looked.get_future();
  std::thread looking([&] {
    for (int i = 0; i < kLooks; ++i) {
      if (receiver.Recv(0).empty()) ++empty;
    }
    looked.set_value();
  });
  const bool done = looks_done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  if (!done) ShmChannel::Disconnect(&receiver.channel);  // releases the waits, so the thread ends
  looking.join();
  EXPECT_TRUE(done) << "a receive with timeout 0 waited";
  EXPECT_EQ(empty.load(), kLooks);

  Endpoint waiting(name, true);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(waiting.Recv(300), "");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(280));
}

TEST(ShmChannelTest, LateReceiverAndOwnMessages) {
  const std::string name = UniqueName("chan");
  Endpoint early(name, true);
  Endpoint sender(name, false);
  ASSERT_TRUE(sender.Send("before"));
  Endpoint late(name, true);
  ASSERT_TRUE(sender.Send("after"));
  EXPECT_EQ(late.Recv(), "after");
  EXPECT_EQ(early.Recv(), "before");
  EXPECT_EQ(early.Recv(), "after");
  // An endpoint does not hear itself, but hears the other endpoints of its
  // own process.
  ASSERT_TRUE(early.Send("from early"));
  EXPECT_EQ(late.Recv(), "from early");
  EXPECT_EQ(early.Recv(), "");
}

TEST(ShmChannelTest, DroppedReceiverRejoinsInsteadOfStayingDeaf) {
  const std::string name = UniqueName("chan");
  Endpoint silent(name, true);
  Endpoint sender(name, false);
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(sender.Send(Numbered(i))) << i;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(sender.Send("m256"));  // overwrites, drops the only receiver
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("force_push: msg_id = 256, remain = -60, size = 4\n"), std::string::npos) << out;
  EXPECT_NE(out.find("force_push: k = 0, cc = 1, rem_cc = 1\n"), std::string::npos) << out;
  EXPECT_FALSE(sender.Send("nobody listens"));
  // What it had not read is still there for it, then it finds itself
  // dropped and rejoins.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(silent.Recv(0), Numbered(i));
  testing::internal::CaptureStderr();
  EXPECT_EQ(silent.Recv(0), "");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("lost its place"), std::string::npos) << err;
  EXPECT_EQ(silent.channel.resyncs(), 1u);
  ASSERT_TRUE(sender.Send("heard again"));
  EXPECT_EQ(silent.Recv(), "heard again");
}

// A blocking sender waits out a ring held full by a receiver that died.
// Meanwhile another sender drops the dead one and fills a whole lap before
// the live receiver gets round to reading. The waiting sender's timeout then
// runs out on a ring that moved: the live receiver has not stalled for the
// whole wait and keeps its place.
TEST(ShmChannelTest, SenderWhoseWaitRanOutOnAMovingRingDropsNobody) {
  const std::string name = UniqueName("chan");
  Endpoint dead(name, true);
  Endpoint live(name, true);
  Endpoint first(name, false);
  Endpoint second(name, false);
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(first.Send(Numbered(i))) << i;
  for (int i = 0; i < 256; ++i) ASSERT_EQ(live.Recv(0), Numbered(i));

  ShmHandle space_waiters;
  ASSERT_TRUE(space_waiters.Acquire("_cond_shm__waiter_cond___WT_CONN__" + name, 4));
  constexpr uint64_t kTimeoutMs = 1500;
  const auto started = std::chrono::steady_clock::now();
  auto blocked = std::async(std::launch::async, [&] { return second.Send("waited", kTimeoutMs); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::atomic_ref<int32_t>(*static_cast<int32_t*>(space_waiters.view())).load() == 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the second sender never waited";
    ::SwitchToThread();
  }
  // Counted, the sender still tests for room under the waiter's mutex: had
  // it tested after the forced write below, it would have found the room
  // the dropped receiver left and written at once. It is asleep once that
  // mutex can be had.
  ipc::NamedMutex waiter_lock;
  ASSERT_TRUE(waiter_lock.Open("_waiter_lock___WT_CONN__" + name));
  ASSERT_TRUE(waiter_lock.Lock());
  ASSERT_TRUE(waiter_lock.Unlock());
  CapturedOutput captured(CapturedOutput::kStdout);
  ASSERT_TRUE(first.Send("forced"));  // overwrites: drops the dead receiver
  for (int i = 0; i < 255; ++i) ASSERT_TRUE(first.Send(Numbered(1000 + i))) << i;
  // Full again, every element unread by the live receiver, until after the
  // waiting sender's timeout.
  std::this_thread::sleep_until(started + std::chrono::milliseconds(kTimeoutMs + 500));
  EXPECT_EQ(live.Recv(0), "forced");
  for (int i = 0; i < 255; ++i) ASSERT_EQ(live.Recv(0), Numbered(1000 + i)) << i;
  EXPECT_TRUE(blocked.get());
  EXPECT_EQ(live.Recv(5000), "waited");
  const std::string out = captured.TakeStdout();
  EXPECT_EQ(live.channel.resyncs(), 0u) << out;
  // The dead receiver was dropped, and only it.
  EXPECT_NE(out.find("rem_cc = " + std::to_string(dead.channel.own_bit()) + "\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("rem_cc = " + std::to_string(live.channel.own_bit()) + "\n"), std::string::npos) << out;
}

// A sender that waits on a full ring is woken by the read that frees the
// slot it waits for, the first one: the other programs' senders sleep there
// too, and their receivers wake them after every read.
TEST(ShmChannelTest, SenderWaitingOnAFullRingIsWokenByTheReadThatFreesItsSlot) {
  const std::string name = UniqueName("chan");
  Endpoint receiver(name, true);
  Endpoint sender(name, false);
  Endpoint waiting(name, false);
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(sender.Send(Numbered(i))) << i;

  ShmHandle space_waiters;
  ASSERT_TRUE(space_waiters.Acquire("_cond_shm__waiter_cond___WT_CONN__" + name, 4));
  const auto counted = [&] { return std::atomic_ref<int32_t>(*static_cast<int32_t*>(space_waiters.view())).load(); };
  auto blocked = std::async(std::launch::async, [&] { return waiting.Send("waited", 20000); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (counted() == 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the sender never waited";
    ::SwitchToThread();
  }
  // Counted, the sender still tests for room under the waiter's mutex, and
  // a slot freed meanwhile would let it write without any wake-up: it is
  // asleep once that mutex can be had.
  ipc::NamedMutex waiter_lock;
  ASSERT_TRUE(waiter_lock.Open("_waiter_lock___WT_CONN__" + name));
  ASSERT_TRUE(waiter_lock.Lock());
  ASSERT_TRUE(waiter_lock.Unlock());
  ASSERT_EQ(counted(), 1) << "the sender found room before it slept";
  // A broadcast counts the sleeping sender out.
  ASSERT_EQ(receiver.Recv(0), Numbered(0));
  EXPECT_EQ(counted(), 0) << "the sender still sleeps after the read that freed its slot";
  EXPECT_TRUE(blocked.get());
  for (int i = 1; i < 256; ++i) ASSERT_EQ(receiver.Recv(0), Numbered(i));
  EXPECT_EQ(receiver.Recv(5000), "waited");
}

// A message of more than half a lap whose class has no free chunk, sent by
// a sender that may wait, waits for a chunk to come back rather than go as
// hundreds of 64-byte fragments. The class (27,648 bytes) is this case's own.
TEST(ShmChannelTest, LongMessageWaitsForAChunkRatherThanGoAsFragments) {
  const std::string name = UniqueName("chan");
  Endpoint receiver(name, true);
  Endpoint sender(name, false);
  constexpr size_t kSize = 27000;
  std::vector<int32_t> taken;
  for (AcquiredChunk c = AcquireStorage(kSize, 0); c.data != nullptr; c = AcquireStorage(kSize, 0)) taken.push_back(c.id);
  ASSERT_EQ(taken.size(), static_cast<size_t>(kChunksPerStorage));
  const std::string message = Bytes(kSize, 'w');
  auto sending = std::async(std::launch::async, [&] { return sender.Send(message, 20000); });
  // Long enough for a sender that does not wait to write its fragments.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(RingWriteIndex(receiver.ring()), 0u) << "sent as fragments";
  ReturnUnsentChunk(taken.back(), kSize);
  taken.pop_back();
  EXPECT_TRUE(sending.get());
  EXPECT_EQ(receiver.ring()->elements[0].storage, 1);
  EXPECT_EQ(receiver.Recv(5000), message);
  for (int32_t id : taken) ReturnUnsentChunk(id, kSize);
}

TEST(ShmChannelTest, DisconnectReleasesBlockedReceiveAndSend) {
  const std::string name = UniqueName("chan");
  Endpoint receiver(name, true);
  std::atomic<bool> received_done{false};
  std::thread receiving([&] {
    EXPECT_EQ(receiver.Recv(20000), "");
    received_done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto start = std::chrono::steady_clock::now();
  ShmChannel::Disconnect(&receiver.channel);
  receiving.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

  Endpoint silent(name, true);
  Endpoint sender(name, false);
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(sender.Send("x"));
  std::atomic<int> sent{-1};
  std::thread sending([&] { sent = sender.Send("blocked", 20000) ? 1 : 0; });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(sent.load(), -1);
  start = std::chrono::steady_clock::now();
  ShmChannel::Disconnect(&sender.channel);
  sending.join();
  EXPECT_EQ(sent.load(), 0) << "a send released by a disconnect sent nothing and must say so";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(ShmChannelTest, LocalAndGlobalChannelsOfOneNameAreSeparate) {
  const std::string name = UniqueName("chan");
  Endpoint local_receiver(name, true, false);
  Endpoint global_sender(name, false, true);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(global_sender.Send("to global"));
  testing::internal::GetCapturedStderr();
  Endpoint local_sender(name, false, false);
  ASSERT_TRUE(local_sender.Send(Bytes(3000, 'L')));
  EXPECT_EQ(local_receiver.Recv(), Bytes(3000, 'L'));
}

TEST(ShmChannelTest, LargeMessageGoesAsFragmentsWhenItsClassIsFull) {
  const std::string name = UniqueName("chan");
  const uint64_t size = 333 * 1024 + 100;  // a class no other test uses
  std::vector<int32_t> taken;
  for (AcquiredChunk c = AcquireStorage(size, 0); c.data != nullptr; c = AcquireStorage(size, 0)) taken.push_back(c.id);
  Endpoint receiver(name, true);
  Endpoint sender(name, false);
  const std::string message = Bytes(size, 'F');
  std::string got;
  // The sender first waits its whole timeout for a chunk of the class to
  // come back; the receiver outwaits that.
  std::thread receiving([&] { got = receiver.Recv(30000); });
  EXPECT_TRUE(sender.Send(message, 5000));
  receiving.join();
  EXPECT_TRUE(got == message);
  EXPECT_EQ(sender.ring()->write_index, (size + 63) / 64);
  for (int32_t id : taken) ReturnUnsentChunk(id, size);
}

// Messages beyond the largest chunk class go as fragments, and a chunk
// element naming a larger class is dropped without its storage ever being
// made: a storage is committed whole by every process that maps it.
TEST(ShmChannelTest, ChunkClassesStopAtOneMebibyte) {
  struct Case {
    uint64_t size;
    bool chunk;
  };
  for (const Case& c : {Case{1 << 20, true}, Case{(1 << 20) + 2000, false}}) {
    const std::string name = UniqueName("chan");
    Endpoint receiver(name, true);
    Endpoint sender(name, false);
    const std::string message = Bytes(c.size, 'G');
    std::string got;
    std::thread receiving([&] { got = receiver.Recv(5000); });
    EXPECT_TRUE(sender.Send(message, 5000)) << c.size;
    receiving.join();
    EXPECT_TRUE(got == message) << c.size;
    EXPECT_EQ(sender.ring()->elements[0].storage, c.chunk ? 1 : 0) << c.size;
  }

  const std::string name = UniqueName("chan");
  Endpoint receiver(name, true);
  Endpoint sender(name, false);
  const uint64_t hostile = 8ull << 20;  // a storage of 256 MiB
  const std::wstring storage =
      L"Global\\__IPC_SHM____CHUNK_INFO__" + std::to_wstring(ChunkSizeClass(hostile));
  {
    CapturedOutput captured(CapturedOutput::kStdout);
    ASSERT_TRUE(PushElement(sender.ring(), ChunkContent(sender.channel.conn_id() + 1000, 0,
                                                        static_cast<int32_t>(hostile - 64), 0)));
    ASSERT_TRUE(sender.Send("after"));
    EXPECT_EQ(receiver.Recv(), "after");
    captured.TakeStdout();
  }
  base::ScopedKernelHandle mapping(::OpenFileMappingW(FILE_MAP_READ, FALSE, storage.c_str()));
  EXPECT_FALSE(mapping.IsValid()) << "the receiver made the storage of a class above the largest";
}

// Elements written straight into the ring, as a damaged or hostile peer
// could: the receiver checks each value before it uses it.
TEST(ShmChannelTest, DamagedElementsAreDroppedAndReceivingGoesOn) {
  const std::string name = UniqueName("chan");
  Endpoint receiver(name, true);
  Endpoint sender(name, false);
  ShmHandle counter;
  ASSERT_TRUE(counter.Acquire("__AC_CONN__" + name, 4));
  std::atomic_ref<uint32_t> ids(*static_cast<uint32_t*>(counter.view()));
  const uint32_t stranger = sender.channel.conn_id() + 1000;
  const uint8_t data[64] = {1, 2, 3};

  CapturedOutput captured(CapturedOutput::kBoth);
  // A chunk id outside the storage.
  ASSERT_TRUE(PushElement(sender.ring(), ChunkContent(stranger, ids.fetch_add(1), 100, 99)));
  // A chunk element claiming a size beyond what any message may have.
  ASSERT_TRUE(PushElement(sender.ring(), ChunkContent(stranger, ids.fetch_add(1), 0x7FFFFFF0, 0)));
  // A fragmented message with its middle fragment missing.
  const uint32_t gap = ids.fetch_add(1);
  ASSERT_TRUE(PushElement(sender.ring(), FragmentContent(stranger, gap, 192 - 64, data, 64)));
  ASSERT_TRUE(PushElement(sender.ring(), FragmentContent(stranger, gap, 192 - 192, data, 64)));
  // The tail of a message numbered before the receiver joined.
  ASSERT_TRUE(PushElement(sender.ring(), FragmentContent(stranger, ids.load() - 10, -50, data, 14)));
  ASSERT_TRUE(sender.Send("still fine"));
  EXPECT_EQ(receiver.Recv(), "still fine");
  const std::string err = captured.TakeStderr();
  captured.TakeStdout();
  EXPECT_NE(err.find("[find_storage] id is invalid: id = 99"), std::string::npos) << err;
  EXPECT_NE(err.find("fail: recv, r_size = "), std::string::npos) << err;
  EXPECT_EQ(receiver.Recv(), "");
}

// Two writers of other programs whose messages carry the same message id
// (the counter is theirs to write), fragments alternating: each message is
// joined from its own writer's fragments.
TEST(ShmChannelTest, WritersWithTheSameMessageIdGetTheirOwnMessagesJoined) {
  const std::string name = UniqueName("chan");
  Endpoint receiver(name, true);
  Endpoint sender(name, false);
  ShmHandle counter;
  ASSERT_TRUE(counter.Acquire("__AC_CONN__" + name, 4));
  const uint32_t id = std::atomic_ref<uint32_t>(*static_cast<uint32_t*>(counter.view())).fetch_add(1);
  const std::string messages[] = {Bytes(192, 'A'), Bytes(192, 'B')};
  const uint32_t writers[] = {sender.channel.conn_id() + 1000, sender.channel.conn_id() + 2000};
  for (size_t at = 0; at < 192; at += 64) {
    for (int w = 0; w < 2; ++w) {
      ASSERT_TRUE(PushElement(sender.ring(), FragmentContent(writers[w], id, static_cast<int32_t>(192 - 64 - at),
                                                             messages[w].data() + at, 64)));
    }
  }
  EXPECT_TRUE(receiver.Recv() == messages[0]);
  EXPECT_TRUE(receiver.Recv() == messages[1]);
  EXPECT_EQ(receiver.Recv(), "");
}

// A writer of another program puts a message id far ahead of the counter in
// its elements: the other writers' messages, numbered from the counter after
// the receiver joined, still arrive.
struct FarIdCase {
  const char* name;
  uint32_t ahead;    // the stranger's id: the counter's value + this
  uint64_t size;     // its message's size (more than 64: fragments)
};

const FarIdCase kFarIdCases[] = {
    {"just under half the id range ahead, one element", 0x7FFFFFFF, 14},
    {"half as far again as the floor follows, one element", 0x60000000, 14},
    {"just under half the id range ahead, fragments", 0x7FFFFFF0, 150},
};

TEST(ShmChannelTest, FarAheadMessageIdOfOneWriterDoesNotSilenceTheOthers) {
  for (const FarIdCase& c : kFarIdCases) {
    SCOPED_TRACE(c.name);
    const std::string name = UniqueName("chan");
    Endpoint receiver(name, true);
    Endpoint sender(name, false);
    ShmHandle counter;
    ASSERT_TRUE(counter.Acquire("__AC_CONN__" + name, 4));
    std::atomic_ref<uint32_t> ids(*static_cast<uint32_t*>(counter.view()));
    const uint32_t stranger = sender.channel.conn_id() + 1000;
    const uint32_t other = sender.channel.conn_id() + 2000;
    const std::string distant = Bytes(static_cast<size_t>(c.size), 'F');
    for (uint64_t at = 0; at < c.size; at += 64) {
      ASSERT_TRUE(PushElement(sender.ring(), FragmentContent(stranger, ids.load() + c.ahead,
                                                             static_cast<int32_t>(c.size - 64 - at), distant.data() + at,
                                                             std::min<uint64_t>(64, c.size - at))));
    }
    EXPECT_TRUE(receiver.Recv() == distant);
    ASSERT_TRUE(sender.Send("pause"));
    EXPECT_EQ(receiver.Recv(), "pause");
    const std::string query = Bytes(200, 'Q');
    const uint32_t id = ids.fetch_add(1);
    for (size_t at = 0; at < query.size(); at += 64) {
      ASSERT_TRUE(PushElement(sender.ring(), FragmentContent(other, id, static_cast<int32_t>(query.size() - 64 - at),
                                                             query.data() + at, std::min<size_t>(64, query.size() - at))));
    }
    EXPECT_TRUE(receiver.Recv() == query);
    EXPECT_EQ(receiver.Recv(), "");
  }
}

// Another program's forced write takes the oldest slot of a full ring the
// moment after a receiver took the chunk element in it, before the receive
// returns: it moved the epoch as its first step, before the receiver began
// (it stalled after that), then claims the slot, stores the write index and
// frees the chunk at once, and another channel's sender fills the chunk with
// its own message (storages are machine-wide). The receiver hands out the
// element's own message (read before the overwrite) or drops it, never the
// other channel's.
const uint64_t kReusedSize = 336 * 1024 + 100;  // a class no other test uses
int32_t g_reused_id = -1;

void PeerOverwritesAfterTheTake(ShmRing* ring, uint32_t lap) {
  ShmRingElement& slot = ring->elements[lap % kRingElements];
  const int32_t id = ChunkIdOf(slot);
  const uint64_t seen = std::atomic_ref<uint64_t>(slot.readers).load();
  const uint64_t claim = (std::atomic_ref<uint64_t>(ring->epoch).load() & kRingEpochBits) |
                         ((((seen >> 32) + 1) & 0xFFFFFF) << 32) | RingReceivers(ring);
  uint64_t expected = seen;
  std::atomic_ref<uint64_t>(slot.readers).compare_exchange_strong(expected, claim);
  std::atomic_ref<uint32_t>(ring->write_index).store(lap + kRingElements + 1);
  ReturnUnsentChunk(id, kReusedSize);
  const AcquiredChunk reused = AcquireStorage(kReusedSize, RingReceivers(ring));
  if (reused.data != nullptr) std::memcpy(reused.data, Bytes(kReusedSize, 'Z').data(), kReusedSize);
  g_reused_id = reused.data != nullptr ? reused.id : -1;
}

TEST(ShmChannelTest, ChunkFreedByAnotherProgramsOverwriteAfterTheTakeIsNotHandedOut) {
  const std::string name = UniqueName("chan");
  Endpoint receiver(name, true);
  Endpoint sender(name, false);
  ASSERT_TRUE(sender.Send(Bytes(kReusedSize, 'C')));
  for (int i = 1; i < 256; ++i) ASSERT_TRUE(sender.Send(Numbered(i)));
  std::atomic_ref<uint64_t>(receiver.ring()->epoch).fetch_add(uint64_t{1} << 56);

  SetPopTakenHookForTesting(&PeerOverwritesAfterTheTake);
  testing::internal::CaptureStderr();
  const std::string first = receiver.Recv();
  testing::internal::GetCapturedStderr();
  SetPopTakenHookForTesting(nullptr);
  EXPECT_NE(first.substr(0, 16), Bytes(kReusedSize, 'Z').substr(0, 16)) << "another channel's message handed out";
  EXPECT_TRUE(first == Bytes(kReusedSize, 'C') || first == Numbered(1))
      << "neither the element's message nor the next one: " << first.size() << " bytes";
  if (g_reused_id >= 0) ReturnUnsentChunk(g_reused_id, kReusedSize);  // the other channel's message is done
}

// Another program's forced write frees the chunk that the element it
// overwrites names, though that element was read by everyone long ago and
// the chunk has since been taken for a later message that a receiver has
// not read yet. It moved the epoch first, but before that receiver took the
// later element: the receive must judge by the epoch the element was
// claimed in, not by the one it found when it took the element, and must
// not give its bit back to a chunk that may carry another message by now.
TEST(ShmChannelTest, ChunkFreedThroughAnOlderElementNamingItIsNeitherHandedOutNorGivenBack) {
  const std::string name = UniqueName("chan");
  const uint64_t size = 338 * 1024 + 100;  // a class no other test uses
  Endpoint receiver(name, true);
  Endpoint sender(name, false);
  ASSERT_TRUE(sender.Send(Bytes(size, 'A')));
  ASSERT_EQ(receiver.Recv(), Bytes(size, 'A'));  // its chunk is free again
  ASSERT_TRUE(sender.Send(Bytes(size, 'B')));   // takes that same chunk
  ShmRing* ring = receiver.ring();
  const int32_t first_id = ChunkIdOf(ring->elements[0]);
  const int32_t second_id = ChunkIdOf(ring->elements[1]);
  ASSERT_EQ(ring->elements[1].storage, 1);
  ASSERT_EQ(first_id, second_id);
  for (int i = 2; i < 256; ++i) ASSERT_TRUE(sender.Send(Numbered(i)));

  // The other program's forced write over the oldest slot (its element read
  // by everyone): the epoch first, then its own element, then the chunk the
  // old element named back on the free list, and another channel's sender
  // fills it with its own message.
  std::atomic_ref<uint64_t>(ring->epoch).fetch_add(uint64_t{1} << 56);
  ASSERT_TRUE(PushElement(ring, FragmentContent(sender.channel.conn_id() + 1000, MessageCounter(name) + 1000, -60,
                                                "over", 4)));
  ReturnUnsentChunk(first_id, size);
  const AcquiredChunk reused = AcquireStorage(size, RingReceivers(ring));
  ASSERT_EQ(reused.id, first_id);
  std::memcpy(reused.data, Bytes(size, 'Z').data(), size);

  testing::internal::CaptureStderr();
  const std::string got = receiver.Recv();
  testing::internal::GetCapturedStderr();
  EXPECT_NE(got.substr(0, 16), Bytes(size, 'Z').substr(0, 16)) << "another channel's message handed out";
  EXPECT_TRUE(got == Numbered(2)) << "the element's chunk was not its own any more, yet " << got.size()
                                   << " bytes were handed out";
  // Nor did the receiver give back a chunk that is the other message's now.
  EXPECT_FALSE(ChunkIsFree(reused.id, size)) << "the other channel's message lost its chunk";
  EXPECT_EQ(ChunkPendingReceivers(reused.id, size), receiver.channel.own_bit())
      << "the other channel's receiver no longer counted";
  if (!ChunkIsFree(reused.id, size)) ReturnUnsentChunk(reused.id, size);  // the other channel's message is done
}

TEST(ShmChannelTest, OverwrittenChunkElementGivesItsChunkBack) {
  const std::string name = UniqueName("chan");
  const uint64_t size = 334 * 1024 + 100;  // a class no other test uses
  const uint64_t size_class = ChunkSizeClass(size);
  Endpoint lagging(name, true);
  Endpoint reading(name, true);
  Endpoint sender(name, false);
  const int32_t free_before = CountFreeChunks(size_class);
  ASSERT_TRUE(sender.Send(Bytes(size, 'C')));
  EXPECT_EQ(CountFreeChunks(size_class), free_before - 1);
  EXPECT_EQ(reading.Recv(), Bytes(size, 'C'));  // taken and let go by one receiver
  EXPECT_EQ(CountFreeChunks(size_class), free_before - 1);
  for (int i = 1; i < 256; ++i) {
    ASSERT_TRUE(sender.Send("f"));
    ASSERT_EQ(reading.Recv(), "f");
  }
  {
    CapturedOutput captured(CapturedOutput::kStdout);
    ASSERT_TRUE(sender.Send("over"));  // drops the lagging receiver, overwrites the chunk element
    captured.TakeStdout();
  }
  EXPECT_EQ(CountFreeChunks(size_class), free_before);
  EXPECT_EQ(reading.Recv(), "over");
}

// Two receivers on one bit each take part of the other's elements. The one
// that finds the element at its joining index gone takes it for one written
// before it joined and skips it; when that element was a message's first
// fragment, the next one would open the message without its head.
TEST(ShmChannelTest, DroppedReceiverNeverTakesTheNewcomersFragments) {
  const std::string name = UniqueName("chan");
  Endpoint dropped(name, true);
  ShmRing* ring = dropped.ring();
  const uint32_t bit = dropped.channel.own_bit();
  DropAsAWriterDoes(ring, bit);
  Endpoint newcomer(name, true);
  ASSERT_EQ(newcomer.channel.own_bit(), bit);

  ShmHandle counter;
  ASSERT_TRUE(counter.Acquire("__AC_CONN__" + name, 4));
  const uint32_t id = std::atomic_ref<uint32_t>(*static_cast<uint32_t*>(counter.view())).fetch_add(1);
  const std::string message = Bytes(130, 'H');
  const uint32_t stranger = newcomer.channel.conn_id() + 1000;
  const auto fragment = [&](int i) {
    const size_t at = 64 * static_cast<size_t>(i);
    const size_t carried = message.size() - at < 64 ? message.size() - at : 64;
    return FragmentContent(stranger, id, static_cast<int32_t>(message.size() - 64 - at), message.data() + at, carried);
  };
  std::string early;
  std::string got;
  {
    CapturedOutput captured(CapturedOutput::kStderr);
    ASSERT_TRUE(PushElement(ring, fragment(0)));
    early = dropped.Recv();
    ASSERT_TRUE(PushElement(ring, fragment(1)));
    ASSERT_TRUE(PushElement(ring, fragment(2)));
    got = newcomer.Recv();
    captured.TakeStderr();
  }
  EXPECT_EQ(early, "");
  EXPECT_EQ(got.size(), message.size()) << "a message was handed out without its head";
  EXPECT_TRUE(got == message);
}

// A receiver's message must not change after it was handed out: a writer of
// another program that overwrites a chunk element puts the chunk back on the
// free list at once, whoever still reads it, and the next large message of
// that class is written into it.
TEST(ShmChannelTest, ReceivedChunkMessageOutlivesItsChunk) {
  const std::string name = UniqueName("chan");
  const uint64_t size = 335 * 1024 + 100;  // a class no other test uses
  Endpoint receiver(name, true);
  Endpoint sender(name, false);
  ASSERT_TRUE(sender.Send(Bytes(size, 'A')));
  const ShmRingElement& element = sender.ring()->elements[0];
  ASSERT_EQ(element.storage, 1);
  const int32_t chunk_id = ChunkIdOf(element);
  ShmBuffer buffer = ShmChannel::Recv(&receiver.channel, 0);
  ASSERT_EQ(buffer.size(), size);
  // What the other program's overwrite does to the chunk.
  ReturnUnsentChunk(chunk_id, size);
  ASSERT_TRUE(sender.Send(Bytes(size, 'B')));
  EXPECT_TRUE(std::string(static_cast<const char*>(buffer.data()), size) == Bytes(size, 'A'))
      << "the message changed under the receiver";
  buffer.Reset();
  EXPECT_EQ(receiver.Recv(), Bytes(size, 'B'));
}

// Receivers never make a chunk storage: an element naming a class nobody
// sends in is dropped (one line per class), so elements naming every class
// cost a receiver no memory.
TEST(ShmChannelTest, ReceiverDropsElementsNamingAStorageThatDoesNotExist) {
  const std::string name = UniqueName("chan");
  Endpoint receiver(name, true);
  Endpoint sender(name, false);
  const uint32_t stranger = sender.channel.conn_id() + 1000;
  const uint64_t sizes[] = {700 * 1024 + 100, 900 * 1024 + 100};  // classes no other test uses
  CapturedOutput captured(CapturedOutput::kBoth);
  for (int round = 0; round < 2; ++round) {
    for (uint64_t size : sizes) {
      ASSERT_TRUE(PushElement(sender.ring(), ChunkContent(stranger, 0, static_cast<int32_t>(size - 64), 3)));
    }
  }
  ASSERT_TRUE(sender.Send("after"));
  EXPECT_EQ(receiver.Recv(), "after");
  const std::string out = captured.TakeStdout() + captured.TakeStderr();
  for (uint64_t size : sizes) {
    const std::wstring storage = L"Global\\__IPC_SHM____CHUNK_INFO__" + std::to_wstring(ChunkSizeClass(size));
    base::ScopedKernelHandle mapping(::OpenFileMappingW(FILE_MAP_READ, FALSE, storage.c_str()));
    EXPECT_FALSE(mapping.IsValid()) << "the receiver made the storage of class " << ChunkSizeClass(size);
    const std::string line = "storage of class " + std::to_string(ChunkSizeClass(size)) + " ";
    const size_t first = out.find(line);
    EXPECT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find(line, first + 1), std::string::npos) << "logged more than once: " << out;
  }
}

// Threads as senders and receivers of one channel, with blocking sends:
// every message arrives whole, once and in order per sender.
TEST(ShmChannelTest, ConcurrentSendersAndReceiversLoseNothing) {
  const std::string name = UniqueName("chan");
  constexpr uint32_t kSenders = 3;
  constexpr uint32_t kReceivers = 2;
  constexpr uint32_t kCount = 400;
  std::vector<std::unique_ptr<Endpoint>> receivers;
  for (uint32_t r = 0; r < kReceivers; ++r) receivers.push_back(std::make_unique<Endpoint>(name, true));
  std::vector<std::string> failures(kReceivers);
  std::vector<std::thread> threads;
  for (uint32_t r = 0; r < kReceivers; ++r) {
    threads.emplace_back([&, r] {
      ipc_testing::StressVerifier verifier(kSenders, kCount, true);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!verifier.Done() && std::chrono::steady_clock::now() < deadline) {
        ShmBuffer buffer = ShmChannel::Recv(&receivers[r]->channel, 200);
        if (!buffer.empty() && !verifier.Add(buffer.data(), buffer.size())) break;
      }
      if (!verifier.Done()) failures[r] = verifier.error().empty() ? "incomplete" : verifier.error();
    });
  }
  for (uint32_t s = 0; s < kSenders; ++s) {
    threads.emplace_back([&, s] {
      Endpoint sender(name, false);
      for (uint32_t seq = 0; seq < kCount; ++seq) {
        const auto message = ipc_testing::MakeStressMessage(s, seq, ipc_testing::StressSize(s, seq));
        EXPECT_TRUE(ShmChannel::Send(5000, &sender.channel, message.data(), message.size()));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (uint32_t r = 0; r < kReceivers; ++r) EXPECT_EQ(failures[r], "") << "receiver " << r;
}

}  // namespace
}  // namespace ipc
