// The installer's firewall rule over its process's life, in a child process
// that adds it through the installer's own code and then crashes or ends
// (installer_firewall_child), against the rig's recording stand-in of the
// firewall's policy objects.
#include "src/zephris_install/src/boot/installer_firewall_rule.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/registry.h"
#include "base/scoped_handle.h"
#include "base/tests/settings_test_util.h"
#include "base/text_conversion.h"
#include "src/zephris_install/src/boot/tests/installer_firewall_child.h"
#include "testing/firewall/netfw_stand_in.h"
#include "testing/firewall/netfw_stand_in_rig.h"
#include "testing/process/child_process.h"

namespace {

constexpr DWORD kFault = 0xC0000005;

std::wstring RuleKey() { return std::wstring(kNetFwStandInKey) + L"\\Rules\\Zephris Installer"; }
bool RuleThere() { return settings_test::KeyExists(HKEY_CURRENT_USER, RuleKey()); }

bool Called(const std::wstring& call) {
  const std::vector<std::wstring> calls = netfw_rig::Calls();
  return std::find(calls.begin(), calls.end(), call) != calls.end();
}

std::size_t Count(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

class InstallerFirewallRuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    netfw_rig::PutStandInInPlace(testing_process::DosPath(QL_NETFW_STAND_IN));
    base::DeleteRegTree(HKEY_CURRENT_USER, kFirewallChildKey);
    release_.Reset(::CreateEventW(nullptr, TRUE, FALSE, kNetFwStandInRelease));
    ASSERT_TRUE(release_);
  }
  void TearDown() override {
    ::SetEvent(release_.Get());
    if (child_) {
      if (!child_->Wait(std::chrono::seconds(60))) child_->Kill();
      child_.reset();
    }
    if (!log_path_.empty()) {
      std::error_code ignored;
      std::filesystem::remove(log_path_, ignored);
    }
    base::DeleteRegTree(HKEY_CURRENT_USER, kFirewallChildKey);
    netfw_rig::PutSystemServersBack();
  }

  // Starts the child in `mode` and waits until its rule is in place.
  void StartChild(const std::wstring& mode) {
    const std::wstring name = L"installer_firewall_child_" + std::to_wstring(::GetCurrentProcessId()) + L"_" + mode;
    child_.emplace(L"\"" + testing_process::DosPath(QL_INSTALLER_FIREWALL_CHILD) + L"\" " + name + L" " + mode);
    ASSERT_TRUE(child_->started());
    const std::optional<std::string> log_path = child_->ReadLine();
    ASSERT_TRUE(log_path.has_value());
    log_path_ = *log_path;
    ASSERT_EQ(child_->ReadLine(), std::optional<std::string>("added"));
    ASSERT_TRUE(RuleThere()) << testing::PrintToString(netfw_rig::Calls());
  }

  std::string ChildLog() const { return testing_process::ReadFileText(base::Utf8ToWide(log_path_)); }

  std::optional<std::wstring> EarlierFilterSaw() const {
    const settings_test::RawValue seen = settings_test::GetRawValue(HKEY_CURRENT_USER, kFirewallChildKey,
                                                                    kEarlierFilterValue);
    if (!seen.found) return std::nullopt;
    return settings_test::RawText(seen);
  }

  base::ScopedKernelHandle release_;
  std::optional<testing_process::ChildProcess> child_;
  std::string log_path_;
};

// A fault that nothing handles takes the rule away before the process ends,
// on whichever thread it comes; the crash then goes on as it would have: the
// crash log's line is written, the filter that was in place before is
// reached (and finds the rule gone), and the process ends with the fault's
// status.
TEST_F(InstallerFirewallRuleTest, AFaultNothingHandlesTakesTheRuleAwayAndEndsAsACrash) {
  for (const wchar_t* mode : {L"fault", L"fault-worker"}) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(mode)));
    netfw_rig::ClearStandIn();
    base::DeleteRegTree(HKEY_CURRENT_USER, kFirewallChildKey);
    ASSERT_NO_FATAL_FAILURE(StartChild(mode));

    const std::optional<DWORD> exit_code = child_->Wait(std::chrono::seconds(60));
    ASSERT_TRUE(exit_code.has_value());
    EXPECT_EQ(*exit_code, kFault) << std::hex << *exit_code;
    EXPECT_FALSE(RuleThere()) << testing::PrintToString(netfw_rig::Calls());
    EXPECT_TRUE(Called(L"Rules.Remove(Zephris Installer)")) << testing::PrintToString(netfw_rig::Calls());
    EXPECT_EQ(EarlierFilterSaw(), std::optional<std::wstring>(kRuleGone));
    const std::string log = ChildLog();
    EXPECT_EQ(Count(log, "Crash!!!, exception code: 3221225477"), 1u) << log;
    child_.reset();
  }
}

// A removal that never comes back (COM in a crashed process may wait for
// ever) holds the crash up only for a while: the process still ends as the
// crash it is, and the earlier filter is still reached.
TEST_F(InstallerFirewallRuleTest, ARemovalThatNeverEndsDoesNotHoldTheCrashUp) {
  settings_test::SetString(HKEY_CURRENT_USER, kNetFwStandInKey, L"Block", L"Rules.Remove");
  ASSERT_NO_FATAL_FAILURE(StartChild(L"fault"));

  const std::optional<DWORD> exit_code = child_->Wait(std::chrono::seconds(60));
  ASSERT_TRUE(exit_code.has_value());
  EXPECT_EQ(*exit_code, kFault) << std::hex << *exit_code;
  EXPECT_TRUE(Called(L"Rules.Remove(Zephris Installer)")) << testing::PrintToString(netfw_rig::Calls());
  EXPECT_EQ(EarlierFilterSaw(), std::optional<std::wstring>(kRuleThere));
}

// The system ends a process once its windows have answered the session's
// end. That end told while the orderly end is taking the rule away (held
// here inside the firewall's Remove) is answered only once the rule is gone.
TEST_F(InstallerFirewallRuleTest, TheSessionEndWaitsForARemovalUnderWay) {
  settings_test::SetString(HKEY_CURRENT_USER, kNetFwStandInKey, L"Block", L"Rules.Remove");
  ASSERT_NO_FATAL_FAILURE(StartChild(L"remove"));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!Called(L"Rules.Remove(Zephris Installer)") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(Called(L"Rules.Remove(Zephris Installer)")) << testing::PrintToString(netfw_rig::Calls());
  HWND watch = nullptr;
  for (HWND window = ::FindWindowExW(nullptr, nullptr, L"zephris_install_session", nullptr); window != nullptr;
       window = ::FindWindowExW(nullptr, window, L"zephris_install_session", nullptr)) {
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    if (owner == child_->id()) watch = window;
  }
  ASSERT_NE(watch, nullptr);

  std::atomic<bool> answered{false};
  std::atomic<bool> released{false};
  bool answered_before_release = false;
  bool rule_there_at_answer = true;
  std::thread session([&] {
    DWORD_PTR answer = 0;
    ::SendMessageTimeoutW(watch, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_BLOCK, 60000, &answer);
    answered_before_release = !released.load();
    rule_there_at_answer = RuleThere();
    answered = true;
  });
  // Either the end is answered at once, or the child says it waits.
  while (!answered && ChildLog().find("waiting for it") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  released = true;
  ::SetEvent(release_.Get());
  session.join();

  EXPECT_FALSE(answered_before_release);
  EXPECT_FALSE(rule_there_at_answer) << testing::PrintToString(netfw_rig::Calls());
  EXPECT_EQ(child_->Wait(std::chrono::seconds(60)), std::optional<DWORD>(0));
}

}  // namespace
