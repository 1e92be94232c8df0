// The test side of the firewall stand-in: registering it over the prefix's
// own policy and rule classes while a case runs, and reading back the calls
// it recorded. Wine's activation reads only the machine's classes, so the
// prefix's registration is kept aside under a key of the test and put back
// afterwards (also by the next run, should a case die first).
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "base/registry.h"
#include "base/tests/settings_test_util.h"
#include "testing/firewall/netfw_stand_in.h"

namespace netfw_rig {

inline constexpr wchar_t kBackupKey[] = L"Software\\QlTest\\NetFwClassBackup";
inline constexpr wchar_t kPolicyClassKey[] = L"Software\\Classes\\CLSID\\{E2B3C97F-6AE1-41AC-817A-F6F92166D7DD}";
inline constexpr wchar_t kRuleClassKey[] = L"Software\\Classes\\CLSID\\{2C5BC43E-3369-4C33-AB0C-BE9469677AF4}";

inline std::wstring Server(const wchar_t* class_key) { return std::wstring(class_key) + L"\\InprocServer32"; }

inline void KeepSystemServers() {
  if (settings_test::KeyExists(HKEY_CURRENT_USER, kBackupKey)) return;  // a dead case's, still to put back
  for (const wchar_t* key : {kPolicyClassKey, kRuleClassKey}) {
    const settings_test::RawValue server = settings_test::GetRawValue(HKEY_LOCAL_MACHINE, Server(key), L"");
    ASSERT_TRUE(server.found);
    settings_test::SetString(HKEY_CURRENT_USER, kBackupKey, key, settings_test::RawText(server));
  }
}

inline void RestoreSystemServers() {
  for (const wchar_t* key : {kPolicyClassKey, kRuleClassKey}) {
    const settings_test::RawValue server = settings_test::GetRawValue(HKEY_CURRENT_USER, kBackupKey, key);
    ASSERT_TRUE(server.found);
    settings_test::SetString(HKEY_LOCAL_MACHINE, Server(key), L"", settings_test::RawText(server));
  }
  base::DeleteRegTree(HKEY_CURRENT_USER, kBackupKey);
}

// Both classes served by `dll` (a DOS path).
inline void RegisterServers(const std::wstring& dll) {
  for (const wchar_t* key : {kPolicyClassKey, kRuleClassKey}) {
    settings_test::SetString(HKEY_LOCAL_MACHINE, Server(key), L"", dll);
  }
}

// Everything the stand-in recorded and keeps, so that a case starts on none.
inline void ClearStandIn() { base::DeleteRegTree(HKEY_CURRENT_USER, kNetFwStandInKey); }

// A case's start: the stand-in (`dll`, a DOS path) serves both classes in
// place of the prefix's own, with nothing recorded yet.
inline void PutStandInInPlace(const std::wstring& dll) {
  KeepSystemServers();
  ClearStandIn();
  RegisterServers(dll);
}

// A case's end: the prefix's own classes back, and the stand-in's records
// gone.
inline void PutSystemServersBack() {
  ClearStandIn();
  RestoreSystemServers();
}

// The calls made on the stand-in's objects so far, in order.
inline std::vector<std::wstring> Calls() {
  const settings_test::RawValue raw = settings_test::GetRawValue(HKEY_CURRENT_USER, kNetFwStandInKey, L"Calls");
  std::vector<std::wstring> calls;
  if (!raw.found) return calls;
  const std::wstring text = settings_test::RawText(raw);
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(L'\n', start)) != std::wstring::npos; start = end + 1) {
    calls.push_back(text.substr(start, end - start));
  }
  return calls;
}

}  // namespace netfw_rig
