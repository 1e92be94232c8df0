// The ring protocol on a ring in private memory, driven by threads: the
// layout is the same bytes the channel maps from a named segment.
#include "ipc/shm_ring.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ipc/chunk_storage.h"
#include "ipc/tests/captured_output.h"
#include "ipc/tests/ring_writer_moves.h"

namespace ipc {
namespace {

constexpr uint32_t kLapBytes = kRingElements;

struct Ring {
  Ring() : ring(std::make_unique<ShmRing>()) { ConstructRing(ring.get()); }
  ShmRing* get() { return ring.get(); }
  std::unique_ptr<ShmRing> ring;
};

RingCursor Join(ShmRing* ring) {
  RingCursor cursor;
  JoinRing(ring, cursor);
  return cursor;
}

// An element whose 64 bytes follow from (conn, msg), so a mixed copy shows.
struct Payload {
  uint8_t bytes[kElementDataSize];
};

Payload MakePayload(uint32_t conn, uint32_t msg) {
  Payload payload;
  for (uint32_t i = 0; i < kElementDataSize; ++i) payload.bytes[i] = static_cast<uint8_t>(conn * 37 + msg * 11 + i);
  return payload;
}

bool Matches(const ElementSnapshot& element) {
  const Payload expected = MakePayload(element.conn_id, element.msg_id);
  return element.remain == 0 && element.storage == 0 &&
         std::memcmp(element.data, expected.bytes, kElementDataSize) == 0;
}

bool Push(ShmRing* ring, uint32_t conn, uint32_t msg, bool force = false) {
  const Payload payload = MakePayload(conn, msg);
  const ElementContent content = FragmentContent(conn, msg, 0, payload.bytes, kElementDataSize);
  return force ? force_push(ring, content) : PushElement(ring, content);
}

// Pushes conn 1's elements first to kLapBytes - 1, each read at once by
// every one of `readers`.
void PushReadBy(ShmRing* ring, uint32_t first, std::initializer_list<RingCursor*> readers) {
  ElementSnapshot element;
  for (uint32_t i = first; i < kLapBytes; ++i) {
    ASSERT_TRUE(Push(ring, 1, i)) << i;
    for (RingCursor* reader : readers) ASSERT_EQ(PopElement(ring, *reader, &element), PopResult::kElement) << i;
  }
}

uint64_t& CommitOf(ShmRing* ring, uint32_t lap) { return ring->elements[lap % kRingElements].commit; }

TEST(ShmRingTest, LayoutMatchesTheWire) {
  EXPECT_EQ(sizeof(ShmRing), 0x6100u);
  EXPECT_EQ(offsetof(ShmRing, write_index), 64u);
  EXPECT_EQ(offsetof(ShmRing, epoch), 128u);
  EXPECT_EQ(offsetof(ShmRing, elements), 192u);
  EXPECT_EQ(offsetof(ShmRingElement, readers), 80u);
  EXPECT_EQ(offsetof(ShmRingElement, commit), 88u);
}

TEST(ShmRingTest, WithoutReceiversNothingIsWritten) {
  Ring ring;
  EXPECT_FALSE(Push(ring.get(), 1, 0));
  EXPECT_FALSE(Push(ring.get(), 1, 0, true));
  EXPECT_EQ(RingWriteIndex(ring.get()), 0u);
}

TEST(ShmRingTest, OneSilentReceiverLetsExactly256ElementsIn) {
  Ring ring;
  Join(ring.get());
  for (uint32_t i = 0; i < kLapBytes; ++i) ASSERT_TRUE(Push(ring.get(), 1, i)) << i;
  EXPECT_FALSE(Push(ring.get(), 1, 256));
  EXPECT_EQ(RingWriteIndex(ring.get()), 256u);
  EXPECT_EQ(CommitOf(ring.get(), 0), ~uint64_t{0});
}

TEST(ShmRingTest, ForcingPastTheOnlyReceiverDropsItAndWritesNothing) {
  Ring ring;
  Join(ring.get());
  for (uint32_t i = 0; i < kLapBytes; ++i) ASSERT_TRUE(Push(ring.get(), 1, i));
  testing::internal::CaptureStdout();
  EXPECT_FALSE(Push(ring.get(), 1, 256, true));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("force_push: k = 0, cc = 1, rem_cc = 1\n"), std::string::npos) << out;
  EXPECT_EQ(RingReceivers(ring.get()), 0u);
  EXPECT_EQ(RingWriteIndex(ring.get()), 256u);
}

TEST(ShmRingTest, ForcingDropsOnlyTheLaggardWhichThenSeesItsPlaceLost) {
  Ring ring;
  RingCursor lagging = Join(ring.get());
  RingCursor keeping_up = Join(ring.get());
  ElementSnapshot element;
  ASSERT_NO_FATAL_FAILURE(PushReadBy(ring.get(), 0, {&keeping_up}));
  ASSERT_FALSE(Push(ring.get(), 1, 256));
  {
    CapturedOutput captured(CapturedOutput::kStdout);
    ASSERT_TRUE(Push(ring.get(), 1, 256, true));
    captured.TakeStdout();
  }
  EXPECT_EQ(RingReceivers(ring.get()), keeping_up.bit);
  EXPECT_NE(RingEpoch(ring.get()), 0u);
  ASSERT_EQ(PopElement(ring.get(), keeping_up, &element), PopResult::kElement);
  EXPECT_EQ(element.msg_id, 256u);
  EXPECT_EQ(PopElement(ring.get(), lagging, &element), PopResult::kLost);
}

// The takeover time for one case.
class ScopedTakeover {
 public:
  explicit ScopedTakeover(uint32_t ms) { SetInFlightTakeoverMsForTesting(ms); }
  ~ScopedTakeover() { SetInFlightTakeoverMsForTesting(0); }
  ScopedTakeover(const ScopedTakeover&) = delete;
  ScopedTakeover& operator=(const ScopedTakeover&) = delete;
};

// Another writer that waited at the same full slot finds the receiver
// behind there too, while the first is dropping it: it looks in the middle
// of the drop (the epoch moved, the bit not gone yet) and gets a second to
// drop it again (a writer of this code waits for the first's drop instead,
// so the second always passes in full).
std::atomic<bool> g_other_writer_done{false};
std::thread g_other_writer;

void OtherStuckWriterLooksMidDrop(ShmRing* ring, uint32_t) {
  g_other_writer = std::thread([ring] {
    EXPECT_TRUE(Push(ring, 2, 500, true));
    g_other_writer_done = true;
  });
  for (int i = 0; i < 100 && !g_other_writer_done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void KeepClaimEpoch(void* context, const ElementSnapshot&, uint64_t claim_epoch) {
  *static_cast<uint64_t*>(context) = claim_epoch;
}

// Had the second writer moved the epoch again, the element the first wrote
// would look claimed in an earlier epoch than the one it is taken in, which
// the other programs' writers take as free to overwrite, read or not.
TEST(ShmRingTest, TwoWritersStuckAtOneSlotMoveTheEpochOnce) {
  Ring ring;
  RingCursor stalled = Join(ring.get());
  RingCursor reading = Join(ring.get());
  ASSERT_NO_FATAL_FAILURE(PushReadBy(ring.get(), 0, {&reading}));
  const uint64_t epoch = RingEpoch(ring.get());
  // The second writer waits for the lock far longer than the first holds it.
  ScopedTakeover takeover(60000);
  std::string out;
  {
    CapturedOutput captured(CapturedOutput::kStdout);
    g_other_writer_done = false;
    SetEvictHookForTesting(&OtherStuckWriterLooksMidDrop);
    EXPECT_TRUE(Push(ring.get(), 1, 256, true));
    SetEvictHookForTesting(nullptr);
    ASSERT_TRUE(g_other_writer.joinable());
    g_other_writer.join();
    out = captured.TakeStdout();
  }
  EXPECT_EQ(RingReceivers(ring.get()), reading.bit);
  EXPECT_EQ(RingEpoch(ring.get()), epoch + (uint64_t{1} << 56));
  const size_t first = out.find("force_push: k");
  EXPECT_TRUE(first != std::string::npos && out.find("force_push: k", first + 1) == std::string::npos)
      << "one drop is said once: " << out;
  std::vector<uint32_t> taken;
  for (int i = 0; i < 2; ++i) {
    ElementSnapshot element;
    uint64_t claimed_in = ~uint64_t{0};
    ASSERT_EQ(PopElement(ring.get(), reading, &element, &KeepClaimEpoch, &claimed_in), PopResult::kElement) << i;
    taken.push_back(element.msg_id);
    EXPECT_EQ(claimed_in, RingEpoch(ring.get()) & kRingEpochBits) << element.msg_id;
  }
  std::sort(taken.begin(), taken.end());
  EXPECT_EQ(taken, (std::vector<uint32_t>{256, 500}));
  ElementSnapshot element;
  EXPECT_EQ(PopElement(ring.get(), stalled, &element), PopResult::kLost);
}

TEST(ShmRingTest, ReadSlotIsFreeForTheNextLap) {
  Ring ring;
  RingCursor reader = Join(ring.get());
  ElementSnapshot element;
  for (uint32_t i = 0; i < kLapBytes + 10; ++i) {
    ASSERT_TRUE(Push(ring.get(), 1, i)) << i;
    ASSERT_EQ(PopElement(ring.get(), reader, &element), PopResult::kElement);
    ASSERT_TRUE(Matches(element));
    ASSERT_EQ(element.msg_id, i);
    if (i == 0) {
      EXPECT_EQ(CommitOf(ring.get(), 0), 256u);
    }
  }
  EXPECT_EQ(PopElement(ring.get(), reader, &element), PopResult::kNothing);
}

TEST(ShmRingTest, ChangeCounterWrapsWithoutTouchingTheEpoch) {
  Ring ring;
  const uint64_t epoch = uint64_t{0xAB} << 56;
  ring.get()->epoch = epoch;
  ring.get()->elements[0].readers = epoch | (uint64_t{0xFFFFFF} << 32);
  RingCursor reader = Join(ring.get());
  ASSERT_TRUE(Push(ring.get(), 1, 0));
  EXPECT_EQ(ring.get()->elements[0].readers, epoch | reader.bit);
}

TEST(ShmRingTest, SlotClaimedByAnUnfinishedWriteIsWaitedForNotForced) {
  // However long this machine keeps the test's threads off the processor,
  // the slow write below is never taken for a dead one.
  ScopedTakeover never(600000);
  Ring ring;
  RingCursor reader = Join(ring.get());
  // Lap 0's writer has claimed slot 0 for the receiver but not published it
  // when the write index already stands a lap further.
  ring.get()->write_index = kLapBytes;
  ring.get()->elements[0].readers = reader.bit;
  std::atomic<bool> done{false};
  std::atomic<bool> pushed{false};
  CapturedOutput captured(CapturedOutput::kStdout);
  std::thread forcing([&] {
    pushed = Push(ring.get(), 2, 256, true);
    done = true;
  });
  // A window for a wrong force or drop to show; nothing is waited for here.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(done.load());
  EXPECT_EQ(RingReceivers(ring.get()), reader.bit) << "a receiver was dropped for an element still being written";
  // The slow write finishes as every writer does (content, then the commit
  // word), and its element is read at once.
  const Payload payload = MakePayload(1, 0);
  std::memcpy(ring.get()->elements[0].data, payload.bytes, kElementDataSize);
  ring.get()->elements[0].conn_id = 1;
  std::atomic_ref<uint64_t>(ring.get()->elements[0].commit).store(~uint64_t{0});
  ElementSnapshot element;
  // No early return while the forcing writer runs: its thread must be joined.
  EXPECT_EQ(PopElement(ring.get(), reader, &element), PopResult::kElement);
  EXPECT_TRUE(Matches(element));
  forcing.join();
  const std::string out = captured.TakeStdout();
  EXPECT_TRUE(pushed.load());
  EXPECT_EQ(out.find("force_push"), std::string::npos) << out;
  EXPECT_EQ(RingReceivers(ring.get()), reader.bit);
  // The forced write took the slot the slow one had left, at the next lap.
  EXPECT_EQ(CommitOf(ring.get(), 256), ~uint64_t{256});
  EXPECT_EQ(RingWriteIndex(ring.get()), kLapBytes + 1);
}

TEST(ShmRingTest, SlotOfAWriterThatDiedIsTakenOverAfterALongWait) {
  constexpr uint32_t kTakeoverMs = 300;
  ScopedTakeover shortened(kTakeoverMs);
  Ring ring;
  RingCursor reader = Join(ring.get());
  ring.get()->write_index = kLapBytes;
  ring.get()->elements[0].readers = reader.bit;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(Push(ring.get(), 2, 256));
  // The tick count the wait is measured by moves in steps of up to ~16 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kTakeoverMs - 50));
  EXPECT_EQ(CommitOf(ring.get(), 256), ~uint64_t{256});
  EXPECT_EQ(RingReceivers(ring.get()), reader.bit);
}

TEST(ShmRingTest, ElementClaimedBeforeJoiningIsSkipped) {
  Ring ring;
  RingCursor first = Join(ring.get());
  ASSERT_TRUE(Push(ring.get(), 1, 0));
  // The second receiver read the write index before that element's writer
  // moved it: the element at its joining index does not name it.
  RingCursor second;
  second.bit = ClaimReceiverBit(ring.get(), &second.claim);
  second.next = second.joined = 0;
  ElementSnapshot element;
  EXPECT_EQ(PopElement(ring.get(), second, &element), PopResult::kSkipped);
  ASSERT_TRUE(Push(ring.get(), 1, 1));
  ASSERT_EQ(PopElement(ring.get(), second, &element), PopResult::kElement);
  EXPECT_EQ(element.msg_id, 1u);
  EXPECT_EQ(PopElement(ring.get(), first, &element), PopResult::kElement);
}

TEST(ShmRingTest, BitLeftBehindByADepartedReceiverDoesNotFillTheRing) {
  Ring ring;
  RingCursor departed = Join(ring.get());
  for (uint32_t i = 0; i < 10; ++i) ASSERT_TRUE(Push(ring.get(), 1, i));
  ReleaseReceiverBit(ring.get(), departed.bit);  // left without reading
  RingCursor next = Join(ring.get());
  ASSERT_EQ(next.bit, departed.bit);
  uint32_t accepted = 0;
  while (accepted < 300 && Push(ring.get(), 1, 10 + accepted)) ++accepted;
  EXPECT_EQ(accepted, kLapBytes);
}

TEST(ShmRingTest, LeavingReceiverGivesItsUnreadElementsBack) {
  Ring ring;
  RingCursor reader = Join(ring.get());
  RingCursor leaving = Join(ring.get());
  ElementSnapshot element;
  for (uint32_t i = 0; i < 10; ++i) {
    ASSERT_TRUE(Push(ring.get(), 1, i));
    ASSERT_EQ(PopElement(ring.get(), reader, &element), PopResult::kElement);
  }
  EXPECT_EQ(CommitOf(ring.get(), 0), ~uint64_t{0});
  ScrubReceiver(ring.get(), leaving.bit, false, 0);
  ReleaseReceiverBit(ring.get(), leaving.bit);
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(CommitOf(ring.get(), i), i + 256u) << i;
}

TEST(ShmRingTest, WriterStalledPastTheTakeoverCannotPublishOverTheTaker) {
  Ring ring;
  RingCursor reader = Join(ring.get());
  SlotClaim stalled;
  ASSERT_TRUE(ClaimSlot(ring.get(), false, &stalled));
  ASSERT_EQ(stalled.lap, 0u);
  // The rest of the lap goes in; the next write finds slot 0 still claimed
  // by the stalled writer and, after a while, takes it over.
  for (uint32_t i = 1; i < kLapBytes; ++i) ASSERT_TRUE(Push(ring.get(), 1, i)) << i;
  std::string err;
  {
    CapturedOutput captured(CapturedOutput::kStderr);
    ASSERT_TRUE(Push(ring.get(), 2, kLapBytes));
    err = captured.TakeStderr();
  }
  EXPECT_NE(err.find("taken over"), std::string::npos) << err;
  // The stalled writer wakes up and finishes its write.
  const Payload late = MakePayload(3, 0);
  EXPECT_FALSE(PublishSlot(ring.get(), stalled, FragmentContent(3, 0, 0, late.bytes, kElementDataSize)));
  const ShmRingElement& slot = ring.get()->elements[0];
  EXPECT_EQ(slot.commit, ~uint64_t{kLapBytes});
  ElementSnapshot taker;
  std::memcpy(&taker, &slot, sizeof(taker));
  EXPECT_EQ(taker.conn_id, 2u);
  EXPECT_EQ(taker.msg_id, kLapBytes);
  EXPECT_TRUE(Matches(taker)) << "the taker's element was overwritten";
  EXPECT_EQ(RingReceivers(ring.get()), reader.bit);
}

TEST(ShmRingTest, BitReusedWhileAnElementWasInFlightKeepsItsNewOwner) {
  Ring ring;
  RingCursor keeper = Join(ring.get());
  RingCursor leaving = Join(ring.get());
  // A write claimed while the leaving receiver was still there, published
  // only after its bit went to a newcomer.
  SlotClaim slow;
  ASSERT_TRUE(ClaimSlot(ring.get(), false, &slow));
  const uint32_t reused = leaving.bit;
  LeaveRing(ring.get(), leaving);
  RingCursor newcomer = Join(ring.get());
  ASSERT_EQ(newcomer.bit, reused);
  const Payload first = MakePayload(1, 0);
  ASSERT_TRUE(PublishSlot(ring.get(), slow, FragmentContent(1, 0, 0, first.bytes, kElementDataSize)));
  ElementSnapshot element;
  ASSERT_EQ(PopElement(ring.get(), keeper, &element), PopResult::kElement);
  ASSERT_NO_FATAL_FAILURE(PushReadBy(ring.get(), 1, {&keeper, &newcomer}));
  // Both receivers have read everything they could; a sender that never
  // waits writes the next lap.
  testing::internal::CaptureStdout();
  EXPECT_TRUE(Push(ring.get(), 1, kLapBytes, true));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("force_push"), std::string::npos) << out;
  EXPECT_EQ(RingReceivers(ring.get()), keeper.bit | newcomer.bit);
  ASSERT_EQ(PopElement(ring.get(), newcomer, &element), PopResult::kElement);
  EXPECT_EQ(element.msg_id, kLapBytes);
}

// Another program's writer's claim of `slot` in the ring's epoch `epoch`:
// the reader word it swaps in names every connected receiver. False when the
// word changed since `seen` was read.
bool ClaimAsAPeer(ShmRing* ring, ShmRingElement& slot, uint64_t seen, uint64_t epoch) {
  const uint64_t claim =
      (epoch & kRingEpochBits) | ((((seen >> 32) + 1) & 0xFFFFFF) << 32) | RingReceivers(ring);
  uint64_t expected = seen;
  return std::atomic_ref<uint64_t>(slot.readers).compare_exchange_strong(expected, claim);
}

// The first `bytes` of the element another program writes as lap `next`
// into `slot`, before its commit word.
void WriteNewcomer(ShmRingElement& slot, uint32_t next, size_t bytes) {
  const Payload payload = MakePayload(9, next);
  ElementSnapshot content{};
  content.conn_id = 9;
  content.msg_id = next;
  std::memcpy(content.data, payload.bytes, kElementDataSize);
  std::memcpy(&slot, &content, bytes);
}

TEST(ShmRingTest, ReceiverDroppedWhileUpToDateLeavesItsBitToTheNewcomer) {
  Ring ring;
  RingCursor keeper = Join(ring.get());
  RingCursor dropped = Join(ring.get());
  ElementSnapshot element;
  for (uint32_t i = 0; i < 10; ++i) {
    ASSERT_TRUE(Push(ring.get(), 1, i));
    ASSERT_EQ(PopElement(ring.get(), keeper, &element), PopResult::kElement);
    ASSERT_EQ(PopElement(ring.get(), dropped, &element), PopResult::kElement);
  }
  DropAsAWriterDoes(ring.get(), dropped.bit);
  RingCursor newcomer = Join(ring.get());
  ASSERT_EQ(newcomer.bit, dropped.bit);
  for (uint32_t i = 10; i < 12; ++i) ASSERT_TRUE(Push(ring.get(), 2, i));
  EXPECT_EQ(PopElement(ring.get(), dropped, &element), PopResult::kLost) << "took msg " << element.msg_id;
  EXPECT_FALSE(OwnsReceiverBit(ring.get(), dropped));
  LeaveRing(ring.get(), dropped);
  EXPECT_TRUE(HoldsReceiverBit(ring.get(), newcomer.bit)) << "the dropped receiver gave the newcomer's bit away";
  for (uint32_t i = 10; i < 12; ++i) {
    ASSERT_EQ(PopElement(ring.get(), newcomer, &element), PopResult::kElement) << i;
    EXPECT_EQ(element.msg_id, i);
    ASSERT_EQ(PopElement(ring.get(), keeper, &element), PopResult::kElement) << i;
  }
}

// Every writer claims a slot by swapping its reader word for one that names
// the connected receivers, and only then moves the write index. In between,
// the slot of a ring whose last lap everybody has read (a departed
// receiver's bit still on it) carries every receiver's bit under the old
// lap's commit word: a forced writer that looks then must not take the slot
// for one they have not read.
TEST(ShmRingTest, SlotJustClaimedByAnotherWriterIsNotTakenForAFullOne) {
  Ring ring;
  RingCursor first = Join(ring.get());
  RingCursor second = Join(ring.get());
  RingCursor departed = Join(ring.get());
  ElementSnapshot element;
  ASSERT_NO_FATAL_FAILURE(PushReadBy(ring.get(), 0, {&first, &second}));
  ReleaseReceiverBit(ring.get(), departed.bit);  // left without reading
  ShmRingElement& slot = ring.get()->elements[0];
  ASSERT_EQ(slot.commit, ~uint64_t{0}) << "the departed receiver's bit keeps lap 0 published";
  // Another writer's claim of lap 256, exactly as it lands in the ring.
  ASSERT_TRUE(ClaimAsAPeer(ring.get(), slot, slot.readers, ring.get()->epoch));

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const bool pushed = Push(ring.get(), 2, kLapBytes, true);
  const std::string out = testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.find("force_push: k"), std::string::npos) << out;
  EXPECT_EQ(RingReceivers(ring.get()), first.bit | second.bit) << "receivers that read everything were dropped";
  EXPECT_TRUE(pushed);
  ASSERT_EQ(PopElement(ring.get(), first, &element), PopResult::kElement);
  EXPECT_EQ(element.conn_id, 2u);
  ASSERT_EQ(PopElement(ring.get(), second, &element), PopResult::kElement);
  EXPECT_EQ(element.conn_id, 2u);
}

// A receiver joins at the write index while the slot there still holds the
// last lap's element, kept published by the bit of a receiver that left
// without reading it. Another program's writer then claims that slot for the
// joining lap, naming the newcomer, and has not yet moved the index when the
// newcomer looks for what it must let go of from before its join. The
// element is the newcomer's: taking its bit out would make it look claimed
// before the join and be skipped, and its message (numbered after the join)
// would be joined from its second element on.
TEST(ShmRingTest, ElementClaimedForTheJoiningLapAfterTheJoinIsNotSkipped) {
  Ring ring;
  RingCursor keeper = Join(ring.get());
  RingCursor first_departed = Join(ring.get());
  RingCursor second_departed = Join(ring.get());
  ElementSnapshot element;
  ASSERT_NO_FATAL_FAILURE(PushReadBy(ring.get(), 0, {&keeper}));
  ReleaseReceiverBit(ring.get(), first_departed.bit);  // both left without reading
  ReleaseReceiverBit(ring.get(), second_departed.bit);
  RingCursor newcomer = Join(ring.get());
  ASSERT_EQ(newcomer.joined, kLapBytes);
  ShmRingElement& slot = ring.get()->elements[0];
  ASSERT_EQ(slot.commit, ~uint64_t{0}) << "a departed receiver's bit keeps lap 0 published";

  // The other program's claim of lap 256, as it lands in the ring.
  ASSERT_TRUE(ClaimAsAPeer(ring.get(), slot, slot.readers, ring.get()->epoch));
  EXPECT_EQ(PopElement(ring.get(), newcomer, &element), PopResult::kNothing);
  // ... and the rest of its write.
  std::atomic_ref<uint32_t>(ring.get()->write_index).store(kLapBytes + 1);
  WriteNewcomer(slot, kLapBytes, sizeof(ElementSnapshot));
  std::atomic_ref<uint64_t>(slot.commit).store(~uint64_t{kLapBytes});

  ASSERT_EQ(PopElement(ring.get(), newcomer, &element), PopResult::kElement) << "the newcomer's element was skipped";
  EXPECT_EQ(element.msg_id, kLapBytes);
  ASSERT_EQ(PopElement(ring.get(), keeper, &element), PopResult::kElement);
  EXPECT_EQ(element.msg_id, kLapBytes);
}

// Another program's writer takes a slot as the other programs' steps go:
// after a forced write moved the epoch, an element claimed earlier counts as
// free to it, read or not; it swaps the reader word, stores the write index
// and writes the content, and only then the commit word. A receiver that read
// the swapped reader word (its bit is in it) and copies while the content
// lands must not hand out what it copied.
struct PeerWriteCase {
  const char* name;
  size_t content_bytes;  // of the element's first 80 written when the copy runs
};

PeerWriteCase g_peer_case;

void PeerWritesMidCopy(ShmRing* ring, uint32_t lap) {
  const uint32_t next = lap + kRingElements;
  std::atomic_ref<uint32_t>(ring->write_index).store(next + 1);
  WriteNewcomer(ring->elements[lap % kRingElements], next, g_peer_case.content_bytes);
}

TEST(ShmRingTest, CopyRacingAnotherProgramsWriterIsNotHandedOut) {
  const PeerWriteCase cases[] = {
      {"half of the content written", 48},
      {"all of the content written", sizeof(ElementSnapshot)},
  };
  for (const PeerWriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    Ring ring;
    RingCursor reader = Join(ring.get());
    for (uint32_t i = 0; i < kLapBytes; ++i) ASSERT_TRUE(Push(ring.get(), 1, i));
    DropAsAWriterDoes(ring.get(), 0);  // a forced write elsewhere moved the epoch, dropping nobody
    // The other writer's claim of lap 256 on the reader word of slot 0.
    ShmRingElement& slot = ring.get()->elements[0];
    ASSERT_TRUE(ClaimAsAPeer(ring.get(), slot, slot.readers, ring.get()->epoch));

    g_peer_case = c;
    SetPopCopyHookForTesting(&PeerWritesMidCopy);
    ElementSnapshot element{};
    const PopResult result = PopElement(ring.get(), reader, &element);
    SetPopCopyHookForTesting(nullptr);
    if (result == PopResult::kElement) {
      ADD_FAILURE() << "handed out conn " << element.conn_id << " msg " << element.msg_id
                    << (Matches(element) ? "" : " (torn)") << " for lap 0";
    }
    EXPECT_NE(slot.readers & reader.bit, 0u) << "the reader took its bit off the newcomer's element";
    // The other writer publishes; the receiver, back at the write index,
    // goes on with what comes next.
    std::atomic_ref<uint64_t>(slot.commit).store(~uint64_t{kLapBytes});
    RejoinRing(ring.get(), reader);
    ASSERT_TRUE(Push(ring.get(), 1, kLapBytes + 1));
    ASSERT_EQ(PopElement(ring.get(), reader, &element), PopResult::kElement);
    EXPECT_TRUE(Matches(element));
    EXPECT_EQ(element.msg_id, kLapBytes + 1);
  }
}

// Another program's writer claims the slot of the element a receiver is
// copying (its reader word now names every connected receiver, this one
// too), stores the write index, and starts writing; a writer of theirs that
// stalled since it read the index long ago then stores its older index, so
// the index no longer shows the slot taken. The receiver's own swap of the
// reader word fails on the claim: the word it finds is no reader's update
// of the element it copied, and nothing of the copy is handed out.
void PeerClaimsAndIndexGoesBack(ShmRing* ring, uint32_t lap) {
  const uint32_t next = lap + kRingElements;
  ShmRingElement& slot = ring->elements[lap % kRingElements];
  ClaimAsAPeer(ring, slot, std::atomic_ref<uint64_t>(slot.readers).load(), std::atomic_ref<uint64_t>(ring->epoch).load());
  std::atomic_ref<uint32_t>(ring->write_index).store(next + 1);
  WriteNewcomer(slot, next, g_peer_case.content_bytes);
  std::atomic_ref<uint32_t>(ring->write_index).store(lap + kRingElements / 2);  // the stalled writer's store
}

TEST(ShmRingTest, CopyRacingAClaimIsNotHandedOutWhenTheIndexWentBack) {
  const PeerWriteCase cases[] = {
      {"half of the newcomer written", 48},
      {"all of the newcomer written", sizeof(ElementSnapshot)},
  };
  for (const PeerWriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    Ring ring;
    RingCursor reader = Join(ring.get());
    for (uint32_t i = 0; i < kLapBytes; ++i) ASSERT_TRUE(Push(ring.get(), 1, i));
    DropAsAWriterDoes(ring.get(), 0);  // a forced write elsewhere moved the epoch, dropping nobody

    g_peer_case = c;
    SetPopCopyHookForTesting(&PeerClaimsAndIndexGoesBack);
    ElementSnapshot element{};
    const PopResult result = PopElement(ring.get(), reader, &element);
    SetPopCopyHookForTesting(nullptr);
    if (result == PopResult::kElement) {
      ADD_FAILURE() << "handed out conn " << element.conn_id << " msg " << element.msg_id
                    << (Matches(element) ? "" : " (torn)") << " for lap 0";
    }
    EXPECT_NE(ring.get()->elements[0].readers & reader.bit, 0u) << "the reader took its bit off the newcomer's claim";
  }
}

// A receiver lets go of the elements it will not read (leaving, or back at
// the write index after losing its place) while another program's forced
// write is under way on the slot of a chunk element: that writer has
// claimed the slot (its reader word names every receiver still connected)
// and freed the chunk, which already carries a message of another channel
// (storages are machine-wide). The element still looks published, but what
// its chunk holds is no longer its own to give back.
TEST(ShmRingTest, LettingGoDuringAnotherProgramsOverwriteLeavesTheReusedChunkAlone) {
  const uint64_t size = 337 * 1024 + 100;  // a class no other test uses
  enum class Way { kLeave, kRejoin };
  struct Case {
    const char* name;
    Way way;
  };
  const Case cases[] = {{"leaving", Way::kLeave}, {"rejoining at the write index", Way::kRejoin}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ring ring;
    RingCursor reader = Join(ring.get());
    RingCursor other = Join(ring.get());
    RingCursor laggard = Join(ring.get());  // reads nothing
    const AcquiredChunk chunk = AcquireStorage(size, 0);
    ASSERT_NE(chunk.data, nullptr);
    ASSERT_TRUE(PushElement(ring.get(), ChunkContent(1, 0, static_cast<int32_t>(size - kElementDataSize), chunk.id)));
    for (uint32_t i = 1; i < kLapBytes; ++i) ASSERT_TRUE(Push(ring.get(), 1, i));
    for (RingCursor* cursor : {&reader, &other}) {
      ElementSnapshot element;
      for (uint32_t i = 0; i < kLapBytes; ++i) ASSERT_EQ(PopElement(ring.get(), *cursor, &element), PopResult::kElement);
      recycle_storage(new ChunkRelease{chunk.id, cursor->bit}, size);
    }
    ASSERT_EQ(ChunkPendingReceivers(chunk.id, size), laggard.bit);

    // The other program's forced write of lap 256, up to its content.
    ShmRing* r = ring.get();
    const uint64_t epoch = std::atomic_ref<uint64_t>(r->epoch).fetch_add(uint64_t{1} << 56) + (uint64_t{1} << 56);
    ShmRingElement& slot = r->elements[0];
    const uint64_t seen = slot.readers;
    std::atomic_ref<uint32_t>(r->receivers).fetch_and(~static_cast<uint32_t>(seen));  // the laggard goes
    ASSERT_TRUE(ClaimAsAPeer(r, slot, seen, epoch));
    std::atomic_ref<uint32_t>(r->write_index).store(kLapBytes + 1);
    ReturnUnsentChunk(chunk.id, size);  // freed at once, whoever it named
    // Another channel's sender takes it for a message to its receiver of bit 1.
    const AcquiredChunk reused = AcquireStorage(size, reader.bit);
    ASSERT_EQ(reused.id, chunk.id);

    const uint32_t bit = reader.bit;
    if (c.way == Way::kLeave) {
      LeaveRing(r, reader);
    } else {
      RejoinRing(r, reader);
    }
    EXPECT_FALSE(ChunkIsFree(chunk.id, size)) << "the other channel's message lost its chunk";
    EXPECT_EQ(ChunkPendingReceivers(chunk.id, size), bit) << "the other channel's receiver no longer counted";
    ReturnUnsentChunk(chunk.id, size);
  }
}

TEST(ShmRingTest, AllReceiverBitsTaken) {
  Ring ring;
  for (uint32_t i = 0; i < kMaxReceivers; ++i) EXPECT_EQ(ClaimReceiverBit(ring.get()), 1u << i);
  EXPECT_EQ(ClaimReceiverBit(ring.get()), 0u);
  ReleaseReceiverBit(ring.get(), 1u << 5);
  EXPECT_EQ(ClaimReceiverBit(ring.get()), 1u << 5);
}

// Receivers that join at the same moment (the processes of a run starting
// together) each end up owning the bit they got: one that counted a claim it
// then lost to another must not make the winner's bit look taken from it.
TEST(ShmRingTest, ReceiversJoiningTogetherEachOwnTheirBit) {
  constexpr int kRounds = 100;
  constexpr uint32_t kJoiners = 4;
  int disowned = 0;
  for (int round = 0; round < kRounds; ++round) {
    Ring ring;
    std::vector<RingCursor> cursors(kJoiners);
    std::atomic<uint32_t> waiting{kJoiners};
    std::vector<std::thread> threads;
    for (uint32_t j = 0; j < kJoiners; ++j) {
      threads.emplace_back([&, j] {
        waiting.fetch_sub(1);
        while (waiting.load() != 0) {
        }
        JoinRing(ring.get(), cursors[j]);
      });
    }
    for (auto& thread : threads) thread.join();
    uint32_t bits = 0;
    for (const RingCursor& cursor : cursors) {
      EXPECT_EQ(bits & cursor.bit, 0u);
      bits |= cursor.bit;
      if (!OwnsReceiverBit(ring.get(), cursor)) ++disowned;
    }
    EXPECT_EQ(RingReceivers(ring.get()), bits);
  }
  EXPECT_EQ(disowned, 0) << "receivers that joined together and lost their bit at once";
}

// Writers and readers at full speed: every reader gets every element, whole,
// once and in each writer's order.
TEST(ShmRingTest, ConcurrentWritersAndReadersLoseNothing) {
  Ring ring;
  constexpr uint32_t kWriters = 4;
  constexpr uint32_t kReaders = 3;
  constexpr uint32_t kPerWriter = 20000;
  std::vector<RingCursor> cursors;
  for (uint32_t r = 0; r < kReaders; ++r) cursors.push_back(Join(ring.get()));
  std::vector<std::string> failures(kReaders);
  std::vector<std::thread> threads;
  for (uint32_t r = 0; r < kReaders; ++r) {
    threads.emplace_back([&, r] {
      std::vector<int64_t> last(kWriters, -1);
      uint32_t got = 0;
      ElementSnapshot element;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (got < kWriters * kPerWriter && std::chrono::steady_clock::now() < deadline) {
        const PopResult result = PopElement(ring.get(), cursors[r], &element);
        if (result == PopResult::kNothing) {
          std::this_thread::yield();
          continue;
        }
        if (result != PopResult::kElement) {
          failures[r] = "reader lost its place";
          return;
        }
        if (element.conn_id >= kWriters || !Matches(element) ||
            element.msg_id != static_cast<uint32_t>(last[element.conn_id] + 1)) {
          failures[r] = "bad element from " + std::to_string(element.conn_id) + " msg " +
                        std::to_string(element.msg_id);
          return;
        }
        last[element.conn_id] = element.msg_id;
        ++got;
      }
      if (got != kWriters * kPerWriter) failures[r] = "only " + std::to_string(got) + " elements";
    });
  }
  for (uint32_t w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      for (uint32_t i = 0; i < kPerWriter; ++i) {
        while (!Push(ring.get(), w, i)) std::this_thread::yield();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (uint32_t r = 0; r < kReaders; ++r) EXPECT_EQ(failures[r], "") << "reader " << r;
}

// With overwriting writers and one slow reader: readers may lose elements
// and rejoin, but never get a torn, repeated or out-of-order one, and every
// reader still gets the last element of each writer.
TEST(ShmRingTest, ForcedWritesNeverHandOutTornElements) {
  Ring ring;
  constexpr uint32_t kWriters = 3;
  constexpr uint32_t kReaders = 3;
  constexpr uint32_t kPerWriter = 20000;
  constexpr uint32_t kLast = kPerWriter;  // one more element, sent after a pause
  std::vector<RingCursor> cursors;
  for (uint32_t r = 0; r < kReaders; ++r) cursors.push_back(Join(ring.get()));
  std::atomic<uint32_t> writers_done{0};
  // Set once every writer has pushed (or given up on) its last element. The
  // readers wait for that, not for a fixed time: under load, writers stalled
  // past the takeover time lose a second each, and a reader that stopped
  // before the last elements were even sent would be called deaf.
  std::atomic<uint32_t> writers_ended{0};
  // Readers that hold their bit after the last forced write: only forced
  // writes drop receivers, so each of these reads whatever comes next. The
  // last elements wait for them all; a reader still rejoining (a thread that
  // did not run for a while under load) would rightly miss an element sent
  // before it was back.
  std::atomic<uint32_t> readers_back{0};
  std::vector<std::string> failures(kReaders);
  std::vector<uint32_t> rejoins(kReaders, 0);
  std::vector<std::thread> threads;
  testing::internal::CaptureStdout();
  for (uint32_t r = 0; r < kReaders; ++r) {
    threads.emplace_back([&, r] {
      std::vector<int64_t> last(kWriters, -1);
      uint32_t finished = 0;
      uint64_t taken = 0;
      ElementSnapshot element;
      RingCursor& cursor = cursors[r];
      std::optional<std::chrono::steady_clock::time_point> deadline;
      bool back = false;
      while (finished < kWriters && (!deadline || std::chrono::steady_clock::now() < *deadline)) {
        if (!back && writers_done.load() == kWriters && OwnsReceiverBit(ring.get(), cursor)) {
          back = true;
          readers_back.fetch_add(1);
        }
        if (!deadline && writers_ended.load() == kWriters) {
          deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        }
        const PopResult result = PopElement(ring.get(), cursor, &element);
        if (result == PopResult::kSkipped) continue;
        if (result == PopResult::kNothing && HoldsReceiverBit(ring.get(), cursor.bit)) {
          std::this_thread::yield();
          continue;
        }
        if (result != PopResult::kElement) {
          ++rejoins[r];
          RejoinRing(ring.get(), cursor);
          if (cursor.bit == 0) {
            failures[r] = "no receiver bit left";
            return;
          }
          continue;
        }
        if (element.conn_id >= kWriters || !Matches(element) ||
            static_cast<int64_t>(element.msg_id) <= last[element.conn_id]) {
          failures[r] = "bad element from " + std::to_string(element.conn_id) + " msg " +
                        std::to_string(element.msg_id) + " after " + std::to_string(last[element.conn_id]);
          return;
        }
        last[element.conn_id] = element.msg_id;
        if (element.msg_id == kLast) ++finished;
        // The first reader dawdles while the writers run.
        if (r == 0 && writers_done.load() < kWriters && ++taken % 64 == 0) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
      if (failures[r].empty() && finished < kWriters) {
        const ShmRingElement& e = ring.get()->elements[cursor.next % 256];
        failures[r] = "deaf: last elements missing; cursor " + std::to_string(cursor.next) + " wi " +
                      std::to_string(RingWriteIndex(ring.get())) + " commit " + std::to_string(e.commit) +
                      " readers " + std::to_string(e.readers) + " bit " + std::to_string(cursor.bit) + " mask " +
                      std::to_string(RingReceivers(ring.get())) + " last " + std::to_string(last[0]) + "," +
                      std::to_string(last[1]) + "," + std::to_string(last[2]) + " finished " + std::to_string(finished);
      }
      LeaveRing(ring.get(), cursor);  // a reader that gave up must not hold the writers
    });
  }
  for (uint32_t w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      for (uint32_t i = 0; i < kPerWriter; ++i) {
        if (!Push(ring.get(), w, i)) Push(ring.get(), w, i, true);
      }
      writers_done.fetch_add(1);
      while (writers_done.load() < kWriters) std::this_thread::yield();
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (readers_back.load() < kReaders && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
      while (!Push(ring.get(), w, kLast) && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
      writers_ended.fetch_add(1);
    });
  }
  for (auto& thread : threads) thread.join();
  testing::internal::GetCapturedStdout();
  for (uint32_t r = 0; r < kReaders; ++r) EXPECT_EQ(failures[r], "") << "reader " << r;
  EXPECT_GT(rejoins[0], 0u) << "the slow reader was never overtaken: the test did not test overwriting";
}

}  // namespace
}  // namespace ipc
