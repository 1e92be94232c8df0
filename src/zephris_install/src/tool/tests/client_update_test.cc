// The client-update request's body.
#include <gtest/gtest.h>

#include "src/zephris_install/src/global_config/global_config.h"
#include "src/zephris_install/src/tool/client_update.h"

namespace {

TEST(ClientUpdateTest, RequestCarriesTheLowBitsOfTheChannel) {
  GlobalConfig::Instance().channel_id = 0x1'0000'0007ull;
  const ClientUpdateRequest request = BuildClientUpdateRequest();
  EXPECT_EQ(request.supply_channel, 7u);
  EXPECT_EQ(request.scene, 2);
  EXPECT_EQ(request.guid.size(), 32u);

  nlohmann::json json;
  ClientUpdateRequestToJson(json, request);
  EXPECT_EQ(json["supply_channel"], 7u);
  EXPECT_EQ(json["scene"], 2);
  EXPECT_EQ(json["oem_type"], 0);
  EXPECT_EQ(json["guid"], request.guid);
  EXPECT_EQ(json["env_info"].size(), 28u);
}

}  // namespace
