#include "src/zephris_install/src/boot/installer_firewall_rule.h"

#include <atomic>
#include <exception>
#include <string>

#include "base/abrupt_end.h"
#include "base/process_util.h"
#include "base/product_log.h"
#include "base/session_end_watch.h"
#include "src/zephris_install/src/tool/firewall_rule.h"

namespace {

// One entry: the installer's own program. The rule's name is the same for
// every installer, so only the one that runs may hold it: a start refused
// because another installer runs, or one that handed over to a newer
// installer, neither points the rule at itself nor takes it away on its way
// out.
std::atomic<bool> g_firewall_rule_added{false};

// On every end the process can act on: the orderly shutdown, and the abrupt
// ones. A rule outliving the run lets in whatever program its user later
// puts at the path, which lies in a folder the user writes.
void RemoveFirewallRules() noexcept {
  if (!g_firewall_rule_added.exchange(false)) return;
  try {
    RemoveFirewallRule(kFirewallRuleName);
  } catch (const std::exception& e) {
    PRODUCT_LOG("firewall rule not removed: {}", e.what());
  }
}

}  // namespace

void AddInstallerFirewallRule() {
  const std::wstring path = base::ModuleFileName(nullptr);
  // A rule without a program would let every program in.
  if (path.empty()) {
    PRODUCT_LOG("firewall rule not added: own path unknown");
    return;
  }
  // A rule of this name left by an earlier run that never reached its
  // shutdown goes first: nothing of it carries over into the rule made now.
  RemoveFirewallRule(kFirewallRuleName);
  g_firewall_rule_added = true;
  base::SetAbruptEndCleanup(&RemoveFirewallRules);
  base::RunAbruptEndCleanupOnUnhandledExceptions();
  AddFirewallRule(kFirewallRuleName, path);
  if (!base::StartSessionEndWatch(L"zephris_install_session")) PRODUCT_LOG("session end not watched");
}

// Through the abrupt ends' own call: a session end or a crash that comes
// while the rule is being taken away here waits for that, rather than
// ending the process with the rule half gone.
void RemoveInstallerFirewallRule() noexcept { base::RunAbruptEndCleanup(); }
