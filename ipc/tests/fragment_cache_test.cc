#include "ipc/fragment_cache.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ipc {
namespace {

constexpr uint64_t kMax = 1 << 20;
constexpr uint32_t kConn = 77;

// The elements a sender makes of a message: (remain, 64 data bytes).
std::vector<std::pair<int32_t, std::vector<uint8_t>>> Fragments(const std::string& message) {
  std::vector<std::pair<int32_t, std::vector<uint8_t>>> out;
  const auto size = static_cast<int64_t>(message.size());
  for (int64_t offset = 0; offset < size; offset += 64) {
    std::vector<uint8_t> data(64, 0);
    std::memcpy(data.data(), message.data() + offset, static_cast<size_t>(std::min<int64_t>(64, size - offset)));
    out.emplace_back(static_cast<int32_t>(size - 64 - offset), data);
  }
  return out;
}

std::string Text(const ShmBuffer& buffer) {
  return std::string(static_cast<const char*>(buffer.data()), static_cast<size_t>(buffer.size()));
}

std::string Message(size_t size, char seed) {
  std::string message(size, '\0');
  for (size_t i = 0; i < size; ++i) message[i] = static_cast<char>(seed + i * 7);
  return message;
}

TEST(FragmentCacheTest, JoinsInterleavedMessages) {
  FragmentCache cache;
  const std::string first = Message(200, 'a');
  const std::string second = Message(128, 'q');
  const auto a = Fragments(first);
  const auto b = Fragments(second);
  ShmBuffer out;
  EXPECT_EQ(cache.Add(kConn, 1, a[0].first, a[0].second.data(), true, kMax, &out), FragmentCache::Outcome::kPending);
  EXPECT_EQ(cache.Add(kConn, 2, b[0].first, b[0].second.data(), true, kMax, &out), FragmentCache::Outcome::kPending);
  EXPECT_EQ(cache.Add(kConn, 1, a[1].first, a[1].second.data(), true, kMax, &out), FragmentCache::Outcome::kPending);
  ASSERT_EQ(cache.Add(kConn, 2, b[1].first, b[1].second.data(), true, kMax, &out), FragmentCache::Outcome::kComplete);
  EXPECT_EQ(Text(out), second);
  EXPECT_EQ(cache.Add(kConn, 1, a[2].first, a[2].second.data(), true, kMax, &out), FragmentCache::Outcome::kPending);
  ASSERT_EQ(cache.Add(kConn, 1, a[3].first, a[3].second.data(), true, kMax, &out), FragmentCache::Outcome::kComplete);
  EXPECT_EQ(Text(out), first);
  EXPECT_EQ(cache.size(), 0u);
}

TEST(FragmentCacheTest, MessageWithAMissingFragmentIsDropped) {
  FragmentCache cache;
  const auto parts = Fragments(Message(300, 'x'));
  ShmBuffer out;
  cache.Add(kConn, 5, parts[0].first, parts[0].second.data(), true, kMax, &out);
  cache.Add(kConn, 5, parts[1].first, parts[1].second.data(), true, kMax, &out);
  EXPECT_EQ(cache.Add(kConn, 5, parts[3].first, parts[3].second.data(), true, kMax, &out),
            FragmentCache::Outcome::kDropped);
  EXPECT_EQ(cache.Add(kConn, 5, parts[4].first, parts[4].second.data(), true, kMax, &out),
            FragmentCache::Outcome::kDropped);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(cache.size(), 0u);
}

TEST(FragmentCacheTest, TailOfAMessageWhoseStartWasNotSeenIsNotDelivered) {
  FragmentCache cache;
  const auto parts = Fragments(Message(300, 'x'));
  ShmBuffer out;
  // A middle fragment may not open an entry when the caller says so (the
  // message was numbered before the receiver joined).
  EXPECT_EQ(cache.Add(kConn, 9, parts[2].first, parts[2].second.data(), false, kMax, &out),
            FragmentCache::Outcome::kDropped);
  EXPECT_EQ(cache.Add(kConn, 9, parts[4].first, parts[4].second.data(), true, kMax, &out),
            FragmentCache::Outcome::kDropped);
  EXPECT_TRUE(out.empty());
}

TEST(FragmentCacheTest, OversizedFirstFragmentIsRefused) {
  FragmentCache cache;
  uint8_t data[64] = {};
  ShmBuffer out;
  EXPECT_EQ(cache.Add(kConn, 1, 0x7FFFFF00, data, true, kMax, &out), FragmentCache::Outcome::kDropped);
  EXPECT_EQ(cache.size(), 0u);
}

TEST(FragmentCacheTest, PrunesFarIdsWhenCrowded) {
  FragmentCache cache;
  uint8_t data[64] = {};
  ShmBuffer out;
  for (uint32_t id = 0; id <= FragmentCache::kPruneAbove; ++id) cache.Add(kConn, id, 100, data, true, kMax, &out);
  EXPECT_EQ(cache.size(), FragmentCache::kPruneAbove + 1);
  cache.Add(kConn, 20000, 100, data, true, kMax, &out);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_TRUE(cache.Contains(kConn, 20000));
}

// Feeds the fragments of `message` from index `from` up to (not including)
// `to`, and gives the outcome of the last one fed.
FragmentCache::Outcome Feed(FragmentCache& cache, uint32_t conn, uint32_t id,
                            const std::vector<std::pair<int32_t, std::vector<uint8_t>>>& parts, size_t from, size_t to,
                            ShmBuffer* out) {
  FragmentCache::Outcome outcome = FragmentCache::Outcome::kDropped;
  for (size_t i = from; i < to && i < parts.size(); ++i) {
    outcome = cache.Add(conn, id, parts[i].first, parts[i].second.data(), true, FragmentCache::kDefaultBudget, out);
  }
  return outcome;
}

// Unfinished messages of a writer that never ends them (all claiming
// `flood_size` bytes and given `flood_fed` each), then a message that does
// end; with `interleaved`, another unfinished one opens before each of its
// fragments.
struct BudgetCase {
  const char* name;
  uint64_t budget;  // 0: the default
  int flood_messages;
  uint64_t flood_size;
  uint64_t flood_fed;
  bool interleaved;
  uint64_t last_size;
  bool last_arrives;
  bool drops;  // something was dropped for the budget
};

const BudgetCase kBudgetCases[] = {
    {"many large unfinished messages, then one that ends", 256 << 10, 200, 200 << 10, 16 << 10, false, 40 << 10, true,
     true},
    {"one message as long as the budget, nothing else pending", 256 << 10, 0, 0, 0, false, 256 << 10, true, false},
    {"one message as long as the budget after a flood", 256 << 10, 64, 200 << 10, 100 << 10, false, 256 << 10, true,
     true},
    {"a message longer than the budget", 256 << 10, 0, 0, 0, false, (256 << 10) + 64, false, false},
    {"a message fed steadily while unfinished ones keep opening", 256 << 10, 100, 200 << 10, 8 << 10, true, 100 << 10,
     true, true},
    {"small unfinished messages by the thousand", 256 << 10, 3000, 1000, 128, false, 10 << 10, true, true},
    {"a message of the longest size after another one's start, default budget", 0, 1, 64 << 20, 20 << 20, false,
     64 << 20, true, true},
};

TEST(FragmentCacheTest, UnfinishedMessagesStayWithinTheBudget) {
  for (const BudgetCase& c : kBudgetCases) {
    SCOPED_TRACE(c.name);
    FragmentCache cache(c.budget != 0 ? c.budget : FragmentCache::kDefaultBudget);
    const uint64_t budget = cache.budget();
    uint64_t most = 0;
    ShmBuffer out;
    const std::string flood_message = Message(static_cast<size_t>(c.flood_size), 'f');
    const auto flood = Fragments(flood_message);
    const size_t flood_fragments = static_cast<size_t>(c.flood_fed / 64);
    uint32_t next_flood_id = 1000;
    const auto open_one = [&] {
      // Each is taken: the one fed last is never the one dropped.
      EXPECT_EQ(Feed(cache, 7, next_flood_id++, flood, 0, flood_fragments, &out), FragmentCache::Outcome::kPending);
      most = std::max(most, cache.held());
    };
    for (int i = 0; i < c.flood_messages; ++i) open_one();

    const std::string last = Message(static_cast<size_t>(c.last_size), 'L');
    const auto parts = Fragments(last);
    FragmentCache::Outcome outcome = FragmentCache::Outcome::kDropped;
    for (size_t i = 0; i < parts.size(); ++i) {
      if (c.interleaved) open_one();
      outcome = Feed(cache, 8, 5, parts, i, i + 1, &out);
      most = std::max(most, cache.held());
      if (outcome == FragmentCache::Outcome::kDropped) break;
    }
    EXPECT_LE(most, budget);
    EXPECT_LE(cache.held(), budget);
    EXPECT_EQ(cache.budget_drops() != 0, c.drops);
    if (c.last_arrives) {
      ASSERT_EQ(outcome, FragmentCache::Outcome::kComplete);
      EXPECT_TRUE(Text(out) == last);
    } else {
      EXPECT_EQ(outcome, FragmentCache::Outcome::kDropped);
      EXPECT_TRUE(out.empty());
    }
    out.Reset();
  }
}

TEST(FragmentCacheTest, ReachingTheBudgetIsReportedOnceWhileItLasts) {
  FragmentCache cache(64 << 10);
  const auto flood = Fragments(Message(60 << 10, 'f'));
  ShmBuffer out;
  testing::internal::CaptureStderr();
  for (uint32_t id = 0; id < 200; ++id) Feed(cache, 7, id, flood, 0, 64, &out);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_GT(cache.budget_drops(), 100u);
  size_t lines = 0;
  for (size_t at = err.find("unfinished fragmented messages reached"); at != std::string::npos;
       at = err.find("unfinished fragmented messages reached", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 1u) << err;
}

// Two writers whose fragments carry the same message id: each message is
// joined from its own writer's fragments only. A writer's message whose
// first fragment was not seen is joined from the fragments that were, as
// any message that comes without its head.
struct WriterCase {
  const char* name;
  // The order in which the fragments go: 'a' the next of the first
  // writer's, 'b' the next of the second's.
  const char* order;
  bool second_headless;  // the second writer's first fragment was not seen
};

const WriterCase kWriterCases[] = {
    {"interleaved from the start", "ababab", false},
    {"the second's fragments at the offsets the first expects", "abbaa", true},
    {"the second's fragments where the first's next does not belong", "aabba", true},
};

TEST(FragmentCacheTest, WritersOfTheSameMessageIdDoNotMix) {
  for (const WriterCase& c : kWriterCases) {
    SCOPED_TRACE(c.name);
    FragmentCache cache;
    // 192 bytes: three fragments each.
    const std::string first = Message(192, 'a');
    const std::string second = Message(192, 'q');
    const auto a = Fragments(first);
    const auto b = Fragments(second);
    size_t next_a = 0;
    size_t next_b = c.second_headless ? 1 : 0;
    std::string got_first;
    std::string got_second;
    for (const char* step = c.order; *step != '\0'; ++step) {
      ShmBuffer out;
      const bool is_a = *step == 'a';
      const auto& parts = is_a ? a : b;
      size_t& next = is_a ? next_a : next_b;
      ASSERT_LT(next, parts.size());
      const auto outcome = cache.Add(is_a ? 1 : 2, 9, parts[next].first, parts[next].second.data(), true, kMax, &out);
      ++next;
      if (outcome == FragmentCache::Outcome::kComplete) (is_a ? got_first : got_second) = Text(out);
    }
    EXPECT_TRUE(got_first == first);
    EXPECT_TRUE(got_second == (c.second_headless ? second.substr(64) : second));
    EXPECT_EQ(cache.size(), 0u);
  }
}

// A hostile writer opens message after message with one fragment each
// (claiming 65 bytes), never ending any, under ever new writer ids or
// message ids; two real writers' messages go on between its fragments, and
// a message of the longest size comes after. The open messages stay few and
// within the budget, each new one costs constant work, and the real
// messages still join.
struct FloodCase {
  const char* name;
  uint32_t conn_step;  // the writer id of the next flood message: + this
  uint32_t id_step;    // its message id: + this
  int openings;
};

const FloodCase kFloodCases[] = {
    {"a new writer id each time, one message id", 1, 0, 20000},
    {"a new writer id each time, message ids near each other", 1, 1, 20000},
    {"one writer, message ids near each other", 0, 1, 20000},
    {"one writer, message ids far apart", 0, 9000, 20000},
};

TEST(FragmentCacheTest, FloodOfOpeningsStaysBoundedAndRealMessagesJoin) {
  // The longest message a writer may send, made once for all the floods:
  // making it and its million fragments for each took a fifth of the time.
  const std::string longest = Message(static_cast<size_t>(64ull << 20) - 64, 'L');
  const auto parts = Fragments(longest);
  for (const FloodCase& c : kFloodCases) {
    SCOPED_TRACE(c.name);
    FragmentCache cache;
    uint8_t junk[64] = {};
    ShmBuffer out;
    uint32_t conn = 100000;
    uint32_t id = 7;
    size_t most = 0;
    uint64_t most_held = 0;
    const auto open_one = [&] {
      EXPECT_EQ(cache.Add(conn, id, 1, junk, true, FragmentCache::kDefaultBudget, &out),
                FragmentCache::Outcome::kPending);
      conn += c.conn_step;
      id += c.id_step;
      most = std::max(most, cache.size());
      most_held = std::max(most_held, cache.held());
    };
    const std::string first = Message(1024, 'r');
    const std::string second = Message(1000, 's');
    const auto a = Fragments(first);
    const auto b = Fragments(second);
    std::string got_first;
    std::string got_second;
    int opened = 0;
    for (; opened < c.openings; ++opened) {
      open_one();
      // Past the first half, the real writers send a fragment every 16
      // openings.
      const int step = opened - c.openings / 2;
      if (step < 0 || step % 16 != 0) continue;
      const size_t piece = static_cast<size_t>(step / 16);
      if (piece < a.size() && Feed(cache, 1, 40, a, piece, piece + 1, &out) == FragmentCache::Outcome::kComplete) {
        got_first = Text(out);
      }
      if (piece < b.size() && Feed(cache, 2, 40, b, piece, piece + 1, &out) == FragmentCache::Outcome::kComplete) {
        got_second = Text(out);
      }
    }
    EXPECT_TRUE(got_first == first);
    EXPECT_TRUE(got_second == second);
    EXPECT_LE(most, FragmentCache::kMaxOpen);
    EXPECT_LE(most_held, cache.budget());
    EXPECT_GE(most_held, cache.size() * FragmentCache::kMinCharge);
    // Pruning looks at each opening's message a bounded number of times.
    EXPECT_LE(cache.prune_steps(), 2u * static_cast<uint64_t>(opened) + 64);

    EXPECT_EQ(Feed(cache, 3, 41, parts, 0, parts.size(), &out), FragmentCache::Outcome::kComplete);
    EXPECT_TRUE(Text(out) == longest);
    EXPECT_LE(cache.held(), cache.budget());
    out.Reset();
  }
}

}  // namespace
}  // namespace ipc
