#include "ipc/ipc_quality_monitor.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/registry.h"
#include "base/tests/settings_test_util.h"
#include "base/text_conversion.h"

// Every allocation of the program passes here. A case may count the
// allocations its own thread makes, and make every one of them larger than a
// limit fail, as on a machine short of memory; otherwise this is the usual
// allocator.
namespace allocation_watch {
thread_local std::size_t count = 0;
thread_local std::size_t limit = 0;  // 0: none
}  // namespace allocation_watch

void* operator new(std::size_t size) {
  ++allocation_watch::count;
  if (allocation_watch::limit != 0 && size > allocation_watch::limit) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace ipc {
namespace {

const QualityKey kNotice{10008, 20001, 80001};

TEST(QualityStatsTest, AverageOfTwoCosts) {
  RecvStats stats;
  AddRecvSample(stats, 100);
  AddRecvSample(stats, 301);
  EXPECT_EQ(stats.total, 2u);
  EXPECT_EQ(stats.avg_cost, 200);
}

TEST(QualityStatsTest, NegativeCostDoesNotWrap) {
  RecvStats stats;
  AddRecvSample(stats, -50);  // the sender's clock runs ahead
  AddRecvSample(stats, 150);
  EXPECT_EQ(stats.avg_cost, 50);
}

TEST(QualityStatsTest, SendMergeAddsCounts) {
  SendStatsMap current{{kNotice, SendStats{3, 2}}};
  EXPECT_TRUE(MergeSendStats(current, SendStatsMap{{kNotice, SendStats{1, 1}}}));
  EXPECT_EQ(current[kNotice].total, 4u);
  EXPECT_EQ(current[kNotice].success, 3u);
}

TEST(QualityStatsTest, RecvMergeWeighsByCount) {
  RecvStatsMap current{{kNotice, RecvStats{2, 30}}};
  EXPECT_TRUE(MergeRecvStats(current, RecvStatsMap{{kNotice, RecvStats{2, 10}}}));
  EXPECT_EQ(current[kNotice].total, 4u);
  EXPECT_EQ(current[kNotice].avg_cost, 20);
}

TEST(QualityStatsTest, RecvMergeOfEmptyCountsDividesByNothing) {
  RecvStatsMap current;
  MergeRecvStats(current, RecvStatsMap{{kNotice, RecvStats{0, 10}}});
  EXPECT_EQ(current[kNotice].total, 0u);
  EXPECT_EQ(current[kNotice].avg_cost, 0);
}

TEST(QualityStatsTest, TextIsCompactWithKeysInOrder) {
  EXPECT_EQ(SendStatsText({{kNotice, SendStats{1, 1}}}),
            R"([[{"from":10008,"msg_id":80001,"to":20001},{"success":1,"total":1}]])");
  EXPECT_EQ(RecvStatsText({{kNotice, RecvStats{3, -7}}}),
            R"([[{"from":10008,"msg_id":80001,"to":20001},{"avg_cost":-7,"total":3}]])");
  EXPECT_EQ(SendStatsText({}), "[]");
}

// A text that no program of the product reads as figures is none; one whose
// entries this installer refuses may be read by the others and is not judged.
// Either way nothing of it is taken.
TEST(QualityStatsTest, ParsingRefusesOtherShapesWhole) {
  struct Case {
    const char* text;
    StoredFigures outcome;
  } cases[] = {
      {"DEFAULT_VALUE", StoredFigures::kNone},
      {"", StoredFigures::kNone},
      {R"({"a":1})", StoredFigures::kNone},
      {R"([[{"from":1,"msg_id":2,"to":3},{"success":1,"total":1}],5])", StoredFigures::kUnjudged},
      {R"([[{"from":1,"msg_id":2,"to":3},{"total":1}]])", StoredFigures::kUnjudged},
      {R"([[{"from":1,"msg_id":2,"to":3},{"success":1,"total":-1}]])", StoredFigures::kUnjudged},
      {R"([[{"from":1,"msg_id":2,"to":3},{"success":1,"total":1}]])", StoredFigures::kRead},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ParsedSendStats parsed = ParseSendStats(c.text);
    EXPECT_EQ(parsed.outcome, c.outcome);
    EXPECT_EQ(parsed.stats.size(), c.outcome == StoredFigures::kRead ? 1u : 0u);
    EXPECT_EQ(parsed.reason.empty(), c.outcome == StoredFigures::kRead);
  }
  const ParsedRecvStats no_average = ParseRecvStats(R"([[{"from":1,"msg_id":2,"to":3},{"total":1}]])");
  EXPECT_EQ(no_average.outcome, StoredFigures::kUnjudged);
  EXPECT_TRUE(no_average.stats.empty());
  const SendStatsMap twice =
      ParseSendStats(
          R"([[{"from":1,"msg_id":2,"to":3},{"success":1,"total":1}],[{"from":1,"msg_id":2,"to":3},{"success":9,"total":9}]])")
          .stats;
  ASSERT_EQ(twice.size(), 1u);
  EXPECT_EQ(twice.at(QualityKey{1, 3, 2}).total, 1u);
}

// A stored count that this run's would carry past 64 bits is not added at
// all: what was counted stays as it was.
TEST(QualityStatsTest, MergesThatWouldPassTheCountersAddNothing) {
  const SendStatsMap sent{{kNotice, SendStats{3, 2}}};
  const RecvStatsMap received{{kNotice, RecvStats{2, 30}}};
  struct Case {
    const char* what;
    SendStats stored_send;
    RecvStats stored_recv;
    bool added;
  } cases[] = {
      {"the largest sums", SendStats{UINT64_MAX - 3, UINT64_MAX - 2}, RecvStats{UINT64_MAX - 2, 30}, true},
      {"one past them", SendStats{UINT64_MAX - 2, UINT64_MAX - 1}, RecvStats{UINT64_MAX - 1, 30}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SendStatsMap send = sent;
    EXPECT_EQ(MergeSendStats(send, {{kNotice, c.stored_send}, {QualityKey{1, 2, 3}, SendStats{1, 1}}}), c.added);
    RecvStatsMap recv = received;
    EXPECT_EQ(MergeRecvStats(recv, {{kNotice, c.stored_recv}, {QualityKey{1, 2, 3}, RecvStats{1, 1}}}), c.added);
    if (c.added) {
      EXPECT_EQ(send.at(kNotice).total, UINT64_MAX);
      EXPECT_EQ(send.at(kNotice).success, UINT64_MAX);
      EXPECT_EQ(recv.at(kNotice).total, UINT64_MAX);
      EXPECT_EQ(recv.at(kNotice).avg_cost, 30);
      EXPECT_EQ(send.size(), 2u);
    } else {
      EXPECT_EQ(send.size(), 1u);
      EXPECT_EQ(send.at(kNotice).total, 3u);
      EXPECT_EQ(send.at(kNotice).success, 2u);
      EXPECT_EQ(recv.size(), 1u);
      EXPECT_EQ(recv.at(kNotice).total, 2u);
      EXPECT_EQ(recv.at(kNotice).avg_cost, 30);
    }
  }
}

TEST(QualityStatsTest, CountingFromManyThreadsLosesNothing) {
  IpcQualityMonitor monitor(HKEY_CURRENT_USER, L"Software\\QuilloraneTests\\unused");
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) monitor.CountSend(kNotice, i % 2 == 0);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(monitor.send_stats().at(kNotice).total, 40000u);
  EXPECT_EQ(monitor.send_stats().at(kNotice).success, 20000u);
}

// Saving and loading through a registry key of this test's own.
class QualityRegistryTest : public testing::Test {
 protected:
  void SetUp() override {
    key_ = L"Software\\QuilloraneTests\\ipc_quality_" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
           base::Utf8ToWide(testing::UnitTest::GetInstance()->current_test_info()->name());
    base::DeleteRegTree(HKEY_CURRENT_USER, key_);
  }
  void TearDown() override { base::DeleteRegTree(HKEY_CURRENT_USER, key_); }

  // Read whole, however long.
  std::string Stored(const wchar_t* value) {
    return base::WideToUtf8(base::ReadRegString(HKEY_CURRENT_USER, key_, value, L"<none>", 16 * 1024 * 1024));
  }

  std::wstring key_;
};

// A writer to the channel that makes up a new sender, addressee and message
// number for every packet: the figures keep a bounded number of kinds, those
// counted first go on counting, and what is saved is read back whole.
TEST_F(QualityRegistryTest, PacketsOfEndlesslyNewKindsAreCountedUnderBoundedKeys) {
  IpcQualityMonitor monitor(HKEY_CURRENT_USER, key_);
  monitor.CountRecv(kNotice, 10);
  for (int32_t i = 0; i < 5000; ++i) {
    monitor.CountRecv(QualityKey{INT32_MIN + i, INT32_MIN, INT32_MIN}, INT64_MIN + 1);
  }
  monitor.CountRecv(kNotice, 30);
  const RecvStatsMap counted = monitor.recv_stats();
  EXPECT_EQ(counted.size(), IpcQualityMonitor::kMaxRecvKeys);
  ASSERT_EQ(counted.count(kNotice), 1u);
  EXPECT_EQ(counted.at(kNotice).total, 2u);
  EXPECT_EQ(counted.at(kNotice).avg_cost, 20);

  monitor.SaveRecvAnalysis();
  IpcQualityMonitor later(HKEY_CURRENT_USER, key_);
  EXPECT_EQ(later.LoadRecvAnalysis().size(), IpcQualityMonitor::kMaxRecvKeys);
}

TEST_F(QualityRegistryTest, FirstSaveWritesTheInMemoryFigures) {
  IpcQualityMonitor monitor(HKEY_CURRENT_USER, key_);
  monitor.CountSend(kNotice, true);
  monitor.SaveSendAnalysis();
  monitor.SaveRecvAnalysis();
  EXPECT_EQ(Stored(L"ipc_send_analysis"), R"([[{"from":10008,"msg_id":80001,"to":20001},{"success":1,"total":1}]])");
  EXPECT_EQ(Stored(L"ipc_recv_analysis"), "[]");
}

TEST_F(QualityRegistryTest, SavesAddUpOverRuns) {
  {
    IpcQualityMonitor earlier(HKEY_CURRENT_USER, key_);
    earlier.CountSend(kNotice, true);
    earlier.CountRecv(kNotice, 10);
    earlier.CountRecv(kNotice, 10);
    earlier.SaveSendAnalysis();
    earlier.SaveRecvAnalysis();
  }
  IpcQualityMonitor later(HKEY_CURRENT_USER, key_);
  later.CountSend(kNotice, true);
  later.CountSend(kNotice, true);
  later.CountSend(kNotice, false);
  later.CountRecv(kNotice, 30);
  later.CountRecv(kNotice, 30);
  later.SaveSendAnalysis();
  later.SaveRecvAnalysis();
  EXPECT_EQ(Stored(L"ipc_send_analysis"), R"([[{"from":10008,"msg_id":80001,"to":20001},{"success":3,"total":4}]])");
  EXPECT_EQ(Stored(L"ipc_recv_analysis"), R"([[{"from":10008,"msg_id":80001,"to":20001},{"avg_cost":20,"total":4}]])");
}

TEST_F(QualityRegistryTest, UnreadableStoredValueIsReplaced) {
  base::WriteRegString(HKEY_CURRENT_USER, key_, L"ipc_send_analysis", L"{\"not\":\"an array\"}");
  IpcQualityMonitor monitor(HKEY_CURRENT_USER, key_);
  monitor.CountSend(kNotice, false);
  monitor.SaveSendAnalysis();
  EXPECT_EQ(Stored(L"ipc_send_analysis"), R"([[{"from":10008,"msg_id":80001,"to":20001},{"success":0,"total":1}]])");
}

TEST_F(QualityRegistryTest, LoadingRemovesTheValue) {
  base::WriteRegString(HKEY_CURRENT_USER, key_, L"ipc_recv_analysis",
                       L"[[{\"from\":1,\"msg_id\":2,\"to\":3},{\"avg_cost\":5,\"total\":6}]]");
  IpcQualityMonitor monitor(HKEY_CURRENT_USER, key_);
  const RecvStatsMap loaded = monitor.LoadRecvAnalysis();
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded.at(QualityKey{1, 3, 2}).avg_cost, 5);
  EXPECT_EQ(Stored(L"ipc_recv_analysis"), "<none>");
}

// The figures as another program of the product writes them: compact JSON,
// the members of an object in ascending order, the entries in any order.
nlohmann::json PeerEntry(const QualityKey& key, nlohmann::json counters) {
  return nlohmann::json::array({{{"from", key.from}, {"msg_id", key.msg_id}, {"to", key.to}}, std::move(counters)});
}

using EntriesByKey = std::map<std::tuple<int32_t, int32_t, int32_t>, nlohmann::json>;

// The counters of a stored text by key; a key met twice fails the case.
EntriesByKey EntriesOf(const std::string& text) {
  EntriesByKey entries;
  const nlohmann::json parsed = nlohmann::json::parse(text);
  EXPECT_TRUE(parsed.is_array()) << text.substr(0, 200);
  for (const nlohmann::json& entry : parsed) {
    const nlohmann::json& key = entry.at(0);
    const bool added = entries.emplace(std::tuple(key.at("from").get<int32_t>(), key.at("to").get<int32_t>(),
                                                  key.at("msg_id").get<int32_t>()),
                                       entry.at(1))
                           .second;
    EXPECT_TRUE(added) << entry.dump();
  }
  return entries;
}

std::tuple<int32_t, int32_t, int32_t> Tuple(const QualityKey& key) { return {key.from, key.to, key.msg_id}; }

// Every program of the product that runs IPC adds its figures to the same two
// values, and none removes a key: they grow far past the installer's own. Its
// save adds this run's counts to what is there and keeps every other entry.
TEST_F(QualityRegistryTest, APeersFiguresOfManyKeysAreKeptWithThisRunsAdded) {
  constexpr int kPeerKeys = 300;
  const QualityKey kOwnOnly{10008, 20002, 80002};  // not among the peer's
  nlohmann::json send = nlohmann::json::array();
  nlohmann::json recv = nlohmann::json::array();
  EntriesByKey expected_send;
  EntriesByKey expected_recv;
  for (int i = 0; i < kPeerKeys; ++i) {
    const QualityKey key = i == 0 ? kNotice : QualityKey{10001 + i % 5, 20001 + i % 3, 80001 + i};
    const nlohmann::json sent{{"success", i}, {"total", 2 * i + 1}};
    const nlohmann::json received{{"avg_cost", 1000 + i}, {"total", i + 2}};
    send.push_back(PeerEntry(key, sent));
    recv.push_back(PeerEntry(key, received));
    expected_send[Tuple(key)] = sent;
    expected_recv[Tuple(key)] = received;
  }
  ASSERT_TRUE(base::WriteRegString(HKEY_CURRENT_USER, key_, L"ipc_send_analysis", base::Utf8ToWide(send.dump())));
  ASSERT_TRUE(base::WriteRegString(HKEY_CURRENT_USER, key_, L"ipc_recv_analysis", base::Utf8ToWide(recv.dump())));

  IpcQualityMonitor monitor(HKEY_CURRENT_USER, key_);
  monitor.CountSend(kNotice, true);
  monitor.CountSend(kNotice, false);
  monitor.CountSend(kOwnOnly, true);
  monitor.CountRecv(kNotice, 4000);
  monitor.CountRecv(kNotice, 4000);
  monitor.SaveSendAnalysis();
  monitor.SaveRecvAnalysis();

  // Stored for kNotice: success 0 of 1 sent; 2 received at 1000 on average.
  expected_send[Tuple(kNotice)] = {{"success", 1}, {"total", 3}};
  expected_send[Tuple(kOwnOnly)] = {{"success", 1}, {"total", 1}};
  expected_recv[Tuple(kNotice)] = {{"avg_cost", 2500}, {"total", 4}};
  EXPECT_EQ(EntriesOf(Stored(L"ipc_send_analysis")), expected_send);
  EXPECT_EQ(EntriesOf(Stored(L"ipc_recv_analysis")), expected_recv);
}

// The stored figures lie under HKCU, where the user writes: whatever is
// there, the save completes. What no program of the product reads as figures
// (not a text, not JSON, JSON that is not an array) is replaced by this run's
// figures; what is read whole gets them added; anything else may be another
// program's figures that this installer reads more strictly than they do, or
// past the bounds it reads within, and is left exactly as it is.
TEST_F(QualityRegistryTest, AStoredValueIsAddedToReplacedOrLeftAsItReads) {
  const std::string entry = R"([{"from":1,"msg_id":3,"to":2},{"success":7,"total":7}])";
  const std::string planted = "[" + entry + "]";
  const std::string ours = R"([{"from":10008,"msg_id":80001,"to":20001},{"success":1,"total":1}])";  // kNotice
  // kNotAdded: figures read whole, to which this run's cannot be added: the
  // save leaves them as they are, a load takes them.
  enum Outcome { kAdded, kReplaced, kLeft, kNotAdded };
  const auto text = [](const std::string& utf8) {
    const std::wstring wide = base::Utf8ToWide(utf8);
    return std::vector<BYTE>(reinterpret_cast<const BYTE*>(wide.c_str()),
                             reinterpret_cast<const BYTE*>(wide.c_str() + wide.size() + 1));
  };
  const auto many_entries = [&](std::size_t count) {
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i) {
      text += (i == 0 ? "" : ",") + std::string(R"([{"from":1,"msg_id":)") + std::to_string(i) +
              R"(,"to":2},{"success":1,"total":1}])";
    }
    return text + "]";
  };
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // Some values in one container, up to the bound of the read.
  const auto filled = [](const std::string& opening, const std::string& value, const std::string& closing) {
    std::string text = opening + value;
    while (text.size() + value.size() + 1 + closing.size() <= IpcQualityMonitor::kMaxStoredChars) text += "," + value;
    return text + closing;
  };
  struct Case {
    const char* what;
    DWORD type;
    std::vector<BYTE> stored;
    std::size_t allocation_limit;  // 0: none
    Outcome outcome;
  } cases[] = {
      // Far longer than the installer's own, yet figures.
      {"figures padded to some pages", REG_SZ, text(planted + std::string(20000, ' ')), 0, kAdded},
      {"not JSON", REG_SZ, text("DEFAULT_VALUE"), 0, kReplaced},
      {"nested deep, never closed", REG_SZ, text(std::string(200000, '[')), 0, kReplaced},
      {"a number past what JSON numbers hold", REG_SZ,
       text(R"([[{"from":1,"msg_id":3,"to":2},{"success":7,"total":1e400}]])"), 0, kReplaced},
      {"JSON that is not an array", REG_SZ, text(R"({"not":"an array"})"), 0, kReplaced},
      {"a number, not a text", REG_DWORD, {7, 0, 0, 0}, 0, kReplaced},
      {"longer than the bound", REG_SZ, text(planted + std::string(IpcQualityMonitor::kMaxStoredChars, ' ')), 0,
       kLeft},
      {"nested deeper than the bound", REG_SZ,
       text(R"([[{"from":1,"msg_id":3,"more":)" + deep + R"(,"to":2},{"success":7,"total":7}]])"), 0, kLeft},
      {"one entry fewer than the bound", REG_SZ, text(many_entries(IpcQualityMonitor::kMaxStoredEntries - 1)), 0,
       kAdded},
      // Read whole, but this run's key would take it past what is read.
      {"as many entries as the bound", REG_SZ, text(many_entries(IpcQualityMonitor::kMaxStoredEntries)), 0,
       kNotAdded},
      {"more entries than the bound", REG_SZ, text(many_entries(IpcQualityMonitor::kMaxStoredEntries + 1)), 0,
       kLeft},
      // Each value of these would cost a scan of its container in a parse
      // of the library's with a callback: most of an hour each.
      {"a megabyte of empty objects", REG_SZ, text(filled("[", "{}", "]")), 0, kLeft},
      {"an entry of a megabyte of empty objects", REG_SZ, text(filled("[[", "{}", "]]")), 0, kLeft},
      {"a count below zero", REG_SZ, text(R"([[{"from":1,"msg_id":3,"to":2},{"success":7,"total":-1}]])"), 0, kLeft},
      {"a sender number past 32 bits", REG_SZ,
       text(R"([[{"from":4294967297,"msg_id":3,"to":2},{"success":7,"total":7}]])"), 0, kLeft},
      {"a count this run's would carry past 64 bits", REG_SZ,
       text(R"([[{"from":10008,"msg_id":80001,"to":20001},{"success":7,"total":18446744073709551615}]])"), 0,
       kNotAdded},
      {"a sender given as true", REG_SZ, text(R"([[{"from":true,"msg_id":3,"to":2},{"success":7,"total":7}]])"), 0,
       kLeft},
      {"an entry of another shape", REG_SZ, text("[" + entry + ",5]"), 0, kLeft},
      // Within the bounds, yet its parse runs out of memory.
      {"an allocation fails in the parse", REG_SZ,
       text("[" + [] {
         std::string ones;
         for (int i = 0; i < 7000; ++i) ones += "1,";
         return ones;
       }() + "1]"),
       64 * 1024, kLeft},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings_test::SetRawValue(HKEY_CURRENT_USER, key_, L"ipc_send_analysis", c.type, c.stored.data(),
                               static_cast<DWORD>(c.stored.size()));
    IpcQualityMonitor monitor(HKEY_CURRENT_USER, key_);
    monitor.CountSend(kNotice, true);
    allocation_watch::limit = c.allocation_limit;
    EXPECT_NO_THROW(monitor.SaveSendAnalysis());
    allocation_watch::limit = 0;
    const settings_test::RawValue after = settings_test::GetRawValue(HKEY_CURRENT_USER, key_, L"ipc_send_analysis");
    ASSERT_TRUE(after.found);
    switch (c.outcome) {
      case kAdded: {
        EntriesByKey expected = EntriesOf(base::WideToUtf8(reinterpret_cast<const wchar_t*>(c.stored.data())));
        expected[Tuple(kNotice)] = {{"success", 1}, {"total", 1}};
        const EntriesByKey saved = EntriesOf(Stored(L"ipc_send_analysis"));
        EXPECT_EQ(saved.size(), expected.size());
        EXPECT_TRUE(saved == expected);
        break;
      }
      case kReplaced:
        EXPECT_EQ(Stored(L"ipc_send_analysis"), "[" + ours + "]");
        break;
      case kLeft:
      case kNotAdded:
        EXPECT_EQ(after.type, c.type);
        EXPECT_TRUE(after.bytes == c.stored) << after.bytes.size() << " bytes";
        if (c.outcome == kNotAdded) {
          EXPECT_FALSE(monitor.LoadSendAnalysis().empty());
          break;
        }
        // Nor does a load take it away.
        EXPECT_TRUE(monitor.LoadSendAnalysis().empty());
        EXPECT_TRUE(settings_test::GetRawValue(HKEY_CURRENT_USER, key_, L"ipc_send_analysis").bytes == c.stored);
        break;
    }
  }
}

// A nested text within the bounds costs no more than its first levels: the
// parse stops at the nesting bound instead of building every level, and a
// text that never closes is found not to be JSON without building any.
TEST_F(QualityRegistryTest, ANestedStoredValueIsRefusedAtItsFirstLevels) {
  const std::wstring texts[] = {std::wstring(16000, L'['), std::wstring(8000, L'[') + std::wstring(8000, L']')};
  for (const std::wstring& text : texts) {
    SCOPED_TRACE(text.back() == L'[' ? "never closed" : "closed");
    ASSERT_TRUE(base::WriteRegString(HKEY_CURRENT_USER, key_, L"ipc_send_analysis", text));
    IpcQualityMonitor monitor(HKEY_CURRENT_USER, key_);
    allocation_watch::count = 0;
    const SendStatsMap loaded = monitor.LoadSendAnalysis();
    const std::size_t allocations = allocation_watch::count;
    EXPECT_TRUE(loaded.empty());
    // Some hundreds for the bounded levels, the read and the log line; one
    // level per character would make tens of thousands.
    EXPECT_LT(allocations, 2000u);
  }
}

// A text of many small values takes many times its own bytes once parsed:
// one with more than the figures' bounds of entries or values is refused
// from a pass that builds nothing, wherever its values stand.
TEST_F(QualityRegistryTest, AStoredValueOfManyValuesIsRefusedBeforeItIsBuilt) {
  const auto filled = [](const std::string& opening, const std::string& value, const std::string& closing) {
    std::string text = opening + value;
    while (text.size() + value.size() + 1 + closing.size() <= IpcQualityMonitor::kMaxStoredChars) text += "," + value;
    return base::Utf8ToWide(text + closing);
  };
  const std::wstring texts[] = {filled("[", "{}", "]"), filled("[[", "{}", "]]"), filled("[[", "[]", "]]")};
  for (const std::wstring& text : texts) {
    SCOPED_TRACE(base::WideToUtf8(text.substr(0, 12)));
    ASSERT_TRUE(base::WriteRegString(HKEY_CURRENT_USER, key_, L"ipc_send_analysis", text));
    IpcQualityMonitor monitor(HKEY_CURRENT_USER, key_);
    allocation_watch::count = 0;
    const SendStatsMap loaded = monitor.LoadSendAnalysis();
    const std::size_t allocations = allocation_watch::count;
    EXPECT_TRUE(loaded.empty());
    // Some dozens for the read, the pass and the log line; a value built
    // for each would make hundreds of thousands.
    EXPECT_LT(allocations, 2000u);
    EXPECT_EQ(Stored(L"ipc_send_analysis"), base::WideToUtf8(text));
  }
}

}  // namespace
}  // namespace ipc
