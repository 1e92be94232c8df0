// The locks of a ring and of a chunk storage are words in shared memory that
// every process of the user can write. Here one is held for good, as such a
// process may hold it (planted_lock.h): each operation that needs it gives up
// the way the protocol lets it fail, and returns; once the word is let go of,
// the channel works as before. On channel names and a size class of each
// case's own.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ipc/chunk_storage.h"
#include "ipc/shm_channel.h"
#include "ipc/shm_ring.h"
#include "ipc/tests/captured_output.h"
#include "ipc/tests/channel_endpoint.h"
#include "ipc/tests/planted_lock.h"
#include "testing/ipc/child_process.h"

namespace ipc {
namespace {

using ipc_testing::UniqueName;

std::string RingName(const std::string& channel) { return "__QU_CONN__64__8__" + channel; }

// A ring whose construction lock is held while the ring is not constructed
// yet is not used: neither a receiver nor a sender opens the channel. A ring
// constructed already is used whatever its construction lock holds.
TEST(HeldLockTest, RingWhoseConstructionLockIsHeldIsNotOpened) {
  LockHolders holders;
  for (const LockHolders::Holder& holder : holders.all()) {
    SCOPED_TRACE(holder.name);
    const std::string name = UniqueName("chan");
    PlantedLock lock(RingName(name), kRingSegmentSize, offsetof(ShmRing, construct_lock));
    lock.Hold(holder.word);
    {
      CapturedOutput captured(CapturedOutput::kStderr);
      Endpoint receiver(name, true);
      Endpoint sender(name, false);
      EXPECT_FALSE(receiver.connected);
      EXPECT_FALSE(sender.connected);
      EXPECT_FALSE(sender.Send("nobody"));
      EXPECT_EQ(receiver.Recv(2000), "");
      const std::string err = captured.TakeStderr();
      EXPECT_NE(err.find("construction lock held past"), std::string::npos) << err;
    }
    EXPECT_EQ(lock.word(), holder.word) << "the lock was taken from a holder that lives on";
    lock.LetGo();
    Endpoint receiver(name, true);
    Endpoint sender(name, false);
    ASSERT_TRUE(receiver.connected);
    ASSERT_TRUE(sender.Send("once let go"));
    EXPECT_EQ(receiver.Recv(5000), "once let go");
  }
  const std::string name = UniqueName("chan");
  PlantedLock lock(RingName(name), kRingSegmentSize, offsetof(ShmRing, construct_lock));
  lock.bytes()[offsetof(ShmRing, constructed)] = 1;
  lock.Hold(1);
  Endpoint receiver(name, true);
  Endpoint sender(name, false);
  ASSERT_TRUE(receiver.connected);
  ASSERT_TRUE(sender.Send("constructed before"));
  EXPECT_EQ(receiver.Recv(5000), "constructed before");
}

// A receiver that finds the ring's claim lock held claims no bit: it is not
// connected, and each receive tries once more, waiting for the lock no
// longer than the library's bound, timeout or not. Once the lock is let go
// of, the next receive joins.
TEST(HeldLockTest, ReceiverWhoseClaimLockIsHeldJoinsOnlyOnceItIsLetGo) {
  LockHolders holders;
  for (const LockHolders::Holder& holder : holders.all()) {
    SCOPED_TRACE(holder.name);
    const std::string name = UniqueName("chan");
    Endpoint sender(name, false);
    ASSERT_TRUE(sender.connected);
    PlantedLock lock(RingName(name), kRingSegmentSize, offsetof(ShmRing, claim_lock));
    lock.Hold(holder.word);
    CapturedOutput captured(CapturedOutput::kStderr);
    Endpoint receiver(name, true);
    EXPECT_FALSE(receiver.connected);
    EXPECT_EQ(receiver.channel.own_bit(), 0u);
    EXPECT_EQ(RingReceivers(sender.ring()), 0u);
    EXPECT_FALSE(sender.Send("nobody"));
    EXPECT_EQ(receiver.Recv(0), "");
    EXPECT_EQ(receiver.Recv(20000), "");
    EXPECT_EQ(receiver.channel.own_bit(), 0u);
    const std::string err = captured.TakeStderr();
    EXPECT_NE(err.find("claim lock held past"), std::string::npos) << err;
    EXPECT_EQ(lock.word(), holder.word) << "the lock was taken from a holder that lives on";

    lock.LetGo();
    EXPECT_EQ(receiver.Recv(0), "");
    EXPECT_NE(receiver.channel.own_bit(), 0u);
    ASSERT_TRUE(sender.Send("once let go"));
    EXPECT_EQ(receiver.Recv(5000), "once let go");
  }
}

// A receiver that leaves while the claim lock is held gives its bit back all
// the same, as the other programs' disconnect does, and only its own: what
// it left unread holds no writer up, and the receiver that stays hears on.
TEST(HeldLockTest, ReceiverLeavingWhileTheClaimLockIsHeldGivesItsBitBack) {
  LockHolders holders;
  for (const LockHolders::Holder& holder : holders.all()) {
    SCOPED_TRACE(holder.name);
    const std::string name = UniqueName("chan");
    Endpoint staying(name, true);
    auto leaving = std::make_unique<Endpoint>(name, true);
    Endpoint sender(name, false);
    ASSERT_TRUE(staying.connected);
    ASSERT_TRUE(leaving->connected);
    const uint32_t stays = staying.channel.own_bit();
    const uint32_t leaves = leaving->channel.own_bit();
    ASSERT_TRUE(sender.Send("left unread"));
    EXPECT_EQ(staying.Recv(0), "left unread");
    {
      PlantedLock lock(RingName(name), kRingSegmentSize, offsetof(ShmRing, claim_lock));
      lock.Hold(holder.word);
      CapturedOutput captured(CapturedOutput::kStderr);
      leaving.reset();
      EXPECT_EQ(RingReceivers(sender.ring()), stays);
      const std::string err = captured.TakeStderr();
      EXPECT_NE(err.find("claim lock held past"), std::string::npos) << err;
      EXPECT_EQ(lock.word(), holder.word) << "the lock was taken from a holder that lives on";
    }
    EXPECT_EQ(RingReceivers(sender.ring()) & leaves, 0u);
    CapturedOutput captured(CapturedOutput::kStdout);
    for (uint32_t i = 0; i < kRingElements; ++i) ASSERT_TRUE(sender.Send("m" + std::to_string(i))) << i;
    for (uint32_t i = 0; i < kRingElements; ++i) ASSERT_EQ(staying.Recv(0), "m" + std::to_string(i)) << i;
    const std::string out = captured.TakeStdout();
    EXPECT_EQ(out.find("force_push"), std::string::npos) << out;
    EXPECT_EQ(staying.channel.resyncs(), 0u);
  }
}

// A receiver that a writer dropped finds out on its next receive and would
// rejoin: with the claim lock held it leaves instead, keeping no bit, and
// the receive after the lock is let go of joins again.
TEST(HeldLockTest, DroppedReceiverRejoinsOnlyOnceTheClaimLockIsLetGo) {
  LockHolders holders;
  for (const LockHolders::Holder& holder : holders.all()) {
    SCOPED_TRACE(holder.name);
    const std::string name = UniqueName("chan");
    Endpoint silent(name, true);
    Endpoint sender(name, false);
    for (uint32_t i = 0; i < kRingElements; ++i) ASSERT_TRUE(sender.Send("m" + std::to_string(i))) << i;
    {
      CapturedOutput captured(CapturedOutput::kStdout);
      EXPECT_FALSE(sender.Send("overwrites"));  // drops the only receiver
    }
    for (uint32_t i = 0; i < kRingElements; ++i) ASSERT_EQ(silent.Recv(0), "m" + std::to_string(i)) << i;
    PlantedLock lock(RingName(name), kRingSegmentSize, offsetof(ShmRing, claim_lock));
    lock.Hold(holder.word);
    {
      CapturedOutput captured(CapturedOutput::kStderr);
      EXPECT_EQ(silent.Recv(0), "");
      const std::string err = captured.TakeStderr();
      EXPECT_NE(err.find("lost its place"), std::string::npos) << err;
      EXPECT_NE(err.find("claim lock held past"), std::string::npos) << err;
    }
    EXPECT_EQ(silent.channel.own_bit(), 0u);
    EXPECT_EQ(RingReceivers(sender.ring()), 0u);
    EXPECT_EQ(lock.word(), holder.word) << "the lock was taken from a holder that lives on";

    lock.LetGo();
    EXPECT_EQ(silent.Recv(0), "");
    EXPECT_NE(silent.channel.own_bit(), 0u);
    ASSERT_TRUE(sender.Send("heard again"));
    EXPECT_EQ(silent.Recv(5000), "heard again");
  }
}

// A chunk whose release finds its storage's lock held is not put back from
// under the holder: it stays taken, said on the standard error stream. Once
// the lock is let go of, a release puts a chunk back as ever.
TEST(HeldLockTest, ChunkReleasedWhileItsStorageLockIsHeldStaysTaken) {
  struct Release {
    const char* name;
    std::function<void(int32_t id, uint64_t size)> run;
  };
  const std::vector<Release> releases = {
      {"by its last receiver", [](int32_t id, uint64_t size) { recycle_storage(new ChunkRelease{id, 0b1}, size); }},
      {"by the writer that overwrites it", [](int32_t id, uint64_t size) { release_storage(id, size, 0b1); }},
      {"unsent", [](int32_t id, uint64_t size) { ReturnUnsentChunk(id, size); }},
  };
  constexpr uint64_t kSize = 11 * 1024 + 300;  // a class (12,288 bytes) no other test uses
  const uint64_t size_class = ChunkSizeClass(kSize);
  LockHolders holders;
  for (const LockHolders::Holder& holder : holders.all()) {
    for (const Release& release : releases) {
      SCOPED_TRACE(holder.name + ", " + release.name);
      const AcquiredChunk chunk = AcquireStorage(kSize, 0b1);
      ASSERT_NE(chunk.data, nullptr);
      {
        // The storage's lock: the word at offset 36 of its header.
        PlantedLock lock("__CHUNK_INFO__" + std::to_string(size_class), StorageSize(size_class), 36);
        lock.Hold(holder.word);
        CapturedOutput captured(CapturedOutput::kStderr);
        release.run(chunk.id, kSize);
        const std::string err = captured.TakeStderr();
        EXPECT_NE(err.find("left taken"), std::string::npos) << err;
        EXPECT_EQ(lock.word(), holder.word) << "the lock was taken from a holder that lives on";
      }
      EXPECT_FALSE(ChunkIsFree(chunk.id, kSize));
      EXPECT_EQ(CountFreeChunks(size_class), kChunksPerStorage - 1);
      ReturnUnsentChunk(chunk.id, kSize);
      EXPECT_TRUE(ChunkIsFree(chunk.id, kSize));
      EXPECT_EQ(CountFreeChunks(size_class), kChunksPerStorage);
    }
  }
}

}  // namespace
}  // namespace ipc
