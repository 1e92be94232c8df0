#include "testing/process/user_trusted_root.h"

#include <wincrypt.h>

#include <cstdint>
#include <cstdio>

#include "base/registry.h"
#include "base/scoped_handle.h"

namespace testing_process {

TrustedRoot::TrustedRoot(HKEY hive, const std::string& pem) : hive_(hive) {
  DWORD size = 0;
  if (!::CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                              &size, nullptr, nullptr)) {
    return;
  }
  std::string der(size, '\0');
  if (!::CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                              reinterpret_cast<BYTE*>(der.data()), &size, nullptr, nullptr)) {
    return;
  }
  der.resize(size);
  BYTE hash[20] = {};
  DWORD hash_size = sizeof(hash);
  if (!::CryptHashCertificate(0, CALG_SHA1, 0, reinterpret_cast<const BYTE*>(der.data()),
                              static_cast<DWORD>(der.size()), hash, &hash_size)) {
    return;
  }
  std::wstring thumbprint;
  for (DWORD i = 0; i < hash_size; ++i) {
    wchar_t digits[3];
    std::swprintf(digits, 3, L"%02X", hash[i]);
    thumbprint += digits;
  }
  // The stored form: a property header (id 32, the encoded certificate; a
  // reserved 1; the byte count, all little-endian), then the bytes.
  std::string blob;
  for (const uint32_t word : {32u, 1u, static_cast<uint32_t>(der.size())}) {
    for (int i = 0; i < 4; ++i) blob.push_back(static_cast<char>((word >> (8 * i)) & 0xFF));
  }
  blob += der;
  key_ = L"Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\" + thumbprint;
  base::ScopedRegKey entry;
  if (::RegCreateKeyExW(hive_, key_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, entry.Receive(),
                        nullptr) != ERROR_SUCCESS) {
    return;
  }
  planted_ = ::RegSetValueExW(entry.Get(), L"Blob", 0, REG_BINARY, reinterpret_cast<const BYTE*>(blob.data()),
                              static_cast<DWORD>(blob.size())) == ERROR_SUCCESS;
  der_ = std::move(der);
}

TrustedRoot::~TrustedRoot() {
  if (!key_.empty()) base::DeleteRegTree(hive_, key_);
}

}  // namespace testing_process
