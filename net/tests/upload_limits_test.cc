// The multipart upload against a loopback server of the test's own that takes
// the body at a pace the case chooses: an upload that keeps moving arrives
// however long it takes, and one the server stops reading is given up once it
// has stood still for the limit's time. The limits are shortened here; the
// installer's own are checked once.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "base/scoped_handle.h"
#include "net/web_request.h"
#include "testing/http/loopback_server.h"

namespace net {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

// A low-speed window short enough for a test: an upload below 1 KiB/s for
// 3 s in a row ends.
constexpr CurlUploadLimits kShortLimits{10000, 1024, 3};

class UploadLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("ql_upload_limits_" + std::to_string(::GetCurrentProcessId()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // A package of `size` bytes that tells its offsets apart.
  fs::path Package(size_t size, std::string* bytes) {
    bytes->resize(size);
    for (size_t i = 0; i < size; ++i) (*bytes)[i] = static_cast<char>((i * 131) ^ (i >> 11));
    const fs::path file = dir_ / "package.7z";
    std::ofstream(file, std::ios::binary) << *bytes;
    return file;
  }

  fs::path dir_;
};

TEST_F(UploadLimitsTest, OnlyAnUploadThatStandsStillIsGivenUp) {
  struct Case {
    const char* name;
    http_rig::BodyPace pace;
    bool arrives;
  };
  // 1 MiB in 16 KiB slices at least 50 ms apart: at most 320 KiB/s but
  // steady, so reading the body takes 3.15 s or more, longer than the
  // low-speed window, and any load on the machine only slows it further
  // (a slice a second would still be 16 times the limit). The stalled server
  // reads one slice and then nothing.
  const Case cases[] = {
      {"slow but steady", {16 * 1024, milliseconds(50), false}, true},
      {"stalled", {16 * 1024, milliseconds(50), true}, false},
  };
  std::string bytes;
  const fs::path file = Package(size_t{1} << 20, &bytes);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    http_rig::LoopbackServer server(R"({"code":0})", "application/json", c.pace);
    const auto started = std::chrono::steady_clock::now();
    const base::ScopedKernelHandle held(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held.IsValid());
    const HttpResult r = CurlUploadMultipart(server.Url("/upload/callback_log?remote_path=x"), held.Get(),
                                             bytes.size(), kShortLimits);
    const auto took = std::chrono::steady_clock::now() - started;
    if (c.arrives) {
      EXPECT_EQ(r.error_code, 0);
      EXPECT_EQ(r.http_code, 200);
      EXPECT_EQ(r.body, R"({"code":0})");
      const std::string received = server.LastBody();
      EXPECT_NE(received.find(bytes), std::string::npos) << "the package did not arrive whole: "
                                                         << received.size() << " bytes";
      // Otherwise the case would show nothing: the body was read for longer
      // than the window in which a transfer standing still is given up.
      EXPECT_GT(server.LastBodyReadTime(), seconds(kShortLimits.low_speed_s)) << server.LastBodyReadTime().count();
    } else {
      EXPECT_EQ(r.error_code, CURLE_OPERATION_TIMEDOUT);
      EXPECT_LT(r.http_code, 200) << "no answer came";
      EXPECT_TRUE(server.LastBody().empty());
      // Given up by the low-speed limit, long before the server lets go of
      // the connection (two minutes).
      EXPECT_LT(took, seconds(90)) << std::chrono::duration_cast<milliseconds>(took).count() << " ms";
    }
  }
}

// The file goes out as read through the caller's handle, from its first byte
// wherever the handle stood, up to the cap it is given: one byte over, and
// nothing of it is read or sent, and the server is not even asked.
TEST_F(UploadLimitsTest, AFileOverItsCapIsNotSent) {
  std::string bytes;
  const fs::path file = Package(70000, &bytes);
  struct Case {
    const char* name;
    uint64_t cap;
    bool sent;
  };
  const Case cases[] = {
      {"at the cap", bytes.size(), true},
      {"one byte over", bytes.size() - 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    http_rig::LoopbackServer server(R"({"code":0})", "application/json");
    const base::ScopedKernelHandle held(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held.IsValid());
    LARGE_INTEGER end = {};
    ASSERT_TRUE(::SetFilePointerEx(held.Get(), end, nullptr, FILE_END));

    const HttpResult r =
        CurlUploadMultipart(server.Url("/upload/callback_log?remote_path=x"), held.Get(), c.cap, kShortLimits);

    if (c.sent) {
      EXPECT_EQ(r.error_code, 0);
      EXPECT_EQ(r.http_code, 200);
      EXPECT_NE(server.LastBody().find(bytes), std::string::npos) << server.LastBody().size() << " bytes arrived";
    } else {
      EXPECT_EQ(r.error_code, CURLE_FILESIZE_EXCEEDED);
      EXPECT_EQ(r.http_code, 0);
      EXPECT_EQ(server.Connections(), 0);
    }
  }
}

// The installer's limits: a connection within 10 s, and below 1 KiB/s for a
// minute ends the upload; no total time.
TEST(UploadLimitsDefaultsTest, InstallersOwn) {
  const CurlUploadLimits limits;
  EXPECT_EQ(limits.connect_ms, 10000);
  EXPECT_EQ(limits.low_speed_bytes_per_s, 1024);
  EXPECT_EQ(limits.low_speed_s, 60);
}

}  // namespace
}  // namespace net
