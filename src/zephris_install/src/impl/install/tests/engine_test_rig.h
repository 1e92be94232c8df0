// The engine tests' side of the rig: a product of the test's own (registry
// keys, folders, channel), the component list the web API stand-in answers
// with for this channel alone, and runs of the engine probe program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testing/web_api/channel_claim.h"

namespace engine_testing {

// What a run of the engine left.
struct Outcome {
  int exit_code = -1;
  nlohmann::json out;  // result, error state and the statuses in order
  std::string log;     // the product log of the run
  std::vector<int> StatusCodes() const;
  double seconds = 0;  // how long the run took
};

// The engine's download timings for a run: the installer's own, or short
// ones for the cases that wait out a series of attempts or a stall: 50 ms
// between attempts, a shake after two readings of no speed, and a transfer
// given up after 3 s without a byte (the installer's 2 s, 31 readings and a
// minute; the guard still ends a stall after the first shake, before a
// restart).
enum class Timings { kInstallers, kShort };

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A component entry of the answer for an archive of the rig
  // ("engine-test-client", ...), fetched from `url` (default: nginx).
  nlohmann::json Component(const std::string& name, int type, const std::string& archive,
                           const std::optional<std::string>& url = std::nullopt) const;
  // nginx, the fault server and nginx's rate-limited path for an archive.
  std::string NginxUrl(const std::string& archive) const;
  std::string FaultUrl(const std::string& archive, const std::string& query) const;
  std::string RateUrl(const std::string& archive, const std::string& rate) const;
  std::filesystem::path RigArchive(const std::string& archive) const;

  // The web API's answer to this test's client-update requests.
  void AnswerComponents(const nlohmann::json& components, const std::string& version = "2.0.0.1",
                        const std::optional<std::string>& exp_id = std::nullopt);
  void AnswerRaw(const std::string& answer);
  // A test mode of the web API for this test's requests ("none" ends it).
  void SetMode(const std::string& mode);
  // A row of this channel in the user's cache of component lists, written
  // the way anyone who can write the user's files could (plain text).
  void PlantCachedList(const nlohmann::json& components, const std::string& version = "2.0.0.1",
                       const std::optional<std::string>& exp_id = std::nullopt);
  // The fault server's request lines of a key.
  std::string FaultStats(const std::string& key) const;

  // Runs the probe with the installer's options and a front-end action; with
  // `unlisted_archive_cap`, the engine holds downloads the list gives no
  // size for (and those of the user's cached list) to that cap instead of
  // the installer's own.
  Outcome Run(const std::wstring& options, const std::wstring& act = L"", Timings timings = Timings::kInstallers,
              std::optional<uint64_t> unlisted_archive_cap = std::nullopt);

  std::filesystem::path ComponentDir() const { return dir_ / "data" / "Component"; }
  std::wstring ProductKey() const { return L"SOFTWARE\\Orvalis\\" + product_; }
  // A text unique to this test case (fault-server keys).
  std::string Marker() const;
  std::wstring product_;
  std::filesystem::path dir_;
  // Unique among the cases running now in every worker.
  web_api_rig::ChannelClaim claim_{3000000};
  uint64_t channel_ = 0;
  std::string match_;  // what this test's client-update requests hold
  std::string nonce_;
  // Whether the case told the web API stand-in anything that the end of the
  // case must take back; cases that never reach it run without it.
  bool web_api_told_ = false;
};

std::string ReadFile(const std::filesystem::path& path);
size_t CountOf(const std::string& text, const std::string& what);

// What shows that a folder was left as it was found: its owner and list as
// text (empty when unread), its volume and file id (the very folder, not one
// of its name; empty when unread), and the names it holds, sorted.
std::wstring OwnerAndList(const std::filesystem::path& path);
std::string Identity(const std::filesystem::path& path);
std::vector<std::wstring> Entries(const std::filesystem::path& folder);

}  // namespace engine_testing
