// The maker's component lists the installer keeps in HKLM, and what a list
// from the user's files is taken as beside one.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/client_update_info.h"
#include "base/path_manager.h"
#include "base/registry.h"
#include "src/zephris_install/src/impl/install/list_provenance.h"

namespace {

data::Component Row(const std::string& name, data::ComponentType type, const std::string& md5,
                    const std::string& version, uint64_t size, const std::string& url) {
  data::Component row;
  row.name = name;
  row.type = type;
  row.md5 = md5;
  row.version = version;
  row.size = size;
  row.url = url;
  return row;
}

// The maker's list: display names, an experiment id of any printable text.
data::ClientUpdateInfo MakersList() {
  data::ClientUpdateInfo info;
  info.version = "5.0.0.1";
  info.exp_id = "exp:2024/b,c;d=1 实验";
  info.components = {
      Row("Quillorane 客户端", data::ComponentType::kClient, "0123456789abcdef0123456789abcdef", "5.0.0.1", 1000,
          "https://cdn.example/client.7z"),
      Row("引擎", data::ComponentType::kVirtualization, "fedcba9876543210fedcba9876543210", "5.0.0.2", 2000,
          "https://cdn.example/engine.7z"),
      Row("applet", data::ComponentType::kParlioApplet, "00112233445566778899aabbccddeeff", "1.0", 3000,
          "https://cdn.example/applet.7z"),
  };
  return info;
}

class ListProvenanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    product_ = L"QlListProvenance" + std::to_wstring(::GetCurrentProcessId());
    base::PathManager::GetInstance().Init(product_);
    base::DeleteRegTree(HKEY_LOCAL_MACHINE, ProductKey());
  }
  void TearDown() override { base::DeleteRegTree(HKEY_LOCAL_MACHINE, ProductKey()); }
  std::wstring ProductKey() const { return L"SOFTWARE\\Orvalis\\" + product_; }

  std::wstring product_;
};

TEST_F(ListProvenanceTest, TheKeptListIsTheMakersAsItWasSent) {
  const data::ClientUpdateInfo makers = MakersList();
  ASSERT_TRUE(KeepMakersList(7000001, makers));
  EXPECT_EQ(MakersListsKey(), ProductKey() + L"\\ComponentLists");

  const std::optional<data::ClientUpdateInfo> kept = KeptMakersList(7000001);
  ASSERT_TRUE(kept);
  EXPECT_EQ(data::ClientUpdateInfoToJson(*kept), data::ClientUpdateInfoToJson(makers));
  EXPECT_FALSE(KeptMakersList(7000002)) << "another channel's";

  // A later answer of the channel replaces it.
  data::ClientUpdateInfo later = makers;
  later.version = "5.0.0.2";
  later.exp_id.reset();
  ASSERT_TRUE(KeepMakersList(7000001, later));
  EXPECT_EQ(data::ClientUpdateInfoToJson(*KeptMakersList(7000001)), data::ClientUpdateInfoToJson(later));

  // The product's keys go on a failed fresh install, and the kept lists with
  // them.
  ASSERT_TRUE(base::DeleteRegTree(HKEY_LOCAL_MACHINE, ProductKey()));
  EXPECT_FALSE(KeptMakersList(7000001));
}

TEST_F(ListProvenanceTest, WhatIsNoListCountsAsNone) {
  const std::wstring key = MakersListsKey();
  ASSERT_TRUE(base::WriteRegString(HKEY_LOCAL_MACHINE, key, L"1", L"not json"));
  ASSERT_TRUE(base::WriteRegString(HKEY_LOCAL_MACHINE, key, L"2", L"{}"));
  ASSERT_TRUE(base::WriteRegString(HKEY_LOCAL_MACHINE, key, L"3", L""));
  ASSERT_TRUE(base::WriteRegQword(HKEY_LOCAL_MACHINE, key, L"4", 5));
  for (uint64_t channel : {1, 2, 3, 4, 5}) EXPECT_FALSE(KeptMakersList(channel)) << channel;
}

struct TakeCase {
  const char* name;
  // Changes the cached list, a copy of the maker's.
  void (*change)(data::ClientUpdateInfo& cached);
  const char* refusal;  // the start of the refusal; null: taken
};

void PrintTo(const TakeCase& c, std::ostream* os) { *os << c.name; }

class TakeMakersRowsTest : public ::testing::TestWithParam<TakeCase> {};

TEST_P(TakeMakersRowsTest, EachRowMustBeTheMakers) {
  const TakeCase& c = GetParam();
  const data::ClientUpdateInfo makers = MakersList();
  data::ClientUpdateInfo cached = makers;
  // What the user may change without a refusal: the experiment id and each
  // row's address, taken from the maker's.
  cached.exp_id = "users-own";
  for (data::Component& row : cached.components) row.url = "http://user.example/own.7z";
  c.change(cached);

  const MakersRows taken = TakeMakersRows(cached, makers);
  if (c.refusal) {
    EXPECT_FALSE(taken.list);
    EXPECT_EQ(taken.refusal.rfind(c.refusal, 0), 0u) << taken.refusal;
    return;
  }
  ASSERT_TRUE(taken.list) << taken.refusal;
  EXPECT_EQ(taken.list->version, makers.version);
  EXPECT_EQ(taken.list->exp_id, makers.exp_id);
  ASSERT_EQ(taken.list->components.size(), cached.components.size());
  for (size_t i = 0; i < cached.components.size(); ++i) {
    const data::Component& row = taken.list->components[i];
    EXPECT_EQ(row.name, cached.components[i].name);
    EXPECT_EQ(row.url.rfind("https://cdn.example/", 0), 0u) << row.url;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TakeMakersRowsTest,
    testing::Values(
        TakeCase{"AllRows", [](data::ClientUpdateInfo&) {}, nullptr},
        // What this machine keeps of the list, in its own order.
        TakeCase{"SomeRows",
                 [](data::ClientUpdateInfo& cached) {
                   cached.components = {cached.components[1], cached.components[0]};
                 },
                 nullptr},
        TakeCase{"NoRows", [](data::ClientUpdateInfo& cached) { cached.components.clear(); }, nullptr},
        TakeCase{"Md5InUpperCase",
                 [](data::ClientUpdateInfo& cached) { cached.components[1].md5 = "FEDCBA9876543210FEDCBA9876543210"; },
                 nullptr},
        TakeCase{"AnotherName",
                 [](data::ClientUpdateInfo& cached) { cached.components[0].name = "Quillorane 客户端 "; },
                 "component list row refused: Quillorane 客户端 : not the maker's"},
        TakeCase{"AnotherType",
                 [](data::ClientUpdateInfo& cached) { cached.components[0].type = data::ComponentType::kOther; },
                 "component list row refused: Quillorane 客户端: not the maker's {\"md5\""},
        TakeCase{"AnotherMd5",
                 [](data::ClientUpdateInfo& cached) { cached.components[1].md5 = "fedcba9876543210fedcba9876543211"; },
                 "component list row refused: 引擎: not the maker's"},
        TakeCase{"AnotherVersion", [](data::ClientUpdateInfo& cached) { cached.components[1].version = "5.0.0.3"; },
                 "component list row refused: 引擎: not the maker's"},
        TakeCase{"AnotherSize", [](data::ClientUpdateInfo& cached) { cached.components[2].size = 3001; },
                 "component list row refused: applet: not the maker's"},
        TakeCase{"ARowOfTwoMakersRows",
                 [](data::ClientUpdateInfo& cached) {
                   cached.components[0].version = cached.components[1].version;
                 },
                 "component list row refused: Quillorane 客户端"},
        // The user's texts are escaped in the line.
        TakeCase{"AnMd5WithALineBreak",
                 [](data::ClientUpdateInfo& cached) { cached.components[2].md5 = "00\nplanted line"; },
                 "component list row refused: applet: not the maker's {\"md5\":\"00\\nplanted line\""},
        TakeCase{"AnotherListVersion", [](data::ClientUpdateInfo& cached) { cached.version = "5.0.0.0"; },
                 "component list version refused: 5.0.0.0: not the maker's 5.0.0.1"}),
    [](const testing::TestParamInfo<TakeCase>& info) { return std::string(info.param.name); });

}  // namespace
