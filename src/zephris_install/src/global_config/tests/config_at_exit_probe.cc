// A program that exits while a detached thread still uses the process-wide
// configuration, as an install task left running after the stop wait does,
// and that checks the configuration once more after static teardown: its exit
// handler is registered before the configuration is built (which happens
// before the entry point), so it runs after any destructor the configuration
// could have. It prints "intact" or "changed" and ends with exit code 7.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "src/zephris_install/src/global_config/global_config.h"

namespace {

const std::wstring& InstallDir() {
  static const std::wstring* const dir = new std::wstring(L"C:\\Program Files\\Orvalis\\Quillorane at exit\\engine");
  return *dir;
}

std::atomic<bool> g_thread_running{false};

void CheckAfterTeardown() {
  // Freed blocks are handed out again first: whatever a destroyed object
  // pointed to now holds these.
  std::vector<std::wstring> reuse(256, std::wstring(InstallDir().size(), L'X'));
  const bool intact = GlobalConfig::Instance().install_dir == InstallDir();
  std::printf("%s\n", intact ? "intact" : "changed");
  std::fflush(stdout);
}

struct RegisterFirst {
  RegisterFirst() { std::atexit(CheckAfterTeardown); }
};
__attribute__((init_priority(101))) RegisterFirst g_register_first;

}  // namespace

int main() {
  GlobalConfig& config = GlobalConfig::Instance();
  config.install_dir = InstallDir();
  std::thread([] {
    for (;;) {
      const std::wstring dir = GlobalConfig::Instance().install_dir;
      g_thread_running = true;
    }
  }).detach();
  while (!g_thread_running) ::SwitchToThread();
  return 7;
}
