// A lock word in a named segment, written as another process of the user
// may write it: through a mapping of the case's own, held with 1 (what the
// other programs' holders write) or with the id of a process that lives on,
// and never let go of until the case says so.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/scoped_handle.h"
#include "ipc/shm_segment.h"
#include "testing/ipc/child_process.h"

namespace ipc {

class PlantedLock {
 public:
  // Maps (creating it when there is none) the Global segment `name` of
  // `size` bytes; the lock word lies at `offset`.
  PlantedLock(const std::string& name, uint64_t size, size_t offset) : offset_(offset) {
    EXPECT_TRUE(segment_.Acquire(name, size, true)) << name;
  }
  ~PlantedLock() {
    if (bytes() != nullptr) LetGo();
  }
  PlantedLock(const PlantedLock&) = delete;
  PlantedLock& operator=(const PlantedLock&) = delete;

  uint8_t* bytes() const { return static_cast<uint8_t*>(segment_.view()); }
  void Hold(uint32_t holder) { Word().store(holder); }
  void LetGo() { Word().store(0); }
  uint32_t word() { return Word().load(); }

 private:
  std::atomic_ref<uint32_t> Word() { return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(bytes() + offset_)); }

  ShmHandle segment_{true};
  size_t offset_;
};

// The holders that write a lock word and never let go: 1, and a process
// that lives on for the whole case (a peer that holds a lock of its own).
class LockHolders {
 public:
  struct Holder {
    std::string name;
    uint32_t word;
  };

  LockHolders() {
    // The process goes with this one however it ends (a case that hangs is
    // ended by the watchdog): a process left running would keep the output
    // of the run open, and the run from ending.
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    EXPECT_TRUE(job_.IsValid() &&
                ::SetInformationJobObject(job_.Get(), JobObjectExtendedLimitInformation, &limits, sizeof(limits)));
    const std::string segment = ipc_testing::UniqueName("holder");
    ipc_testing::NamedEvent ready(segment + "-ready");
    EXPECT_TRUE(live_.Start(ipc_testing::ToWindowsPath(QL_SHM_PEER_EXE),
                            {"hold-lock", "--segment", segment, "--ready", segment + "-ready"}));
    base::ScopedKernelHandle process(::OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, live_.pid()));
    EXPECT_TRUE(process.IsValid() && ::AssignProcessToJobObject(job_.Get(), process.Get()));
    EXPECT_TRUE(ready.Wait(30000)) << "the holding process did not start";
  }

  std::vector<Holder> all() const {
    return {{"1", 1}, {"the id of a process that lives on", static_cast<uint32_t>(live_.pid())}};
  }

 private:
  base::ScopedKernelHandle job_{::CreateJobObjectW(nullptr, nullptr)};
  ipc_testing::ChildProcess live_;
};

}  // namespace ipc
