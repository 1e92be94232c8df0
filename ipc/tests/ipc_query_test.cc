// The asking side of queries, in this process (answers from other processes
// are in the cross-process tests).
#include "ipc/ipc_query.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "ipc/ipc_manager.h"
#include "ipc/tests/fresh_ipc_manager.h"

namespace ipc {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

class IpcQueryTest : public FreshIpcManager {};

// Each query may wait 10 s: ended at once, both together take far less than
// one such wait, however loaded the machine is.
TEST_F(IpcQueryTest, AddresseeWithoutChannelEndsAtOnce) {
  const auto start = Clock::now();
  EXPECT_EQ(IpcQuerier::DoQuery(kClientNoChannel10015, kQueryClient10015, nullptr, 10000, std::nullopt).status,
            kQueryNotSent);
  EXPECT_FALSE(IpcQuerier::Query<json>(kClientNoChannel10015, kQueryClient10015, json(nullptr), 10000).get());
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(5000));
}

TEST_F(IpcQueryTest, QueryToItselfGetsNoAnswerAndTimesOutAfterOneSlice) {
  IpcManager::Instance().Init(kClientUpdate);
  IpcManager::Instance().query_responser()->Register(5, [](const json&) { return json(1); });
  const auto start = Clock::now();
  const QueryResult result = IpcQuerier::DoQuery(kClientUpdate, 5, nullptr, 0, std::nullopt);
  const auto took = Clock::now() - start;
  EXPECT_EQ(result.status, kQueryTimedOut);
  EXPECT_TRUE(result.answer.is_null());
  EXPECT_GE(took, std::chrono::milliseconds(900));
  EXPECT_LT(took, std::chrono::milliseconds(5000));
  IpcManager::Instance().Uninit();
}

TEST_F(IpcQueryTest, DeadlineHoldsWithinOneSlice) {
  IpcManager::Instance().Init(kClientUninstall);
  const auto start = Clock::now();
  EXPECT_FALSE(IpcQuerier::Query<json>(kClientUninstall, 5, json(nullptr), 2000).get());
  const auto took = Clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(2000));
  EXPECT_LT(took, std::chrono::milliseconds(6000));
  IpcManager::Instance().Uninit();
}

TEST_F(IpcQueryTest, StoppingIpcEndsARunningQuery) {
  IpcManager::Instance().Init(kClientAppStore);
  auto pending = IpcQuerier::Query<json>(kClientAppStore, 5, json(nullptr), 30000);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto start = Clock::now();
  std::thread stopping([] { IpcManager::Instance().Uninit(); });
  EXPECT_EQ(pending.wait_for(std::chrono::seconds(3)), std::future_status::ready);
  EXPECT_FALSE(pending.get());
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
  stopping.join();
  EXPECT_EQ(IpcQuerier::DoQuery(kClientAppStore, 5, nullptr, 1000, std::nullopt).status, kQueryStopping);
}

}  // namespace
}  // namespace ipc
