// The rig's shell link (shell_link_stand_in.h) registered in the test prefix
// as the ShellLink class for as long as a case holds it, Wine's own class
// given back after. A registration left by a case that died holding it is
// undone by the next one: Wine's server stays kept aside until then.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "base/registry.h"
#include "base/tests/settings_test_util.h"
#include "testing/shell_link/shell_link_stand_in.h"

namespace shell_link_testing {

class ScopedShellLinkStandIn {
 public:
  // `dll`: the stand-in's Windows path.
  explicit ScopedShellLinkStandIn(const std::wstring& dll) { Register(dll); }
  ScopedShellLinkStandIn(const ScopedShellLinkStandIn&) = delete;
  ScopedShellLinkStandIn& operator=(const ScopedShellLinkStandIn&) = delete;
  ~ScopedShellLinkStandIn() { Unregister(); }

 private:
  static constexpr wchar_t kBackupKey[] = L"Software\\QlTest\\ShellLinkClassBackup";
  static std::wstring Server() { return std::wstring(kShellLinkClassKey) + L"\\InprocServer32"; }
  static const wchar_t* BackupName(const wchar_t* name) { return *name ? name : L"Server"; }

  static void Register(const std::wstring& dll) {
    if (!settings_test::KeyExists(HKEY_CURRENT_USER, kBackupKey)) {
      for (const wchar_t* name : {L"", L"ThreadingModel"}) {
        const settings_test::RawValue value = settings_test::GetRawValue(HKEY_LOCAL_MACHINE, Server(), name);
        ASSERT_TRUE(value.found);
        settings_test::SetString(HKEY_CURRENT_USER, kBackupKey, BackupName(name), settings_test::RawText(value));
      }
    }
    base::DeleteRegTree(HKEY_CURRENT_USER, kShellLinkStandInKey);
    settings_test::SetString(HKEY_LOCAL_MACHINE, Server(), L"", dll);
    settings_test::SetString(HKEY_LOCAL_MACHINE, Server(), L"ThreadingModel", L"Both");
  }
  static void Unregister() {
    for (const wchar_t* name : {L"", L"ThreadingModel"}) {
      const settings_test::RawValue value = settings_test::GetRawValue(HKEY_CURRENT_USER, kBackupKey, BackupName(name));
      ASSERT_TRUE(value.found);
      settings_test::SetString(HKEY_LOCAL_MACHINE, Server(), name, settings_test::RawText(value));
    }
    base::DeleteRegTree(HKEY_CURRENT_USER, kBackupKey);
    base::DeleteRegTree(HKEY_CURRENT_USER, kShellLinkStandInKey);
  }
};

}  // namespace shell_link_testing
