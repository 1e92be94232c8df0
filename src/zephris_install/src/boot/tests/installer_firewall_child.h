// What installer_firewall_child records, shared with its test.
#pragma once

inline constexpr wchar_t kFirewallChildKey[] = L"Software\\QlTest\\InstallerFirewallChild";
// REG_SZ: what the earlier unhandled-exception filter saw when it ran.
inline constexpr wchar_t kEarlierFilterValue[] = L"EarlierFilter";
inline constexpr wchar_t kRuleThere[] = L"rule there";
inline constexpr wchar_t kRuleGone[] = L"rule gone";
