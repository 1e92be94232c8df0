// A process that holds the installer's firewall rule as the installer does
// (through the installer's own code for it), with the installer's crash log
// handler, and with an unhandled-exception filter put in place before the
// rule's, standing for the one the C runtime or a crash reporter has there:
// it records in the registry that it ran and whether the rule was still
// there, then hands on to the filter it found.
// Prints its product log's path first, then "added" once the rule is in place.
//   installer_firewall_child <log name> fault|fault-worker|remove
// fault: writes through a null pointer; fault-worker: the same on a thread of
// its own; remove: the orderly end's removal and the end of the session's
// watch, then ends with 0.
#include <windows.h>

#include <cstdio>
#include <ios>
#include <string>
#include <thread>

#include "base/product_log.h"
#include "base/product_log_file.h"
#include "base/scoped_handle.h"
#include "base/session_end_watch.h"
#include "base/text_conversion.h"
#include "src/common/diagnosis/crash_handler.h"
#include "src/zephris_install/src/boot/installer_firewall_rule.h"
#include "src/zephris_install/src/boot/tests/installer_firewall_child.h"
#include "testing/firewall/netfw_stand_in.h"

namespace {

LPTOP_LEVEL_EXCEPTION_FILTER g_found_filter = nullptr;

LONG WINAPI EarlierFilter(EXCEPTION_POINTERS* info) {
  const std::wstring rule = std::wstring(kNetFwStandInKey) + L"\\Rules\\Zephris Installer";
  base::ScopedRegKey key;
  const bool there = ::RegOpenKeyExW(HKEY_CURRENT_USER, rule.c_str(), 0, KEY_READ, key.Receive()) == ERROR_SUCCESS;
  const std::wstring seen = there ? kRuleThere : kRuleGone;
  ::RegSetKeyValueW(HKEY_CURRENT_USER, kFirewallChildKey, kEarlierFilterValue, REG_SZ, seen.c_str(),
                    static_cast<DWORD>((seen.size() + 1) * sizeof(wchar_t)));
  return g_found_filter != nullptr ? g_found_filter(info) : EXCEPTION_CONTINUE_SEARCH;
}

void Fault() {
  volatile int* nowhere = nullptr;
  *nowhere = 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  base::ProductLogger& log = base::ProductLogger::GetInstance();
  base::StartProductLog(base::WideToUtf8(argv[1]), std::ios::trunc);
  ::AddVectoredExceptionHandler(0, diagnosis::ExceptionHandler);
  g_found_filter = ::SetUnhandledExceptionFilter(EarlierFilter);
  std::printf("%s\n", base::WideToUtf8(log.path()).c_str());
  std::fflush(stdout);

  AddInstallerFirewallRule();
  std::printf("added\n");
  std::fflush(stdout);

  const std::wstring mode = argv[2];
  if (mode == L"fault") {
    Fault();
  } else if (mode == L"fault-worker") {
    std::thread(Fault).join();
  } else if (mode == L"remove") {
    // As the installer's orderly end does.
    RemoveInstallerFirewallRule();
    base::StopSessionEndWatch();
  } else {
    return 2;
  }
  log.Stop();
  return 0;
}
