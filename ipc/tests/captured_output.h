// What a case prints while it looks at the channel's reports, captured so
// that the case can read it. GoogleTest's capture is one per stream and
// process: an assertion that fails and returns while it stands would leave
// it open, hide the failure's own message in it and fail the next case
// that captures. Whatever ends the scope ends the capture here, and what
// was not taken goes to the real stream.
#pragma once

#include <gtest/gtest.h>

#include <iostream>
#include <string>

namespace ipc {

class CapturedOutput {
 public:
  enum Streams { kStdout = 1, kStderr = 2, kBoth = 3 };
  explicit CapturedOutput(Streams streams) : streams_(streams) {
    if (streams_ & kStdout) testing::internal::CaptureStdout();
    if (streams_ & kStderr) testing::internal::CaptureStderr();
  }
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;
  ~CapturedOutput() {
    const std::string out = TakeStdout();
    const std::string err = TakeStderr();
    std::cout << out;
    std::cerr << err;
  }
  // Ends the capture of the stream; empty when it was not captured or taken.
  std::string TakeStdout() {
    if (!(streams_ & kStdout)) return {};
    streams_ = static_cast<Streams>(streams_ & ~kStdout);
    return testing::internal::GetCapturedStdout();
  }
  std::string TakeStderr() {
    if (!(streams_ & kStderr)) return {};
    streams_ = static_cast<Streams>(streams_ & ~kStderr);
    return testing::internal::GetCapturedStderr();
  }

 private:
  Streams streams_;
};

}  // namespace ipc
