// The feedback entry points on Wine's real clipboard and shell, and the
// support page's address.
#include "src/common/diagnosis/feedback_tools.h"

#include <functional>
#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/registry.h"
#include "base/scoped_handle.h"
#include "base/string_util.h"
#include "base/system_probe.h"
#include "base/web_page.h"
#include "base/text_conversion.h"
#include "src/common/diagnosis/diagnosis_upload.h"
#include "src/common/diagnosis/tests/diagnosis_rig.h"
#include "src/zephris_install/src/global_config/global_config.h"
#include "testing/process/web_page_handler.h"
#include "vireon_sdk/src/report/vireon_client.h"

namespace diagnosis {
namespace {

using namespace diagnosis::testing;

// Wine keeps the clipboard in step with the X server's selection; just after
// another process (an earlier test) owned it, a read may still see that
// process's text for a moment. Waits until the clipboard shows what `expected`
// accepts, and answers the last text read.
std::string WaitForClipboard(const std::function<bool(const std::string&)>& expected,
                             std::chrono::seconds limit = std::chrono::seconds(120)) {
  std::string text;
  WaitFor([&] { return expected(text = ClipboardText()); }, limit);
  return text;
}

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// Our own text on the clipboard, as every process sees it.
void SettleClipboard(const std::string& path) {
  const bool settled = WaitFor(
      [&] {
        CopyTextToClipboard(path, "code-0-d0-0-d1-0-d2-0-d3-0");
        ::Sleep(100);
        return StartsWith(ClipboardText(), "Diagnosis Path: " + path + "\n");
      },
      std::chrono::seconds(10));
  ASSERT_TRUE(settled);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() + 0 && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

struct ParsedUrl {
  std::string base;
  std::vector<std::pair<std::string, std::string>> pairs;  // decoded values, in order
};

ParsedUrl ParseUrl(const std::string& url) {
  ParsedUrl parsed;
  const size_t question = url.find('?');
  parsed.base = url.substr(0, question);
  std::string query = url.substr(question + 1);
  size_t start = 0;
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string pair = query.substr(start, end - start);
    const size_t equals = pair.find('=');
    parsed.pairs.emplace_back(pair.substr(0, equals), PercentDecode(pair.substr(equals + 1)));
    start = end + 1;
  }
  return parsed;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1) {
    parts.push_back(text.substr(start, end - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

class FeedbackTest : public ::testing::Test {
 protected:
  TestMachine machine_;
};

TEST_F(FeedbackTest, ClipboardNamesPathChannelAndCodes) {
  ASSERT_TRUE(base::WriteRegQword(HKEY_LOCAL_MACHINE, machine_.product_key(), L"ChannelId", 0xFFFFFFFEull));
  CopyTextToClipboard("quillorane/diagnosis/2026/12/08/abc/1.7z", "code-2-d0-0-d1-0-d2-0-d3-0");
  const std::string expected =
      "Diagnosis Path: quillorane/diagnosis/2026/12/08/abc/1.7z\nChannel Id: 4294967294\n"
      "code-2-d0-0-d1-0-d2-0-d3-0";
  EXPECT_EQ(WaitForClipboard([&](const std::string& text) { return text == expected; }), expected);
}

// Another program that holds the clipboard for a moment, as readers and
// clipboard managers do, does not cost the copy.
TEST_F(FeedbackTest, ClipboardHeldForAMomentIsWaitedFor) {
  SettleClipboard("first");
  HWND owner = ::CreateWindowW(L"STATIC", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  ASSERT_TRUE(::OpenClipboard(owner));
  std::thread copy([] { CopyTextToClipboard("second", "code-1-d0-0-d1-0-d2-0-d3-0"); });
  ::Sleep(100);  // the copy's first tries meet the clipboard held
  ::CloseClipboard();
  copy.join();
  ::DestroyWindow(owner);
  const std::string clipboard = WaitForClipboard(
      [](const std::string& text) { return StartsWith(text, "Diagnosis Path: second\n"); }, std::chrono::seconds(10));
  EXPECT_TRUE(StartsWith(clipboard, "Diagnosis Path: second\n")) << clipboard;
}

// Another window holding the clipboard open: the copy gives up quietly.
TEST_F(FeedbackTest, BusyClipboardIsSilent) {
  SettleClipboard("first");
  HWND owner = ::CreateWindowW(L"STATIC", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  ASSERT_TRUE(::OpenClipboard(owner));
  std::thread([] { CopyTextToClipboard("second", "code-1-d0-0-d1-0-d2-0-d3-0"); }).join();
  ::CloseClipboard();
  ::DestroyWindow(owner);
  const std::string clipboard = ClipboardText();
  EXPECT_TRUE(StartsWith(clipboard, "Diagnosis Path: first\n")) << clipboard;
}

TEST_F(FeedbackTest, SupportUrlCarriesSevenEncodedPairs) {
  const std::string device = "0123456789abcdef0123456789abcdef";
  const std::string info = "quillorane/diagnosis/2026/12/08/" + device + "/17.7z";
  const std::string url = BuildSupportPageUrl(device, "zephris-install", info, "", "1.2.3.4");

  // Nothing in the address that a URL may not hold as it is.
  for (const char c : url) {
    EXPECT_TRUE(static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7F && c != '"' &&
                c != '|' && c != ' ')
        << "raw byte " << static_cast<int>(static_cast<unsigned char>(c)) << " in " << url;
  }
  const ParsedUrl parsed = ParseUrl(url);
  EXPECT_EQ(parsed.base, std::string(kSupportPageOrigin) + "/product/" + kSupportProductNumber);
  ASSERT_EQ(parsed.pairs.size(), 7u) << url;
  const char* keys[] = {"nickname", "avatar", "openid", "clientInfo", "clientVersion", "osVersion", "customInfo"};
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(parsed.pairs[i].first, keys[i]);
  EXPECT_EQ(parsed.pairs[0].second, "隐士cdef");
  EXPECT_EQ(parsed.pairs[1].second,
            "\"" + std::string(kSupportStaticOrigin) + "/static/desktop/img/products/def-product-logo.png\"");
  EXPECT_EQ(parsed.pairs[2].second, device);
  const std::vector<std::string> client = Split(parsed.pairs[3].second, '|');
  ASSERT_EQ(client.size(), 3u) << parsed.pairs[3].second;
  int vendor = 0;
  std::string brand;
  base::GetCpuBrand(vendor, brand);
  EXPECT_EQ(client[0], brand);
  MEMORYSTATUSEX memory{};
  memory.dwLength = sizeof(memory);
  ASSERT_TRUE(::GlobalMemoryStatusEx(&memory));
  EXPECT_EQ(client[2], std::to_string(memory.ullTotalPhys >> 30));
  EXPECT_EQ(parsed.pairs[4].second, "1.2.3.4");
  EXPECT_EQ(parsed.pairs[5].second, "windows|" + base::GetOsVersionString());
  EXPECT_EQ(parsed.pairs[6].second, "zephris-install|" + info + "|null|null|null|0");
}

TEST_F(FeedbackTest, EmptyVersionGivesThreeFieldsAndEmptyTextsNull) {
  ASSERT_TRUE(base::WriteRegString(HKEY_LOCAL_MACHINE, machine_.product_key(), L"Version", L"5.0.0.1"));
  const ParsedUrl parsed = ParseUrl(BuildSupportPageUrl("ab", "", "", "x", ""));
  ASSERT_EQ(parsed.pairs.size(), 7u);
  EXPECT_EQ(parsed.pairs[0].second, "隐士ab");  // fewer than four characters: all of them
  const std::vector<std::string> version = Split(parsed.pairs[4].second, '|');
  ASSERT_EQ(version.size(), 3u);
  EXPECT_EQ(version[0], "5.0.0.1");
  EXPECT_EQ(version[2], "Orvalis");
  EXPECT_EQ(parsed.pairs[6].second, "null|null|x|null|null|0");
}

// The link is opened through the shell (here the https handler is a program
// that marks its own start), the upload starts, and the clipboard names its
// remote path.
TEST_F(FeedbackTest, OpenUrlWithDiagnosisOpensUploadsAndFillsTheClipboard) {
  ASSERT_TRUE(base::WriteRegQword(HKEY_CURRENT_USER, machine_.product_key(), L"api_debug_mode", 1));
  const testing_process::WebPageHandler browser(machine_.root());
  GlobalConfig::Instance().outcome.result_code = 2;
  // An earlier case of this slot may have left a diagnosis path with the
  // same code on the clipboard: only a path put there by this upload counts.
  SettleClipboard("before");

  OpenUrlWithDiagnosis(testing_process::WebPageHandler::kUrl, true);

  GlobalConfig::Instance().outcome.result_code = 0;
  EXPECT_TRUE(WaitFor([&] { return browser.OpenedWith().find(testing_process::WebPageHandler::kUrl) != std::string::npos; },
                      std::chrono::seconds(30)))
      << browser.OpenedWith();
  const std::string clipboard = WaitForClipboard([](const std::string& text) {
    return StartsWith(text, "Diagnosis Path: quillorane/diagnosis/") && text.find("\ncode-2-") != std::string::npos;
  });
  const std::vector<std::string> lines = Split(clipboard, '\n');
  ASSERT_EQ(lines.size(), 3u) << clipboard;
  EXPECT_EQ(lines[0].rfind("Diagnosis Path: quillorane/diagnosis/", 0), 0u) << clipboard;
  EXPECT_EQ(lines[2], "code-2-d0-0-d1-0-d2-0-d3-0");
  // The upload arrives under the path on the clipboard.
  const std::string remote = lines[0].substr(16);
  const char* state = std::getenv("QL_WEB_API_STATE");
  ASSERT_NE(state, nullptr);
  const fs::path uploads = fs::path(L"Z:") / base::Utf8ToWide(state) / L"uploads";
  EXPECT_TRUE(WaitFor(
      [&] {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(uploads, ec)) {
          if (entry.path().extension() != L".json") continue;
          const auto record = nlohmann::json::parse(ReadFile(entry.path()), nullptr, false);
          if (record.is_object() && record.value("remote_path", "") == remote) return true;
        }
        return false;
      },
      std::chrono::seconds(120)));
}

// Without the 7-Zip library no package is made and nothing is uploaded; the
// text is on the clipboard all the same, from the click on: its channel and
// codes are what support asks for first.
TEST_F(FeedbackTest, NoPackageStillPutsTheTextOnTheClipboard) {
  ASSERT_TRUE(base::WriteRegQword(HKEY_CURRENT_USER, machine_.product_key(), L"api_debug_mode", 1));
  const testing_process::WebPageHandler browser(machine_.root());
  SettleClipboard("before");
  GlobalConfig::Instance().outcome.result_code = 2;

  OpenUrlWithDiagnosis(testing_process::WebPageHandler::kUrl, true);

  GlobalConfig::Instance().outcome.result_code = 0;
  const std::string clipboard = WaitForClipboard([](const std::string& text) {
    return StartsWith(text, "Diagnosis Path: quillorane/diagnosis/") && text.find("\ncode-2-") != std::string::npos;
  });
  EXPECT_TRUE(StartsWith(clipboard, "Diagnosis Path: quillorane/diagnosis/")) << clipboard;
  EXPECT_TRUE(WaitFor([&] { return browser.OpenedWith().find(testing_process::WebPageHandler::kUrl) != std::string::npos; },
                      std::chrono::seconds(30)))
      << browser.OpenedWith();
  // The collection holds this lock while it works: once had, it has ended.
  base::ScopedKernelHandle lock(::CreateMutexW(nullptr, FALSE, L"Local\\QuilloraneDiagnosisWorkFolder"));
  ASSERT_TRUE(lock.IsValid());
  const DWORD waited = ::WaitForSingleObject(lock.Get(), 120000);
  ASSERT_TRUE(waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) << waited;
  ::ReleaseMutex(lock.Get());
  EXPECT_EQ(ClipboardText(), clipboard);
}

// Without diagnosis only the link opens: no upload, the clipboard untouched.
TEST_F(FeedbackTest, OpenUrlWithoutDiagnosisOnlyOpens) {
  const testing_process::WebPageHandler browser(machine_.root());
  SettleClipboard("before");

  OpenUrlWithDiagnosis(testing_process::WebPageHandler::kUrl, false);

  EXPECT_TRUE(WaitFor([&] { return browser.OpenedWith().find(testing_process::WebPageHandler::kUrl) != std::string::npos; },
                      std::chrono::seconds(30)))
      << browser.OpenedWith();
  const std::string clipboard = ClipboardText();
  EXPECT_EQ(clipboard.rfind("Diagnosis Path: before\n", 0), 0u) << clipboard;
}

// The group link comes from a server answer: what is not a web address (a
// program's path, another scheme) is never handed to the shell, which would
// start it with the installer's rights. The planted program is the probe
// itself; the https handler stays the probe of the rig.
TEST_F(FeedbackTest, OnlyWebAddressesAreOpened) {
  const testing_process::WebPageHandler browser(machine_.root());
  const fs::path planted = machine_.root() / L"planted.exe";
  fs::copy_file(browser.probe(), planted);
  const std::string program = base::WideToUtf8(planted.wstring());
  for (const std::string& link : {program, "file:///" + program, std::string("\\\\127.0.0.1\\c$\\planted.exe"),
                                  "https://group.quillorane.test/\" " + program}) {
    SCOPED_TRACE(link);
    EXPECT_FALSE(base::OpenWebPage(base::Utf8ToWide(link)));
  }
  EXPECT_TRUE(base::OpenWebPage(base::Utf8ToWide(testing_process::WebPageHandler::kUrl)));
  EXPECT_TRUE(WaitFor([&] { return !browser.OpenedWith().empty(); }, std::chrono::seconds(30)));
  EXPECT_NE(browser.OpenedWith().find(testing_process::WebPageHandler::kUrl), std::string::npos)
      << browser.OpenedWith();
}

// The browser comes from the user's own classes: the desktop's shell starts it,
// as the user, never this (elevated) process as its parent.
TEST_F(FeedbackTest, TheBrowserIsNotAChildOfThisProcess) {
  const testing_process::WebPageHandler browser(machine_.root());

  ASSERT_TRUE(base::OpenWebPage(base::Utf8ToWide(testing_process::WebPageHandler::kUrl)));

  ASSERT_TRUE(WaitFor([&] { return !browser.OpenedWith().empty(); }, std::chrono::seconds(30)));
  EXPECT_NE(browser.StartedBy(), 0u);
  EXPECT_NE(browser.StartedBy(), ::GetCurrentProcessId());
}

}  // namespace
}  // namespace diagnosis
