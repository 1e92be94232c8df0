#include "probes/opengl_check.h"

#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/file_entry.h"
#include "base/path_manager.h"
#include "base/path_text.h"
#include "base/process_util.h"
#include "base/product_log.h"
#include "base/registry.h"
#include "base/signature_check.h"

namespace probes {
namespace {

constexpr wchar_t kValueName[] = L"OpenglDemoResult";
constexpr wchar_t kCheckerName[] = L"opengl_checker.exe";

uint64_t SignExtend(int32_t value) { return static_cast<uint64_t>(static_cast<int64_t>(value)); }

int32_t ReadStoredResult(int32_t default_value) {
  return static_cast<int32_t>(base::ReadRegQword(HKEY_LOCAL_MACHINE, base::PathManager::GetInstance().GetEnvKey(),
                                                 kValueName, SignExtend(default_value)));
}

int32_t RunCheckerOnce() {
  // A stored 0 is a check that passed on an earlier run: not run again.
  if (ReadStoredResult(1) == 0) return 0;
  const base::PathManager& paths = base::PathManager::GetInstance();
  // Held from the look at its folders to the end of the run: the checker
  // checked is the one that runs, from the folder that was looked at.
  const base::Folder client = paths.HoldExistingComponentDir(base::ComponentKind::kClient);
  // No client folder (refused behind a link): no checker to run.
  if (!client) return 0;
  const std::wstring& folder = client.path();
  const std::wstring program = base::JoinPath(folder, kCheckerName);
  // Only a file is a program: the shell would "open" a folder of that name
  // in a window that never ends, and the wait below would never return.
  if (!base::IsFileAt(program)) return 0;
  // The client's folder is not the installer's own: a checker there that the
  // installer's signer did not sign is left as if it were absent.
  const base::ScopedKernelHandle held = base::HoldIfSignedByOurSigner(program, "OpenGL checker");
  if (!held) return 0;
  // Without this process's administrator rights: the checker is a program
  // of the client's, which needs none of them.
  const int32_t result = static_cast<int32_t>(base::RunUnelevated(program, L"", true, folder, SW_HIDE));
  if (!base::WriteRegQword(HKEY_LOCAL_MACHINE, paths.GetEnvKey(), kValueName, SignExtend(result))) {
    PRODUCT_LOG("writing the OpenGL check result {} failed", result);
  }
  return result;
}

// What this process did about the check. Never destroyed: a detached check
// may still run while the process exits.
struct CheckState {
  std::mutex run_lock;  // held through the run, so later callers wait for it
  bool ran = false;
  int32_t result = 0;
  std::mutex start_lock;
  std::condition_variable background_ended;
  bool started = false;  // the background check was started
  int running = 0;       // background checks not yet ended
};

CheckState& State() {
  static CheckState* const state = new CheckState;
  return *state;
}

void EndBackground(CheckState& state) {
  std::lock_guard lock(state.start_lock);
  --state.running;
  state.background_ended.notify_all();
}

}  // namespace

int32_t RunOpenglChecker() {
  CheckState& state = State();
  std::lock_guard lock(state.run_lock);
  if (!state.ran) {
    try {
      state.result = RunCheckerOnce();
      state.ran = true;
    } catch (const std::exception& e) {
      // Not counted as run: a later call tries again.
      PRODUCT_LOG("OpenGL check failed: {}", e.what());
    }
  }
  return state.result;
}

int32_t GetOpenglDemoResult() {
  const int32_t stored = ReadStoredResult(kOpenglDemoResultNone);
  if (stored != kOpenglDemoResultNone) return stored;
  CheckState& state = State();
  {
    std::lock_guard lock(state.start_lock);
    if (state.started) return kOpenglDemoResultNone;
    state.started = true;
    ++state.running;
  }
  try {
    // The check program may take any time; the caller gets the placeholder
    // at once and a later run reads the stored code.
    std::thread([&state] {
      RunOpenglChecker();
      EndBackground(state);
    }).detach();
  } catch (const std::system_error& e) {
    PRODUCT_LOG("OpenGL check not started: {}", e.what());
    std::lock_guard lock(state.start_lock);
    state.started = false;  // a later call tries again
    --state.running;
  }
  return kOpenglDemoResultNone;
}

void ResetOpenglCheckForTesting() {
  CheckState& state = State();
  {
    std::unique_lock lock(state.start_lock);
    state.background_ended.wait(lock, [&] { return state.running == 0; });
    state.started = false;
  }
  std::lock_guard lock(state.run_lock);
  state.ran = false;
  state.result = 0;
}

}  // namespace probes
