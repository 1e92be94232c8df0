// The installer program started as a user would, in a job that ends
// whatever it leaves behind, with the null device for its standard handles.
//
// The environment probe runs wmic on a thread that the installer leaves
// behind when it ends. Under Wine a wmic whose parent has ended hangs for
// good, holding the standard handles it inherited; Windows finishes it. So
// the installer gets the null device instead of the test's output, and the
// job ends what it leaves (the probe's wmic, the client it starts).
#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base/scoped_handle.h"
#include "testing/process/start_process.h"

namespace installer_test {

class InstallerRun {
 public:
  // Starts `exe` with `arguments` in `working_folder` (empty: this
  // process's); false when it could not be started in the job.
  bool Start(const std::filesystem::path& exe, const std::wstring& arguments,
             const std::filesystem::path& working_folder = {}) {
    std::wstring command_line = L"\"" + exe.wstring() + L"\" " + arguments;
    job_.Reset(::CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!job_ || !::SetInformationJobObject(job_.Get(), JobObjectExtendedLimitInformation, &limits, sizeof(limits))) {
      failure_ = "the job could not be made: " + std::to_string(::GetLastError());
      return false;
    }
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    base::ScopedKernelHandle null_device(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                                       FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                                       OPEN_EXISTING, 0, nullptr));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = startup.hStdOutput = startup.hStdError = null_device.Get();
    PROCESS_INFORMATION started{};
    if (!testing_process::CreateChild(nullptr, command_line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                                      working_folder.empty() ? nullptr : working_folder.c_str(), &startup, &started)) {
      failure_ = "CreateProcessW failed with " + std::to_string(::GetLastError());
      return false;
    }
    process_.Reset(started.hProcess);
    base::ScopedKernelHandle thread(started.hThread);
    if (!::AssignProcessToJobObject(job_.Get(), process_.Get())) {
      failure_ = "AssignProcessToJobObject failed with " + std::to_string(::GetLastError());
      // Never let it run outside the job, where nothing would end it.
      ::TerminateProcess(process_.Get(), 99);
      ::WaitForSingleObject(process_.Get(), 30000);
      process_.Reset();
      return false;
    }
    ::ResumeThread(thread.Get());
    return true;
  }
  // Which call failed, when Start gave false.
  const std::string& failure() const { return failure_; }
  // The exit code once it ended within `ms`. What it started (the client)
  // runs on until End().
  std::optional<DWORD> Wait(DWORD ms) {
    std::optional<DWORD> exit_code;
    if (process_ && ::WaitForSingleObject(process_.Get(), ms) == WAIT_OBJECT_0) {
      DWORD code = 0;
      ::GetExitCodeProcess(process_.Get(), &code);
      exit_code = code;
    }
    return exit_code;
  }
  // The installer alone, cut off where it stands; what it started runs on
  // until End().
  void Kill() {
    if (!process_) return;
    ::TerminateProcess(process_.Get(), 99);
    ::WaitForSingleObject(process_.Get(), 30000);
  }
  void End() {
    if (job_) ::TerminateJobObject(job_.Get(), 99);
  }
  DWORD id() const { return process_ ? ::GetProcessId(process_.Get()) : 0; }
  ~InstallerRun() { End(); }

 private:
  base::ScopedKernelHandle job_;
  base::ScopedKernelHandle process_;
  std::string failure_;
};

}  // namespace installer_test
