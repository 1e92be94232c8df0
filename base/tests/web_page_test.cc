// Which addresses the installer hands to the shell as web pages: a server's
// answer or a file of the user names them, and anything else the shell would
// start with the installer's rights.
#include "base/web_page.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(WebPage, OnlyPlainWebAddressesPass) {
  struct Case {
    const wchar_t* url;
    bool web;
  };
  const Case cases[] = {
      {L"https://group.quillorane.test/join?id=1&x=%20y#top", true},
      {L"http://127.0.0.1:18080/files/a.7z", true},
      {L"HTTPS://Example.test", true},
      {L"", false},
      {L"https://", false},
      {L"http:///C:/Windows/notepad.exe", false},
      {L"C:\\Windows\\System32\\calc.exe", false},
      {L"\\\\server\\share\\setup.exe", false},
      {L"file:///C:/Windows/System32/calc.exe", false},
      {L"javascript:alert(1)", false},
      {L"ms-settings:privacy", false},
      {L"ftp://files.test/a.exe", false},
      {L"httpx://example.test", false},
      {L" https://example.test", false},
      {L"https://example.test/\" --renderer-cmd-prefix=calc", false},
      {L"https://example.test/a b", false},
      {L"https://example.test/\x01", false},
      {L"https://example.test/\u00e9", false},
      {L"https://example.test\\..\\x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "url: " << std::wstring(c.url).size() << " chars, case " << (&c - cases));
    EXPECT_EQ(IsWebUrl(c.url), c.web);
  }
}

}  // namespace
}  // namespace base
