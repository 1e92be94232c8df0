#include "ipc/ipc_quality_monitor.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/registry.h"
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
  MergeSendStats(current, SendStatsMap{{kNotice, SendStats{1, 1}}});
  EXPECT_EQ(current[kNotice].total, 4u);
  EXPECT_EQ(current[kNotice].success, 3u);
}

TEST(QualityStatsTest, RecvMergeWeighsByCount) {
  RecvStatsMap current{{kNotice, RecvStats{2, 30}}};
  MergeRecvStats(current, RecvStatsMap{{kNotice, RecvStats{2, 10}}});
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

TEST(QualityStatsTest, ParsingRefusesOtherShapesWhole) {
  EXPECT_TRUE(ParseSendStats("DEFAULT_VALUE").empty());
  EXPECT_TRUE(ParseSendStats(R"({"a":1})").empty());
  EXPECT_TRUE(ParseSendStats(R"([[{"from":1,"msg_id":2,"to":3},{"success":1,"total":1}],5])").empty());
  EXPECT_TRUE(ParseRecvStats(R"([[{"from":1,"msg_id":2,"to":3},{"total":1}]])").empty());
  const SendStatsMap twice = ParseSendStats(
      R"([[{"from":1,"msg_id":2,"to":3},{"success":1,"total":1}],[{"from":1,"msg_id":2,"to":3},{"success":9,"total":9}]])");
  ASSERT_EQ(twice.size(), 1u);
  EXPECT_EQ(twice.at(QualityKey{1, 3, 2}).total, 1u);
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

  std::string Stored(const wchar_t* value) {
    return base::WideToUtf8(base::ReadRegString(HKEY_CURRENT_USER, key_, value, L"<none>"));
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

// The stored figures lie under HKCU, where the user writes; whatever is
// there, the save completes and keeps this run's figures alone.
TEST_F(QualityRegistryTest, AHostileStoredValueLeavesOnlyThisRunsFigures) {
  const std::wstring planted = LR"([[{"from":1,"msg_id":3,"to":2},{"success":7,"total":7}]])";
  struct Case {
    const char* what;
    std::wstring stored;
    std::size_t allocation_limit;
  } cases[] = {
      // Figures of ours in shape but far longer than ours ever are: not read.
      {"over the cap", planted + std::wstring(20000, L' '), 0},
      {"nested deep and over the cap", std::wstring(200000, L'['), 0},
      // Within the cap, yet its parse runs out of memory.
      {"an allocation fails in the parse", L"[" + [] {
         std::wstring ones;
         for (int i = 0; i < 7000; ++i) ones += L"1,";
         return ones;
       }() + L"1]",
       64 * 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(base::WriteRegString(HKEY_CURRENT_USER, key_, L"ipc_send_analysis", c.stored));
    IpcQualityMonitor monitor(HKEY_CURRENT_USER, key_);
    monitor.CountSend(kNotice, true);
    allocation_watch::limit = c.allocation_limit;
    EXPECT_NO_THROW(monitor.SaveSendAnalysis());
    allocation_watch::limit = 0;
    EXPECT_EQ(Stored(L"ipc_send_analysis"), R"([[{"from":10008,"msg_id":80001,"to":20001},{"success":1,"total":1}]])");
  }
}

// A nested text within the cap costs no more than its first levels: the
// parse stops at the nesting bound instead of building every level.
TEST_F(QualityRegistryTest, ANestedStoredValueIsRefusedAtItsFirstLevels) {
  ASSERT_TRUE(base::WriteRegString(HKEY_CURRENT_USER, key_, L"ipc_send_analysis", std::wstring(16000, L'[')));
  IpcQualityMonitor monitor(HKEY_CURRENT_USER, key_);
  allocation_watch::count = 0;
  const SendStatsMap loaded = monitor.LoadSendAnalysis();
  const std::size_t allocations = allocation_watch::count;
  EXPECT_TRUE(loaded.empty());
  // Some hundreds for the bounded levels, the read and the log line; one
  // level per character would make tens of thousands.
  EXPECT_LT(allocations, 2000u);
}

}  // namespace
}  // namespace ipc
