// What the tests of the installer program share around the program itself:
// a stamped copy of it, the web API stand-in's answers, the product log it
// appends to, and the registry and files it leaves, read back without the
// code under test.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/path_manager.h"
#include "base/tests/settings_test_util.h"
#include "net/web_api_endpoint.h"
#include "net/web_request.h"
#include "testing/process/child_process.h"  // DosPath
#include "tools/stamp_install_record/install_record_stamp.h"

namespace installer_test {

inline std::string EnvUtf8(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// What a file holds from byte `from` on; "" when it cannot be read. Read in
// blocks: these programs are built at -O0, where a character-by-character
// read took minutes over the resume cases' client (about 110 MB a case).
inline std::string ReadFileFrom(const std::filesystem::path& path, std::uintmax_t from) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  if (from > 0) in.seekg(static_cast<std::streamoff>(from));
  std::string bytes;
  std::vector<char> block(64 * 1024);
  while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
    bytes.append(block.data(), static_cast<size_t>(in.gcount()));
  }
  return bytes;
}

inline std::string ReadFile(const std::filesystem::path& path) { return ReadFileFrom(path, 0); }

inline std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A REG_SZ value; nullopt when it is missing or of another type.
inline std::optional<std::wstring> ReadString(HKEY root, const std::wstring& key, const wchar_t* name) {
  const settings_test::RawValue raw = settings_test::GetRawValue(root, key, name);
  if (!raw.found || raw.type != REG_SZ) return std::nullopt;
  return settings_test::RawText(raw);
}

// The log the installer appends to; a case reads what its runs added after
// the size it noted first.
inline std::filesystem::path ProductLogPath() {
  return std::filesystem::path(base::HoldTempMakerDir().path()) / L"Quillorane" / L"zephris_install.log";
}
inline std::uintmax_t ProductLogSize() {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(ProductLogPath(), error);
  return error ? 0 : size;
}
inline std::string ProductLogFrom(std::uintmax_t from) { return ReadFileFrom(ProductLogPath(), from); }

// A copy of the built installer at `installer` carrying `record`, as a
// download page hands it out; "" or what went wrong.
inline std::string StampInstaller(const nlohmann::json& record, const std::filesystem::path& installer) {
  const std::filesystem::path record_file = installer.parent_path() / L"install-record.json";
  std::ofstream(record_file, std::ios::binary) << record.dump();
  return stamp::StampFile(std::filesystem::path(testing_process::DosPath(QL_INSTALLER_EXE)), record_file,
                          installer);
}

// What the web API stand-in matches a request of `channel` on, for answers of
// the case's own.
inline std::string ChannelMatch(uint64_t channel) { return "\"supply_channel\":" + std::to_string(channel) + "}"; }

// A request to the web API stand-in's control paths.
inline void RigPost(const std::string& path_and_query, const std::string& body) {
  const net::HttpResult r = net::CurlPost(net::WebApiTestOrigin() + path_and_query, nullptr, body);
  EXPECT_EQ(r.http_code, 200) << path_and_query << " " << r.body;
}

}  // namespace installer_test
