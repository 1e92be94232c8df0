// The product log of one test, read back: started under a name of its own
// when the capture is made, stopped and read by Text().
#pragma once

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "base/product_log.h"
#include "base/product_log_file.h"

namespace base::testing {

class LogCapture {
 public:
  explicit LogCapture(const std::string& name) {
    static std::atomic<int> counter{0};
    started_ = base::StartProductLog(
                   name + "_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(counter++),
                   std::ios::trunc) == base::LogStartResult::kStarted;
  }
  ~LogCapture() { Text(); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  bool started() const { return started_; }

  // Everything logged since the capture began; the log stops here.
  std::string Text() {
    if (!started_) return text_;
    auto& log = base::ProductLogger::GetInstance();
    const std::filesystem::path path = log.path();
    log.Stop();
    started_ = false;
    {
      std::ifstream in(path, std::ios::binary);
      text_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return text_;
  }

  // How often `needle` occurs in the text.
  size_t Count(const std::string& needle) {
    const std::string text = Text();
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
  }

 private:
  bool started_ = false;
  std::string text_;
};

}  // namespace base::testing
