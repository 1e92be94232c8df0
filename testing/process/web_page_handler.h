// The rig's stand-in for the browser: a probe program copied into a folder and
// made the handler of https addresses (the open command of
// HKLM\Software\Classes\https in the test prefix) for the life of the object,
// Wine's handler put back afterwards. The shell starts it for an https
// address; it leaves "<its own path>.opened" beside itself holding its command
// line, and "<its own path>.parent" holding the id of the process that started
// it (written before the first). The probe is named by QL_OPEN_PROBE.
#pragma once

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "base/registry.h"
#include "base/text_conversion.h"

namespace testing_process {

class WebPageHandler {
 public:
  // The address a test hands over; nothing answers at it.
  static constexpr char kUrl[] = "https://group.quillorane.test/join?from=rig&id=123456";

  explicit WebPageHandler(const std::filesystem::path& folder, const wchar_t* name = L"open_probe.exe")
      : probe_(folder / name) {
    const char* probe = std::getenv("QL_OPEN_PROBE");
    EXPECT_NE(probe, nullptr) << "the rig names no open probe";
    if (probe == nullptr) return;
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(base::Utf8ToWide(probe), probe_, std::filesystem::copy_options::overwrite_existing);
    earlier_ = base::ReadRegString(HKEY_LOCAL_MACHINE, kCommandKey, L"", L"");
    EXPECT_TRUE(base::WriteRegString(HKEY_LOCAL_MACHINE, kCommandKey, L"", L"\"" + probe_.wstring() + L"\" \"%1\""));
  }
  ~WebPageHandler() {
    if (!earlier_.empty()) base::WriteRegString(HKEY_LOCAL_MACHINE, kCommandKey, L"", earlier_);
  }
  WebPageHandler(const WebPageHandler&) = delete;
  WebPageHandler& operator=(const WebPageHandler&) = delete;

  const std::filesystem::path& probe() const { return probe_; }
  std::filesystem::path mark() const { return probe_.wstring() + L".opened"; }
  bool Opened() const { return std::filesystem::exists(mark()); }
  // The command line the shell started the probe with.
  std::string OpenedWith() const {
    std::ifstream in(mark(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The id of the process that started the probe; 0 before it has run.
  DWORD StartedBy() const {
    std::ifstream in(std::filesystem::path(probe_.wstring() + L".parent"), std::ios::binary);
    DWORD parent = 0;
    in >> parent;
    return parent;
  }

 private:
  static constexpr wchar_t kCommandKey[] = L"Software\\Classes\\https\\shell\\open\\command";
  std::filesystem::path probe_;
  std::wstring earlier_;
};

}  // namespace testing_process
