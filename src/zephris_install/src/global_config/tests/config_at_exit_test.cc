// The configuration outlives static teardown: an install task detached after
// the stop wait may still read it while the process exits, and a program that
// exits so keeps its own exit code.
#include <windows.h>

#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "testing/process/child_process.h"

namespace {

using testing_process::ChildProcess;

TEST(ConfigAtExitTest, ExitWithADetachedReaderKeepsTheConfigurationAndTheExitCode) {
  ChildProcess child(L"\"" + testing_process::DosPath(QL_CONFIG_AT_EXIT_PROBE) + L"\"");
  const std::optional<std::string> line = child.ReadLine(std::chrono::seconds(60));
  EXPECT_EQ(line.value_or("<nothing>"), "intact");
  EXPECT_EQ(child.Wait(std::chrono::seconds(60)), std::optional<DWORD>(7u));
}

}  // namespace
