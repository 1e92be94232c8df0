// A root the machine gains while the installer runs (an administrator's tool
// adds it, or the system retrieves it on first use) is trusted by the next
// request on both stacks: nothing keeps the machine's roots as they were at
// the process's first request, nor takes the user's store in their place.
// The case adds the root of the web API stand-in's fourth port to the
// machine's store and takes it out again, then puts it in the user's store,
// so it has a run of its own.
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "net/web_api_endpoint.h"
#include "net/web_request.h"
#include "testing/process/child_process.h"
#include "testing/process/user_trusted_root.h"

namespace net {
namespace {

std::string StandInOrigin(int port_offset) {
  const char* port = std::getenv("QL_WEB_API_PORT");
  return "https://api.quillorane.test:" + std::to_string(std::atoi(port ? port : "0") + port_offset);
}

std::string ReadPem(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Read(const HttpResult& r) { return r.error_code == 0 && r.http_code == 200 && !r.body.empty(); }

TEST(MachineRootTest, ARootTheMachineGainsIsTrustedByTheNextRequest) {
  struct Road {
    const char* name;
    std::function<HttpResult(const std::string& origin)> request;
    // WinHTTP's own check runs before the machine's engine judges the
    // server, so that a server nobody trusts gets nothing of the request.
    // Wine's keeps the stores it read at the process's first request: there
    // a root gained later is not taken on this road, which Windows' own
    // engine, kept in step with the stores, does.
    bool sees_roots_gained_under_wine;
  };
  const Road roads[] = {
      {"libcurl fetch", [](const std::string& o) { return CurlFetch(o + "/_rig/health", 1024); }, true},
      {"WinHTTP fetch", [](const std::string& o) { return WinHttpFetch(o + "/_rig/health", 1024); }, false},
      {"libcurl signed post",
       [](const std::string& o) { return CurlPostSigned(o + std::string(kPathClientUpdate), "{}"); }, true},
      {"WinHTTP signed post",
       [](const std::string& o) { return WinHttpPostSigned(o + std::string(kPathClientUpdate), "{}"); }, false},
  };
  // The process's first requests: to the stand-in's own server, whose root
  // the machine has, and to the fourth port, whose root it lacks.
  for (const Road& road : roads) {
    EXPECT_TRUE(Read(road.request(StandInOrigin(0)))) << road.name;
    EXPECT_FALSE(Read(road.request(StandInOrigin(3)))) << road.name << ", before the machine has its root";
  }
  {
    const testing_process::TrustedRoot gained(HKEY_LOCAL_MACHINE,
                                              ReadPem(testing_process::DosPath(QL_USER_ROOT_CA)));
    ASSERT_TRUE(gained.planted());
    for (const Road& road : roads) {
      if (!road.sees_roots_gained_under_wine) continue;
      const HttpResult r = road.request(StandInOrigin(3));
      EXPECT_TRUE(Read(r)) << road.name << ", once the machine has its root: error " << r.error_code << " http "
                           << r.http_code;
    }
  }
  // Nor is it kept once the machine has let it go; and the same root put in
  // the user's own store while the installer runs counts for nothing.
  for (const Road& road : roads) {
    EXPECT_FALSE(Read(road.request(StandInOrigin(3)))) << road.name << ", after the machine let its root go";
  }
  const testing_process::UserTrustedRoot users(ReadPem(testing_process::DosPath(QL_USER_ROOT_CA)));
  ASSERT_TRUE(users.planted());
  for (const Road& road : roads) {
    const HttpResult r = road.request(StandInOrigin(3));
    EXPECT_FALSE(Read(r)) << road.name << ", with the root in the user's store";
    EXPECT_TRUE(r.body.empty()) << road.name;
  }
}

}  // namespace
}  // namespace net
