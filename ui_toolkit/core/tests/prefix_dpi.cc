#include "ui_toolkit/core/tests/prefix_dpi.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/newer_windows_api.h"
#include "base/registry.h"
#include "base/scoped_handle.h"
#include "testing/process/start_process.h"

namespace SkinUI::testing {
namespace {

constexpr wchar_t kDesktopKey[] = L"Control Panel\\Desktop";
constexpr wchar_t kLogPixels[] = L"LogPixels";

// The prefix's LogPixels for as long as it lives, then as it was before.
class ScopedLogPixels {
 public:
  explicit ScopedLogPixels(DWORD dpi) {
    base::ScopedRegKey key = base::OpenRegKey(HKEY_CURRENT_USER, kDesktopKey, KEY_QUERY_VALUE);
    DWORD value = 0;
    DWORD size = sizeof(value);
    DWORD type = 0;
    if (key.IsValid() && ::RegQueryValueExW(key.Get(), kLogPixels, nullptr, &type, reinterpret_cast<BYTE*>(&value),
                                            &size) == ERROR_SUCCESS &&
        type == REG_DWORD) {
      before_ = value;
    }
    ok_ = Write(dpi);
  }
  ~ScopedLogPixels() {
    if (before_.has_value()) {
      Write(*before_);
      return;
    }
    base::ScopedRegKey key = base::OpenRegKey(HKEY_CURRENT_USER, kDesktopKey, KEY_SET_VALUE);
    if (key.IsValid()) ::RegDeleteValueW(key.Get(), kLogPixels);
  }
  ScopedLogPixels(const ScopedLogPixels&) = delete;
  ScopedLogPixels& operator=(const ScopedLogPixels&) = delete;
  bool ok() const { return ok_; }

 private:
  static bool Write(DWORD dpi) {
    HKEY raw = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, kDesktopKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &raw, nullptr) !=
        ERROR_SUCCESS) {
      return false;
    }
    const base::ScopedRegKey key(raw);
    return ::RegSetValueExW(key.Get(), kLogPixels, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi),
                            sizeof(dpi)) == ERROR_SUCCESS;
  }
  std::optional<DWORD> before_;
  bool ok_ = false;
};

// This process's value of an environment variable taken away for as long as
// it lives: a child started meanwhile goes without it.
class ScopedUnsetEnvironment {
 public:
  explicit ScopedUnsetEnvironment(const wchar_t* name) : name_(name) {
    const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return;
    std::wstring value(size, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(name, value.data(), size);
    if (length == 0 || length >= size) return;
    value.resize(length);
    before_ = std::move(value);
    ::SetEnvironmentVariableW(name, nullptr);
  }
  ~ScopedUnsetEnvironment() {
    if (before_.has_value()) ::SetEnvironmentVariableW(name_, before_->c_str());
  }
  ScopedUnsetEnvironment(const ScopedUnsetEnvironment&) = delete;
  ScopedUnsetEnvironment& operator=(const ScopedUnsetEnvironment&) = delete;

 private:
  const wchar_t* name_;
  std::optional<std::wstring> before_;
};

}  // namespace

int ScreenDpi() { return static_cast<int>(base::DpiOfWindow(nullptr)); }

bool RunThisCaseAtDpi(int dpi, DWORD limit_ms) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  if (info == nullptr) return false;
  wchar_t self[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  const std::string name = std::string(info->test_suite_name()) + "." + info->name();
  std::wstring command = L"\"" + std::wstring(self, length) + L"\" --gtest_filter=" +
                         std::wstring(name.begin(), name.end());
  ScopedLogPixels at(static_cast<DWORD>(dpi));
  if (!at.ok()) return false;
  // The child runs the one case its filter names: a run split in shards
  // hands its shard to the child too, whose one case may fall in another
  // shard, and then the child runs nothing and passes.
  const ScopedUnsetEnvironment no_shard(L"GTEST_SHARD_INDEX");
  const ScopedUnsetEnvironment no_shards(L"GTEST_TOTAL_SHARDS");
  const ScopedUnsetEnvironment no_shard_file(L"GTEST_SHARD_STATUS_FILE");
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!testing_process::CreateChild(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                    &process)) {
    return false;
  }
  const base::ScopedKernelHandle child(process.hProcess);
  const base::ScopedKernelHandle thread(process.hThread);
  if (::WaitForSingleObject(child.Get(), limit_ms) != WAIT_OBJECT_0) {
    ::TerminateProcess(child.Get(), 1);
    return false;
  }
  DWORD code = 1;
  ::GetExitCodeProcess(child.Get(), &code);
  return code == 0;
}

bool AtDpi(int dpi, DWORD limit_ms) {
  if (ScreenDpi() == dpi) return true;
  EXPECT_TRUE(RunThisCaseAtDpi(dpi, limit_ms)) << "the case at " << dpi << " DPI failed (its output is above)";
  return false;
}

}  // namespace SkinUI::testing
