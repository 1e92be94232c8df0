// Helpers of the security-software tests: a registry key per test case, and
// the stored type read back.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/registry.h"

namespace security_test {

inline std::wstring CaseKey() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return L"SOFTWARE\\QuilloraneProbeTests\\" + std::wstring(name.begin(), name.end());
}

// 0xFFFFFFFF'FFFFFFFF when nothing of type REG_QWORD is stored.
inline uint64_t StoredType(const std::wstring& key) {
  if (!base::HasHklmQword(key, L"SecuritySoftwareType")) return ~0ull;
  return base::ReadRegQword(HKEY_LOCAL_MACHINE, key, L"SecuritySoftwareType", 0);
}

}  // namespace security_test
