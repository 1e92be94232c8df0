// One component of the web API's client-update answer for an archive of the
// rig's, as the tests hand it to the stand-in: size and MD5 are read from the
// archive itself, so that the answer fits whatever the rig built.
#pragma once

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/file_md5.h"

namespace web_api_rig {

inline nlohmann::json ComponentRecord(const std::string& name, int type, const std::filesystem::path& archive,
                                      const std::string& url, const std::string& version) {
  std::error_code error;
  const uint64_t size = std::filesystem::file_size(archive, error);
  EXPECT_FALSE(error) << "archive missing: " << archive.string();
  std::string md5 = base::FileMd5Hex(archive);
  for (char& c : md5) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return nlohmann::json{{"size", size}, {"type", type}, {"name", name},
                        {"url", url},   {"md5", md5},   {"version", version}};
}

}  // namespace web_api_rig
