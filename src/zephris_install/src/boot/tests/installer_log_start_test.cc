// A product log that cannot start says so on the standard error stream; one
// that starts says nothing there.
#include "src/zephris_install/src/boot/installer_log_start.h"

#include <cstdio>
#include <string>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

namespace {

std::string Written(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char buffer[256];
  while (std::fgets(buffer, sizeof(buffer), file) != nullptr) text += buffer;
  return text;
}

TEST(InstallerLogStartTest, ALogWithoutWriterThreadIsReported) {
  std::FILE* sink = std::tmpfile();
  ASSERT_NE(sink, nullptr);
  const base::LogStartResult result = StartInstallerLog(
      [](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      },
      sink);
  EXPECT_EQ(result, base::LogStartResult::kNoWriterThread);
  EXPECT_NE(Written(sink).find("product log did not start"), std::string::npos);
  std::fclose(sink);

  std::FILE* quiet = std::tmpfile();
  ASSERT_NE(quiet, nullptr);
  EXPECT_EQ(StartInstallerLog(quiet), base::LogStartResult::kStarted);
  EXPECT_EQ(Written(quiet), "");
  std::fclose(quiet);
  base::ProductLogger::GetInstance().Stop();
}

}  // namespace
