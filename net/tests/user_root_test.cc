// Which HTTPS servers the request functions of both stacks read, with a
// root of the user's own in the user's store beside the machine's roots: the
// web API stand-in's fourth port has a certificate that root issued. The
// root goes in before this program builds any certificate chain (Wine's
// default chain engine keeps the stores it first read), so the case has a
// run of its own.
#include <windows.h>
#include <wincrypt.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "base/cert_handles.h"
#include "base/string_util.h"
#include "net/web_api_endpoint.h"
#include "net/web_request.h"
#include "testing/process/child_process.h"
#include "testing/process/user_trusted_root.h"

namespace net {
namespace {

namespace fs = std::filesystem;

std::string ServerOrigin(int port_offset) {
  const char* port = std::getenv("QL_WEB_API_PORT");
  return "https://api.quillorane.test:" + std::to_string(std::atoi(port ? port : "0") + port_offset);
}

std::string ReadPemFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether the user's own store, where any program of the user may add a
// root, vouches for `pem` (a server's certificate) under the user's default
// chain engine, the one WinHTTP's own check builds with.
bool UsersEngineTrusts(const std::string& pem) {
  DWORD size = 0;
  if (!::CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                              &size, nullptr, nullptr)) {
    return false;
  }
  std::string der(size, '\0');
  ::CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                         reinterpret_cast<BYTE*>(der.data()), &size, nullptr, nullptr);
  const base::ScopedCertContext certificate(
      ::CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()), size));
  if (!certificate) return false;
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof(para);
  base::ScopedCertChain chain;
  return ::CertGetCertificateChain(HCCE_CURRENT_USER, certificate.Get(), nullptr, nullptr, &para, 0, nullptr,
                                   chain.Receive()) &&
         chain.Get()->TrustStatus.dwErrorStatus == 0;
}

// A user who adds a root of their own, and points the installer at a server
// whose certificate it issued (through a proxy of their choice), must not be
// able to answer the elevated installer's requests on either stack; nor
// through a redirect from a server the machine trusts, or to one.
TEST(UserRootTrustTest, OnlyServersTheMachineTrustsAreRead) {
  const testing_process::UserTrustedRoot user_root(ReadPemFile(testing_process::DosPath(QL_USER_ROOT_CA)));
  ASSERT_TRUE(user_root.planted());
  ASSERT_TRUE(UsersEngineTrusts(ReadPemFile(testing_process::DosPath(QL_USER_ROOT_SERVER))))
      << "the user's own root vouches for the server under the user's chain engine";

  const std::string health = "/_rig/health";
  auto redirect = [&](int from, int to) {
    return ServerOrigin(from) + "/_rig/redirect?to=" + base::UrlEncode(ServerOrigin(to) + health);
  };
  struct Case {
    const char* what;
    std::string url;
    bool curl_reads;     // libcurl follows no redirect: a 302 is no answer
    bool winhttp_reads;
  };
  const Case cases[] = {
      {"a root of the machine", ServerOrigin(0) + health, true, true},
      {"another host's certificate", ServerOrigin(1) + health, false, false},
      {"an issuer nobody trusts", ServerOrigin(2) + health, false, false},
      {"a root of the user's own", ServerOrigin(3) + health, false, false},
      {"redirect between servers the machine trusts", redirect(0, 0), false, true},
      {"redirect to a server of the user's root", redirect(0, 3), false, false},
      {"redirect from a server of the user's root", redirect(3, 0), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HttpResult curl = CurlFetch(c.url, 1024);
    EXPECT_EQ(curl.error_code == 0 && curl.http_code == 200 && curl.body == "ok", c.curl_reads)
        << curl.error_code << " http " << curl.http_code;
    const HttpResult winhttp = WinHttpFetch(c.url, 1024);
    EXPECT_EQ(winhttp.error_code == 0 && winhttp.http_code == 200 && winhttp.body == "ok", c.winhttp_reads)
        << winhttp.error_code << " http " << winhttp.http_code;
    if (!c.winhttp_reads) {
      EXPECT_TRUE(winhttp.body.empty());
      EXPECT_TRUE(winhttp.header.empty());
    }
    // A download keeps nothing of a refused server.
    const fs::path target = fs::temp_directory_path() / ("user_root_test_" + std::to_string(::GetCurrentProcessId()));
    const HttpResult download = WinHttpDownload(c.url, target.wstring(), 1024);
    EXPECT_EQ(fs::exists(target), c.winhttp_reads) << download.error_code << " http " << download.http_code;
    std::error_code ec;
    fs::remove(target, ec);
  }
  // The signed web API requests, on both stacks.
  for (int offset = 0; offset <= 3; ++offset) {
    const bool trusted = offset == 0;
    const HttpResult curl = CurlPostSigned(ServerOrigin(offset) + std::string(kPathClientUpdate), "{}");
    EXPECT_EQ(curl.error_code == 0 && curl.http_code == 200, trusted) << "libcurl, port offset " << offset;
    const HttpResult winhttp = WinHttpPostSigned(ServerOrigin(offset) + std::string(kPathClientUpdate), "{}");
    EXPECT_EQ(winhttp.error_code == 0 && winhttp.http_code == 200, trusted) << "WinHTTP, port offset " << offset;
    if (!trusted) {
      EXPECT_TRUE(winhttp.body.empty()) << offset;
    }
  }
}

}  // namespace
}  // namespace net
