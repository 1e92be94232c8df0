// The downloads of both stacks against the rig's fault server, capped at a
// size the case chooses: an answer that announces more than the cap, or sends
// more with no length, fails as an answer too large, and the file never holds
// a byte beyond the cap; an answer within its cap arrives whole.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "base/tests/reparse_points.h"
#include "net/web_request.h"
#include "testing/process/child_process.h"

namespace net {
namespace {

namespace fs = std::filesystem;

std::string FaultServerFile(const char* name) {
  const char* origin = std::getenv("QL_HTTP_FAULT_URL");
  return std::string(origin != nullptr ? origin : "") + "/files/" + name;
}

struct CappedDownloadStack {
  const char* name;
  std::function<HttpResult(const std::string& url, const std::wstring& path, uint64_t cap)> download;
  int32_t too_large_error;
};
const CappedDownloadStack kDownloadStacks[] = {
    {"libcurl", [](const std::string& u, const std::wstring& p, uint64_t cap) { return CurlDownload(u, p, cap); },
     CURLE_FILESIZE_EXCEEDED},
    {"WinHTTP", [](const std::string& u, const std::wstring& p, uint64_t cap) { return WinHttpDownload(u, p, cap); },
     static_cast<int32_t>(WinHttpClient::kErrorAnswerTooLarge)},
};

// tiny.bin holds 1000 bytes.
TEST(DownloadCapTest, NothingBeyondTheCapIsWritten) {
  const struct {
    const char* what;
    std::string query;
    uint64_t cap;
    bool refused;
    uint64_t most_kept;  // bytes the target may hold afterwards
  } cases[] = {
      {"announces more than the cap", "", 999, true, 999},
      {"sends more than the cap without announcing a length", "?nolength=1", 999, true, 999},
      {"sends more than the cap after a length within it", "?body_length=500", 999, false, 500},
      {"announces exactly the cap", "", 1000, false, 1000},
      {"sends exactly the cap without announcing a length", "?nolength=1", 1000, false, 1000},
  };
  const testing_process::TempFolder folder;
  const std::string base = FaultServerFile("tiny.bin");
  int n = 0;
  for (const auto& c : cases) {
    for (const CappedDownloadStack& stack : kDownloadStacks) {
      SCOPED_TRACE(std::string(c.what) + " over " + stack.name);
      const fs::path target = fs::path(folder.path()) / ("download_" + std::to_string(++n) + ".bin");
      const HttpResult r = stack.download(base + c.query, target.wstring(), c.cap);
      std::error_code ec;
      const uint64_t kept = fs::exists(target, ec) ? fs::file_size(target, ec) : 0;
      EXPECT_LE(kept, c.most_kept);
      if (c.refused) {
        EXPECT_TRUE(RequestFailed(r)) << "http " << r.http_code;
        EXPECT_EQ(r.error_code, stack.too_large_error);
      } else if (c.most_kept == 1000) {
        EXPECT_EQ(r.error_code, 0);
        EXPECT_EQ(r.http_code, 200);
        EXPECT_EQ(kept, 1000u);
      }
    }
  }
}

// A download's target may lie in a folder its user can write (the temporary
// folder of the SDK window's icon and the carousel pictures), where a second
// name of a file the user could not write may wait under the target's name or
// the name its bytes first go to. The download makes a new file: the other
// file keeps its bytes.
TEST(DownloadTargetTest, ASecondNameAtTheTargetIsNotWrittenThrough) {
  const testing_process::TempFolder folder;
  int n = 0;
  for (const CappedDownloadStack& stack : kDownloadStacks) {
    for (const wchar_t* suffix : {L"", L".part"}) {
      SCOPED_TRACE(std::string(stack.name) + (*suffix != L'\0' ? " at the partial file" : " at the target"));
      const fs::path target = fs::path(folder.path()) / ("icon_" + std::to_string(++n) + ".png");
      const fs::path victim = fs::path(folder.path()) / ("victim_" + std::to_string(n) + ".dat");
      { std::ofstream(victim, std::ios::binary) << "admin-only bytes"; }
      const std::wstring planted = target.wstring() + suffix;
      ASSERT_TRUE(::CreateHardLinkW(planted.c_str(), victim.c_str(), nullptr)) << ::GetLastError();
      const HttpResult r = stack.download(FaultServerFile("tiny.bin"), target.wstring(), 1000);
      EXPECT_EQ(r.error_code, 0);
      std::ifstream in(victim, std::ios::binary);
      EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == "admin-only bytes") << "written through";
      std::error_code ec;
      EXPECT_EQ(fs::file_size(target, ec), 1000u);
    }
  }
}

// A junction at the target's name or at the name its bytes first go to,
// leading to an empty folder of anybody's, stays a link: no removal goes
// through it into that folder.
TEST(DownloadTargetTest, AJunctionAtTheTargetLeadsNoRemovalIntoItsTarget) {
  const testing_process::TempFolder folder;
  int n = 0;
  for (const CappedDownloadStack& stack : kDownloadStacks) {
    for (const wchar_t* suffix : {L"", L".part"}) {
      SCOPED_TRACE(std::string(stack.name) + (*suffix != L'\0' ? " at the partial file" : " at the target"));
      const fs::path target = fs::path(folder.path()) / ("junction_" + std::to_string(++n) + ".png");
      const fs::path victim = fs::path(folder.path()) / ("empty_victim_" + std::to_string(n));
      fs::create_directories(victim);
      const std::wstring planted = target.wstring() + suffix;
      ASSERT_NE(base::testing::MakeJunction(planted, victim.wstring()), base::testing::LinkMade::kNone);
      (void)stack.download(FaultServerFile("tiny.bin"), target.wstring(), 1000);
      EXPECT_TRUE(fs::is_directory(victim)) << "the folder behind the junction was removed";
      EXPECT_TRUE(base::testing::RemoveTreeOnHost(planted)) << "the planted link stays";
    }
  }
}

}  // namespace
}  // namespace net
