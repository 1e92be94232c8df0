// This code's channel beside the product's other programs, whose every step
// on the ring is taken by the rig's ring peer (testing/ipc/ring_peer.cc), one
// process per step, lined up in the order that makes each fault happen.
// Each case's channel and chunk size class are its own.
#include <windows.h>

#include <atomic>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ipc/chunk_storage.h"
#include "ipc/shm_channel.h"
#include "ipc/shm_ring.h"
#include "ipc/shm_segment.h"
#include "ipc/shm_sync.h"
#include "ipc/tests/captured_output.h"
#include "ipc/tests/channel_endpoint.h"
#include "testing/ipc/child_process.h"

namespace ipc {
// Its own namespace: the test program is built as one unit.
namespace literal_peer_steps {
namespace {

using ipc_testing::ChildProcess;
using ipc_testing::NamedEvent;
using ipc_testing::UniqueName;

const std::wstring& PeerPath() {
  static const std::wstring path = ipc_testing::ToWindowsPath(QL_RING_PEER_EXE);
  return path;
}

// Runs one step of the other programs to its end; its exit code.
std::optional<DWORD> Step(const std::vector<std::string>& args) {
  ChildProcess peer;
  if (!peer.Start(PeerPath(), args)) return std::nullopt;
  return peer.Wait(60000);
}

std::string Bytes(size_t size, char fill) { return std::string(size, fill); }
std::string Fill(char fill) { return std::to_string(static_cast<unsigned char>(fill)); }

uint32_t Mask(ShmRing* ring) { return std::atomic_ref<uint32_t>(ring->receivers).load(); }

// What the steps inside this code's send need to know.
struct Interleave {
  std::string name;
  uint64_t other_size = 0;
  std::string copied;
  std::string hold;
  ChildProcess other_sender;
  bool ok = false;
};
Interleave* g_interleave = nullptr;

// This code's sender has taken chunk c and copied its message there.
void ForcedWriteAndAnotherSenderTakeTheChunk(ShmChannel*, int32_t) {
  Interleave& at = *g_interleave;
  // A forced write over the oldest slot, whose element names c and is unread
  // by a connected receiver: it drops that receiver and puts c back on the
  // free list at once.
  const std::optional<DWORD> forced =
      Step({"put", "--channel", at.name, "--size", "8", "--count", "1", "--timeout", "0", "--fill", Fill('F')});
  // Another sender takes c, copies its own message there, and stops before
  // its push.
  NamedEvent copied(at.copied);
  at.ok = forced == 0u &&
          at.other_sender.Start(PeerPath(), {"put", "--channel", at.name, "--size", std::to_string(at.other_size),
                                             "--count", "1", "--timeout", "0", "--fill", Fill('Z'), "--copied",
                                             at.copied, "--hold", at.hold}) &&
          copied.Wait(60000);
}

// This code's sender takes chunk c; the other programs' forced write frees c
// (the element it overwrites names c); another sender of theirs takes c and
// writes its message; this code's sender then claims its slot naming c. The
// receiver must find that c no longer holds the message the element names
// and drop it as lost, not hand out the other message's bytes under it, and
// it must still get the other message whole.
TEST(LiteralPeerStepsTest, ChunkFreedUnderItsSenderAndRefilledIsDroppedAsLost) {
  const std::string name = UniqueName("literal-chunk");
  const uint64_t size = 341 * 1024 + 100;  // a class no other test uses
  const uint64_t other_size = size + 200;  // the same class
  const std::string channel[] = {"--channel", name};
  auto with = [&](std::vector<std::string> args) {
    args.insert(args.begin() + 1, std::begin(channel), std::end(channel));
    return args;
  };

  // This process holds the channel's segments and the class's storage from
  // the start: each step's process lets go of them when it ends.
  Endpoint sender(name, false);
  ASSERT_TRUE(sender.connected);
  ASSERT_NE(chunk_storages(ChunkSizeClass(size)), nullptr);

  // A chunk element E0 sits in the oldest slot, read by every receiver its
  // chunk waited for, so its chunk c is free; a newcomer took the bit of a
  // receiver that left E0 unread, so E0 still waits for a connected
  // receiver.
  ASSERT_EQ(Step(with({"join"})), 0u);  // bit 0x1
  ASSERT_EQ(Step(with({"join"})), 0u);  // bit 0x2
  ASSERT_EQ(Step(with({"put", "--size", std::to_string(size), "--fill", Fill('A')})), 0u);
  Endpoint receiver(name, true);
  ASSERT_TRUE(receiver.connected);
  ShmRing* ring = receiver.ring();
  ASSERT_EQ(receiver.channel.own_bit(), 0x4u);
  const int32_t chunk = ChunkIdOf(ring->elements[0]);
  ASSERT_EQ(ring->elements[0].storage, 1);
  ASSERT_EQ(Step(with({"leave", "--bit", "1"})), 0u);
  ASSERT_EQ(Step(with({"take", "--bit", "2", "--cursor", "0"})), 0u);
  ASSERT_EQ(Step(with({"leave", "--bit", "2"})), 0u);
  ASSERT_TRUE(ChunkIsFree(chunk, size));
  ASSERT_EQ(Step(with({"join"})), 0u);  // bit 0x1 again, unread in E0
  ASSERT_EQ(Mask(ring), 0x5u);
  // The rest of the lap, which this code's receiver reads.
  ASSERT_EQ(Step(with({"put", "--size", "8", "--count", "255", "--fill", Fill('s')})), 0u);
  for (int i = 1; i < 256; ++i) ASSERT_EQ(receiver.Recv(), Bytes(8, 's')) << i;

  Interleave interleave;
  interleave.name = name;
  interleave.other_size = other_size;
  interleave.copied = UniqueName("copied");
  interleave.hold = UniqueName("hold");
  NamedEvent hold(interleave.hold);
  g_interleave = &interleave;
  SetSendChunkHookForTesting(&ForcedWriteAndAnotherSenderTakeTheChunk);
  const bool sent = sender.Send(Bytes(size, 'B'));
  SetSendChunkHookForTesting(nullptr);
  g_interleave = nullptr;
  ASSERT_TRUE(interleave.ok);
  EXPECT_TRUE(sent);
  hold.Set();  // the other sender pushes its element now
  ASSERT_EQ(interleave.other_sender.Wait(60000), 0u);
  ASSERT_EQ(ChunkIdOf(ring->elements[1]), chunk);
  ASSERT_EQ(ChunkIdOf(ring->elements[2]), chunk);

  testing::internal::CaptureStderr();
  std::vector<std::string> got;
  for (std::string message = receiver.Recv(); !message.empty(); message = receiver.Recv()) got.push_back(message);
  testing::internal::GetCapturedStderr();
  for (const std::string& message : got) {
    EXPECT_FALSE(message.size() == size && message != Bytes(size, 'B'))
        << "another message's bytes handed out under this code's element";
  }
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(got.front() == Bytes(8, 'F')) << "the forced write's message: " << got.front().size() << " bytes";
  EXPECT_TRUE(got.back() == Bytes(other_size, 'Z'))
      << "the other sender's message lost: " << got.back().size() << " bytes came last";
}

// This code's receiver is dropped by the other programs' forced write and
// finds out on its next receive, before a newcomer of theirs joins: it
// rejoins on a bit of its own, and the newcomer gets another. Each reads its
// own messages, and the first one's leaving takes nothing from the newcomer.
TEST(LiteralPeerStepsTest, DroppedReceiverRejoinsBesideANewcomerAndLeavesItsBitAlone) {
  const std::string name = UniqueName("literal-drop");
  Endpoint receiver(name, true);
  ASSERT_TRUE(receiver.connected);
  ShmRing* ring = receiver.ring();
  ASSERT_EQ(receiver.channel.own_bit(), 0x1u);
  // A whole lap the receiver does not read, then a forced write that drops
  // it: nobody is left, so the overwrite itself fails.
  ASSERT_EQ(Step({"put", "--channel", name, "--size", "8", "--count", "256", "--fill", Fill('a')}), 0u);
  ASSERT_EQ(Step({"put", "--channel", name, "--size", "8", "--count", "1", "--fill", Fill('f')}), 1u);
  ASSERT_EQ(Mask(ring), 0u);
  {
    CapturedOutput captured(CapturedOutput::kStderr);
    // What was written for it before the drop it still reads; then it finds
    // its bit gone and takes one again.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(receiver.Recv(), Bytes(8, 'a')) << i;
    EXPECT_EQ(receiver.Recv(), "");
    captured.TakeStderr();
  }
  ASSERT_EQ(receiver.channel.own_bit(), 0x1u);
  ASSERT_EQ(Step({"join", "--channel", name}), 0u);  // the newcomer: bit 0x2, cursor 256
  ASSERT_EQ(Mask(ring), 0x3u);
  ASSERT_EQ(Step({"put", "--channel", name, "--size", "8", "--count", "1", "--fill", Fill('n')}), 0u);
  EXPECT_EQ(receiver.Recv(), Bytes(8, 'n'));
  ShmChannel::Disconnect(&receiver.channel);

  EXPECT_EQ(Mask(ring), 0x2u) << "the newcomer's bit was taken away, or the leaver's stayed";
  EXPECT_EQ(Step({"take", "--channel", name, "--bit", "2", "--cursor", "256"}), 0u)
      << "the newcomer's message is gone";
}

// The other programs' writers count an element claimed before a forced
// write as free, read or not: after a forced write that drops another
// receiver, they overwrite what this code's receiver has not read yet, and
// it loses its place though its bit was never taken from it. Rejoining, it
// goes on with that bit; leaving, it gives it back. Either way no bit of it
// stays in the mask for writers to wait for, read by nobody, until a forced
// write drops it a lap later.
TEST(LiteralPeerStepsTest, ReceiverThatLostItsPlaceAfterAForcedWriteLeavesNoBitBehind) {
  enum class Then { kRejoin, kLeave };
  struct Case {
    const char* name;
    Then then;
  };
  const Case cases[] = {{"rejoining", Then::kRejoin}, {"leaving", Then::kLeave}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = UniqueName("literal-epoch");
    Endpoint receiver(name, true);
    ASSERT_TRUE(receiver.connected);
    ShmRing* ring = receiver.ring();
    ASSERT_EQ(receiver.channel.own_bit(), 0x1u);
    ASSERT_EQ(Step({"join", "--channel", name}), 0u);  // bit 0x2, reads nothing
    ASSERT_EQ(Step({"put", "--channel", name, "--size", "8", "--count", "256", "--fill", Fill('a')}), 0u);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(receiver.Recv(), Bytes(8, 'a')) << i;
    // Slot 0 is unread by the other receiver: the forced write drops it and
    // moves the epoch.
    {
      CapturedOutput captured(CapturedOutput::kStdout);
      ASSERT_EQ(Step({"put", "--channel", name, "--size", "8", "--count", "1", "--fill", Fill('f')}), 0u);
    }
    ASSERT_EQ(Mask(ring), 0x1u);
    if (c.then == Then::kRejoin) {
      // The next 200 writes go over slots 1 to 200; the one in slot 200 is
      // the first this receiver had not read.
      ASSERT_EQ(Step({"put", "--channel", name, "--size", "8", "--count", "200", "--fill", Fill('b')}), 0u);
      {
        CapturedOutput captured(CapturedOutput::kStderr);
        // It rejoins at the write index: nothing is there yet.
        EXPECT_EQ(receiver.Recv(), "");
        EXPECT_NE(captured.TakeStderr().find("lost its place"), std::string::npos);
      }
      EXPECT_EQ(Mask(ring), receiver.channel.own_bit()) << "a bit left behind";
      EXPECT_EQ(receiver.channel.own_bit(), 0x1u);
      // And it hears what comes next.
      ASSERT_EQ(Step({"put", "--channel", name, "--size", "8", "--count", "1", "--fill", Fill('z')}), 0u);
      EXPECT_EQ(receiver.Recv(), Bytes(8, 'z'));
    } else {
      ShmChannel::Disconnect(&receiver.channel);
      EXPECT_EQ(Mask(ring), 0u) << "a bit left behind";
    }
  }
}

// Space in the ring comes from the receiver that takes the element a lap
// behind the write index. A sender of the other programs that waits for
// space there is woken by that very take, as their receivers wake it after
// every take, not later.
TEST(LiteralPeerStepsTest, PeerSenderWaitingForSpaceIsWokenByTheTakeThatFreesItsSlot) {
  const std::string name = UniqueName("literal-space");
  Endpoint receiver(name, true);
  ASSERT_TRUE(receiver.connected);
  ASSERT_EQ(Step({"put", "--channel", name, "--size", "8", "--count", "256", "--fill", Fill('a')}), 0u);
  ShmHandle space_waiters;
  ASSERT_TRUE(space_waiters.Acquire("_cond_shm__waiter_cond___WT_CONN__" + name, 4));
  const auto counted = [&] { return std::atomic_ref<int32_t>(*static_cast<int32_t*>(space_waiters.view())).load(); };
  ChildProcess waiting;
  ASSERT_TRUE(waiting.Start(PeerPath(), {"put", "--channel", name, "--size", "8", "--count", "1", "--timeout", "60000",
                                        "--fill", Fill('w')}));
  for (int i = 0; i < 60000 && counted() == 0; ++i) ::Sleep(1);
  ASSERT_EQ(counted(), 1) << "the sender never waited";
  // Counted, it sleeps once it has let go of the waiter's mutex.
  NamedMutex waiter_lock;
  ASSERT_TRUE(waiter_lock.Open("_waiter_lock___WT_CONN__" + name));
  ASSERT_TRUE(waiter_lock.Lock());
  ASSERT_TRUE(waiter_lock.Unlock());
  ASSERT_EQ(counted(), 1) << "the sender found room before it slept";

  ASSERT_EQ(receiver.Recv(), Bytes(8, 'a'));
  EXPECT_EQ(counted(), 0) << "the sender still sleeps after the take that freed its slot";
  EXPECT_EQ(waiting.Wait(60000), 0u);
  for (int i = 1; i < 256; ++i) ASSERT_EQ(receiver.Recv(), Bytes(8, 'a')) << i;
  EXPECT_EQ(receiver.Recv(), Bytes(8, 'w'));
}

// What the read waiter counts when the first element of a message has just
// been written and announced.
std::string g_read_waiters;
int32_t g_counted_after_first = -1;

void CountReadWaitersAfterTheFirstElement(ShmChannel*) {
  ShmHandle counter;
  if (counter.Acquire(g_read_waiters, 4)) {
    g_counted_after_first = std::atomic_ref<int32_t>(*static_cast<int32_t*>(counter.view())).load();
  }
}

// A receiver of the other programs that sleeps on the read waiter wakes for
// each element written, as their senders announce each one: the first
// fragment of a long message wakes it, not the 32nd or the last.
TEST(LiteralPeerStepsTest, PeerReceiverIsWokenByTheFirstElementOfAMessage) {
  const std::string name = UniqueName("literal-read");
  const uint64_t size = 6 * 1024 + 100;  // 98 fragments once the class (7168, this case's own) is full
  std::vector<int32_t> taken;
  for (AcquiredChunk c = AcquireStorage(size, 0); c.data != nullptr; c = AcquireStorage(size, 0)) taken.push_back(c.id);
  ASSERT_EQ(taken.size(), static_cast<size_t>(kChunksPerStorage));
  Endpoint receiver(name, true);  // so that the send has someone to send to
  Endpoint sender(name, false);
  ASSERT_TRUE(receiver.connected);
  const std::string tested = UniqueName("tested");
  const std::string go = UniqueName("go");
  NamedEvent tested_event(tested);
  NamedEvent go_event(go);
  ChildProcess waiter;
  ASSERT_TRUE(waiter.Start(PeerPath(), {"wait", "--channel", name, "--timeout", "60000", "--tested", tested, "--go", go}));
  ASSERT_TRUE(tested_event.Wait(60000));
  go_event.Set();
  g_read_waiters = "_cond_shm__waiter_cond___RD_CONN__" + name;
  ShmHandle read_waiters;
  ASSERT_TRUE(read_waiters.Acquire(g_read_waiters, 4));
  const auto counted = [&] { return std::atomic_ref<int32_t>(*static_cast<int32_t*>(read_waiters.view())).load(); };
  for (int i = 0; i < 60000 && counted() == 0; ++i) ::Sleep(1);
  ASSERT_EQ(counted(), 1) << "the receiver never slept";
  NamedMutex waiter_lock;
  ASSERT_TRUE(waiter_lock.Open("_waiter_lock___RD_CONN__" + name));
  ASSERT_TRUE(waiter_lock.Lock());
  ASSERT_TRUE(waiter_lock.Unlock());

  g_counted_after_first = -1;
  SetSendElementHookForTesting(&CountReadWaitersAfterTheFirstElement);
  const std::string message = Bytes(size, 'm');
  EXPECT_TRUE(sender.Send(message));
  SetSendElementHookForTesting(nullptr);
  EXPECT_EQ(g_counted_after_first, 0) << "the receiver slept on through the first element";
  EXPECT_EQ(waiter.Wait(60000), 0u);
  EXPECT_EQ(receiver.Recv(), message);
  for (int32_t id : taken) ReturnUnsentChunk(id, size);
}

// Chunk messages of the other programs, whatever their senders leave in the
// bytes the layout gives no value (the element's padding, the chunk's
// unused word): zeros, the bytes of this code's elements and chunks from the
// lap before, or a fill. Every one arrives whole, and every chunk is free
// again once they are read.
TEST(LiteralPeerStepsTest, PeerChunkMessagesArriveWhateverItsUndefinedBytesHold) {
  struct Case {
    const char* name;
    const char* undefined;
  };
  const Case cases[] = {{"zeros", "zero"}, {"the slot's and the chunk's last bytes", "last"}, {"a fill", "0xCC"}};
  const uint64_t size = 23 * 1024 + 100;  // a class (24576) no other test uses
  const uint64_t size_class = ChunkSizeClass(size);
  constexpr int kPeerMessages = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = UniqueName("literal-undefined");
    Endpoint receiver(name, true);
    Endpoint sender(name, false);
    ASSERT_TRUE(receiver.connected);
    ShmRing* ring = receiver.ring();
    // A lap of this code's chunk messages, each read at once: every slot
    // holds this code's element with its marks, and the chunks its words.
    for (int i = 0; i < 256; ++i) {
      const std::string own = Bytes(size, static_cast<char>('A' + i % 26));
      ASSERT_TRUE(sender.Send(own)) << i;
      ASSERT_EQ(receiver.Recv(), own) << i;
    }
    ASSERT_EQ(CountFreeChunks(size_class), kChunksPerStorage);
    ASSERT_EQ(Step({"put", "--channel", name, "--size", std::to_string(size), "--count", std::to_string(kPeerMessages),
                    "--fill", Fill('p'), "--undefined", c.undefined}),
              0u);
    ASSERT_EQ(ring->elements[0].storage, 1);
    int delivered = 0;
    {
      CapturedOutput captured(CapturedOutput::kBoth);
      for (std::string got = receiver.Recv(); !got.empty(); got = receiver.Recv()) {
        EXPECT_EQ(got, Bytes(size, 'p'));
        ++delivered;
      }
    }
    EXPECT_EQ(delivered, kPeerMessages);
    EXPECT_EQ(CountFreeChunks(size_class), kChunksPerStorage) << "chunks left taken";
    EXPECT_EQ(Mask(ring), receiver.channel.own_bit());
  }
}

// A chunk message of the other programs in a class this code never maps
// whole (above 1 MiB): the receiver drops it, says so, and still gives its
// bit in the chunk back, so that the chunk is free again.
TEST(LiteralPeerStepsTest, PeerChunkMessageOfAClassNotMappedHereGivesItsChunkBack) {
  const std::string name = UniqueName("literal-unmapped");
  const uint64_t size = (1ull << 20) + 2000;
  const uint64_t size_class = ChunkSizeClass(size);
  ASSERT_FALSE(HasChunkClass(size));
  // Held here, so that the storage outlives the peer that makes it.
  ShmHandle storage(true);
  ASSERT_TRUE(storage.Acquire("__CHUNK_INFO__" + std::to_string(size_class), StorageSize(size_class)));
  const auto* base = static_cast<const uint8_t*>(storage.view());
  Endpoint receiver(name, true);
  ASSERT_TRUE(receiver.connected);
  ASSERT_EQ(Step({"put", "--channel", name, "--size", std::to_string(size), "--count", "1", "--fill", Fill('u')}), 0u);
  ASSERT_EQ(receiver.ring()->elements[0].storage, 1);
  const int32_t id = ChunkIdOf(receiver.ring()->elements[0]);
  ASSERT_EQ(id, 0);
  const auto pending = [&] {
    return std::atomic_ref<const uint32_t>(*reinterpret_cast<const uint32_t*>(base + kStorageHeaderSize)).load();
  };
  ASSERT_EQ(pending(), receiver.channel.own_bit());
  std::string err;
  {
    CapturedOutput captured(CapturedOutput::kStderr);
    EXPECT_EQ(receiver.Recv(), "");
    err = captured.TakeStderr();
  }
  EXPECT_NE(err.find("chunk class is not mapped here"), std::string::npos) << err;
  EXPECT_EQ(pending(), 0u) << "the receiver kept its bit in the chunk";
  EXPECT_EQ(base[32], 0) << "the chunk is not back at the head of the free list";
}

// A receiver of the other programs tests its predicate under the read
// waiter's mutex and only then counts itself as waiting. A send that lands
// in between, and finds nobody counted, must still reach it through the
// waiter's handshake, or the receiver sleeps its whole time-out with a
// message waiting.
TEST(LiteralPeerStepsTest, BroadcastReachesAWaiterThatTestedButHasNotCountedItself) {
  const std::string name = UniqueName("literal-wait");
  Endpoint receiver(name, true);  // so that a send has someone to send to
  Endpoint sender(name, false);
  ASSERT_TRUE(receiver.connected);
  const std::string tested = UniqueName("tested");
  const std::string go = UniqueName("go");
  NamedEvent tested_event(tested);
  NamedEvent go_event(go);
  ChildProcess waiter;
  ASSERT_TRUE(waiter.Start(PeerPath(), {"wait", "--channel", name, "--timeout", "20000", "--tested", tested, "--go", go}));
  ASSERT_TRUE(tested_event.Wait(60000));
  // The waiter holds the mutex and is not counted: the send's broadcast runs
  // now, on a thread of its own since the handshake waits for the mutex.
  auto send = std::async(std::launch::async, [&] { return sender.Send("wake"); });
  EXPECT_TRUE(send.get());
  go_event.Set();
  EXPECT_EQ(waiter.Wait(60000), 0u) << "the waiter slept its time-out with a message waiting";
}

}  // namespace
}  // namespace literal_peer_steps
}  // namespace ipc
