// The feedback text on the clipboard at the click itself, whatever becomes
// of the upload. A program of its own: the upload gate is the process's, and
// the case needs the first start of its process.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "base/product_log.h"
#include "base/product_log_file.h"
#include "base/registry.h"
#include "src/common/diagnosis/diagnosis_upload.h"
#include "src/common/diagnosis/feedback_tools.h"
#include "src/common/diagnosis/tests/diagnosis_rig.h"
#include "src/zephris_install/src/global_config/global_config.h"
#include "testing/process/web_page_handler.h"

// A namespace of its own: the program's test sources are compiled together.
namespace diagnosis::clipboard_at_click {

using namespace diagnosis::testing;

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// Wine keeps the clipboard in step with the X server's selection: a read just
// after a write may still see the text before it for a moment. The clipboard
// once it shows a diagnosis path other than `other`'s text.
std::string ClipboardOnceItNamesAPathOtherThan(const std::string& other) {
  std::string text;
  WaitFor([&] { return (text = ClipboardText()) != other && StartsWith(text, "Diagnosis Path: quillorane/diagnosis/"); },
          std::chrono::seconds(30));
  return text;
}

// The package a clipboard text names, by the tick of its remote path.
fs::path PackageOf(const TestMachine& machine, const std::string& clipboard) {
  const size_t end = clipboard.find(".7z\n");
  const size_t start = clipboard.rfind('/', end);
  if (end == std::string::npos || start == std::string::npos) return {};
  return machine.product_temp() / ("QuilloraneDiagnosis-" + clipboard.substr(start + 1, end - start - 1) + ".7z");
}

class FeedbackClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_name_ = "feedback_clipboard_" + std::to_string(::GetCurrentProcessId());
    base::StartProductLog(log_name_, std::ios::trunc);
  }
  void TearDown() override {
    base::ProductLogger& log = base::ProductLogger::GetInstance();
    const fs::path path = log.path();
    log.Stop();
    std::error_code ec;
    fs::remove(path, ec);
  }
  // The product log as written so far.
  static std::string Logged() {
    base::ProductLogger& log = base::ProductLogger::GetInstance();
    log.Flush(std::chrono::seconds(5));
    return ReadFile(log.path());
  }

  TestMachine machine_;
  std::string log_name_;
};

// The first click starts a collection whose upload fails (the production host,
// which no one serves here), the second comes within the minute and starts
// none: each puts its text on the clipboard as it is clicked, and nothing
// takes it away when the upload has failed.
TEST_F(FeedbackClipboardTest, EachClickPutsItsTextOnTheClipboardWhateverBecomesOfTheUpload) {
  ASSERT_TRUE(base::WriteRegQword(HKEY_CURRENT_USER, machine_.product_key(), L"api_debug_mode", 0));
  const testing_process::WebPageHandler browser(machine_.root());
  const std::string before = "before-" + std::to_string(::GetCurrentProcessId());
  ASSERT_TRUE(WaitFor(
      [&] {
        CopyTextToClipboard(before, "");
        return StartsWith(ClipboardText(), "Diagnosis Path: " + before + "\n");
      },
      std::chrono::seconds(10)));
  GlobalConfig::Instance().outcome.result_code = 2;

  OpenUrlWithDiagnosis(testing_process::WebPageHandler::kUrl, true);
  const std::string first = ClipboardOnceItNamesAPathOtherThan("");
  // Within the minute: the gated click, whose path names its own time.
  OpenSupportPage(true);
  const std::string second = ClipboardOnceItNamesAPathOtherThan(first);
  GlobalConfig::Instance().outcome.result_code = 0;

  ASSERT_TRUE(StartsWith(first, "Diagnosis Path: quillorane/diagnosis/")) << first;
  EXPECT_NE(first.find("\ncode-2-d0-0-d1-0-d2-0-d3-0"), std::string::npos) << first;
  ASSERT_TRUE(StartsWith(second, "Diagnosis Path: quillorane/diagnosis/")) << second;
  EXPECT_NE(second, first);
  EXPECT_NE(second.find("\ncode-2-d0-0-d1-0-d2-0-d3-0"), std::string::npos) << second;

  // The first click's package was made and its upload failed; the second
  // click's never was.
  std::string logged;
  EXPECT_TRUE(WaitFor([&] { return (logged = Logged()).find("upload diagnosis fail") != std::string::npos; },
                      std::chrono::seconds(180)))
      << logged;
  std::error_code ec;
  EXPECT_TRUE(fs::exists(PackageOf(machine_, first), ec)) << first;
  EXPECT_FALSE(fs::exists(PackageOf(machine_, second), ec)) << second;
  EXPECT_EQ(ClipboardText(), second);
}

}  // namespace diagnosis::clipboard_at_click
