#include "src/zephris_install/src/tool/firewall_rule.h"

#include <objbase.h>

#include <cstdint>
#include <string_view>

#include "base/product_log.h"
#include "base/text_conversion.h"

namespace {

// The calls run on the main thread before its own apartment exists (start-up)
// or after it is gone (shutdown), so each opens a multithreaded scope of its
// own; a thread that already lives in another apartment keeps it.
class FirewallComScope {
 public:
  FirewallComScope() {
    const HRESULT hr = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    initialised_ = SUCCEEDED(hr);
    usable_ = initialised_ || hr == RPC_E_CHANGED_MODE;
  }
  FirewallComScope(const FirewallComScope&) = delete;
  FirewallComScope& operator=(const FirewallComScope&) = delete;
  ~FirewallComScope() {
    if (initialised_) ::CoUninitialize();
  }
  bool usable() const { return usable_; }

 private:
  bool initialised_ = false;
  bool usable_ = false;
};

// COM [in] texts are BSTRs: the callee may ask for their length prefix.
base::ScopedBstr MakeBstr(const std::wstring& text) {
  return base::ScopedBstr(::SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
}

// A missing text (NULL BSTR) reads as empty.
std::wstring_view BstrView(BSTR text) {
  return text == nullptr ? std::wstring_view() : std::wstring_view(text, ::SysStringLen(text));
}

}  // namespace

base::ScopedComPtr<netfw::INetFwRules> GetFirewallRules() {
  base::ScopedComPtr<netfw::INetFwPolicy2> policy;
  if (FAILED(::CoCreateInstance(netfw::kClsidNetFwPolicy2, nullptr, CLSCTX_INPROC_SERVER, netfw::kIidINetFwPolicy2,
                                reinterpret_cast<void**>(policy.Receive()))) ||
      !policy) {
    return {};
  }
  base::ScopedComPtr<netfw::INetFwRules> rules;
  if (FAILED(policy.Get()->get_Rules(rules.Receive()))) rules.Reset();
  return rules;
}

base::ScopedComPtr<netfw::INetFwRule> FindFirewallRule(netfw::INetFwRules* rules, const std::wstring& name) {
  const base::ScopedBstr bstr_name = MakeBstr(name);
  base::ScopedComPtr<netfw::INetFwRule> rule;
  if (!bstr_name || FAILED(rules->Item(bstr_name.Get(), rule.Receive()))) rule.Reset();
  return rule;
}

bool CheckFirewallRule(netfw::INetFwRule* rule, const std::wstring& application_path) {
  base::ScopedBstr current;
  // A failed read or a rule without a program counts as another program.
  if (FAILED(rule->get_ApplicationName(current.Receive()))) current.Reset();
  if (!current || BstrView(current.Get()) != application_path) {
    const base::ScopedBstr path = MakeBstr(application_path);
    if (!path || FAILED(rule->put_ApplicationName(path.Get()))) return false;
  }
  // A rule of this name that blocks the program would stop the installer's
  // own downloads; it must allow.
  LONG action = netfw::NET_FW_ACTION_BLOCK;
  if (FAILED(rule->get_Action(&action))) return false;
  if (action != netfw::NET_FW_ACTION_ALLOW && FAILED(rule->put_Action(netfw::NET_FW_ACTION_ALLOW))) return false;
  // Nor may a rule of our name let connections in: see CreateFirewallRule.
  LONG direction = netfw::NET_FW_RULE_DIR_IN;
  if (FAILED(rule->get_Direction(&direction))) return false;
  if (direction != netfw::NET_FW_RULE_DIR_OUT && FAILED(rule->put_Direction(netfw::NET_FW_RULE_DIR_OUT))) return false;
  LONG protocol = netfw::NET_FW_IP_PROTOCOL_ANY;
  if (FAILED(rule->get_Protocol(&protocol))) return false;
  if (protocol != netfw::NET_FW_IP_PROTOCOL_TCP && FAILED(rule->put_Protocol(netfw::NET_FW_IP_PROTOCOL_TCP))) {
    return false;
  }
  VARIANT_BOOL enabled = VARIANT_FALSE;
  if (FAILED(rule->get_Enabled(&enabled))) return false;
  if (enabled == VARIANT_FALSE && FAILED(rule->put_Enabled(VARIANT_TRUE))) return false;
  return true;
}

HRESULT CreateFirewallRule(netfw::INetFwRules* rules, const std::wstring& name,
                           const std::wstring& application_path) {
  base::ScopedComPtr<netfw::INetFwRule> rule;
  const HRESULT created = ::CoCreateInstance(netfw::kClsidNetFwRule, nullptr, CLSCTX_INPROC_SERVER,
                                             netfw::kIidINetFwRule, reinterpret_cast<void**>(rule.Receive()));
  if (FAILED(created)) return created;
  if (!rule) return E_POINTER;
  const base::ScopedBstr bstr_name = MakeBstr(name);
  const base::ScopedBstr bstr_path = MakeBstr(application_path);
  if (!bstr_name || !bstr_path) return E_OUTOFMEMORY;
  // The rule is there so that the installer's own requests and downloads,
  // all of them TCP connections it makes, are not blocked: outgoing TCP is
  // all it allows. A new rule's defaults (incoming, any protocol, any port)
  // would open the machine to every network for whatever program sits at the
  // installer's path, and that path is in a folder its user can write: they
  // may rename the running installer and put a listener of theirs there.
  // Ports and addresses keep the defaults: the servers are the list's.
  rule.Get()->put_Name(bstr_name.Get());
  rule.Get()->put_ApplicationName(bstr_path.Get());
  rule.Get()->put_Direction(netfw::NET_FW_RULE_DIR_OUT);
  rule.Get()->put_Protocol(netfw::NET_FW_IP_PROTOCOL_TCP);
  rule.Get()->put_Action(netfw::NET_FW_ACTION_ALLOW);
  rule.Get()->put_Profiles(netfw::NET_FW_PROFILE2_ALL);
  rule.Get()->put_Enabled(VARIANT_TRUE);
  return rules->Add(rule.Get());
}

HRESULT DeleteFirewallRule(netfw::INetFwRules* rules, const std::wstring& name) {
  const base::ScopedBstr bstr_name = MakeBstr(name);
  if (!bstr_name) return E_OUTOFMEMORY;
  return rules->Remove(bstr_name.Get());
}

bool AddFirewallRule(const std::wstring& name, const std::wstring& application_path) {
  const FirewallComScope com;
  if (!com.usable()) {
    PRODUCT_LOG("firewall rule {} not added: COM unusable on this thread", base::WideToUtf8(name));
    return false;
  }
  const base::ScopedComPtr<netfw::INetFwRules> rules = GetFirewallRules();
  if (!rules) {
    PRODUCT_LOG("firewall rule {} not added: no firewall policy", base::WideToUtf8(name));
    return false;
  }
  if (const base::ScopedComPtr<netfw::INetFwRule> rule = FindFirewallRule(rules.Get(), name)) {
    if (CheckFirewallRule(rule.Get(), application_path)) return true;
    // A failed removal shows as a failed Add of the new rule below.
    DeleteFirewallRule(rules.Get(), name);
  }
  const HRESULT created = CreateFirewallRule(rules.Get(), name, application_path);
  if (FAILED(created)) {
    PRODUCT_LOG("firewall rule {} not added: {:#010x}", base::WideToUtf8(name), static_cast<uint32_t>(created));
    return false;
  }
  return true;
}

bool RemoveFirewallRule(const std::wstring& name) {
  const FirewallComScope com;
  if (!com.usable()) {
    PRODUCT_LOG("firewall rule {} not removed: COM unusable on this thread", base::WideToUtf8(name));
    return false;
  }
  const base::ScopedComPtr<netfw::INetFwRules> rules = GetFirewallRules();
  if (!rules) {
    PRODUCT_LOG("firewall rule {} not removed: no firewall policy", base::WideToUtf8(name));
    return false;
  }
  if (!FindFirewallRule(rules.Get(), name)) return true;
  const HRESULT removed = DeleteFirewallRule(rules.Get(), name);
  if (FAILED(removed)) {
    PRODUCT_LOG("firewall rule {} not removed: {:#010x}", base::WideToUtf8(name), static_cast<uint32_t>(removed));
    return false;
  }
  return true;
}
