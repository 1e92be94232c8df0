// Whether hardware virtualisation (VT-x / AMD-V) is usable and whether the
// Microsoft hypervisor runs, as the environment record and telemetry carry
// them. The processor-level questions live in base/system_probe.h; this adds
// the Windows 7 way of asking, through the client's small kernel driver.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "base/folder.h"

namespace probes {

// The two states, signed 32-bit: 1 yes, 0 no, -1 undetermined (vt only),
// -2 not set (the environment record's default).
inline constexpr int32_t kVirtualizationStateUnknown = -1;
inline constexpr int32_t kVirtualizationStateNotSet = -2;

// "hyperv_state": ProbeMicrosoftHypervisor, 0 or 1.
int32_t GetHyperVState();
// "vt_state": outside Windows 7 IsVirtualizationEnabled; on Windows 7 the
// driver probe when the processor supports virtualisation, else 0.
int32_t GetVtState();
// The rule GetVtState follows, with its sources handed in.
int32_t ChooseVtState(bool windows7, int32_t cpu_support, const std::function<int32_t()>& enabled_state,
                      const std::function<int32_t()>& driver_state);

// Asks the client's kernel driver (installed for the moment as the service
// "GET_VT") whether virtualisation is switched on. Asked once per process;
// later calls return the cached state.
class VtDriverProbe {
 public:
  // 1 on, 0 off, -1 no usable answer.
  static int32_t Query();
  // Tests only: the next Query asks the driver again, as in a new process
  // (the product asks once per process on purpose).
  static void ResetQueryForTesting();

  // The probe over the cpuinfo_signed.sys of the folder `driver_folder`
  // holds; Query uses the client's folder of the machine's version
  // (base::PathManager::HoldExistingMachineComponentDir). The driver goes into the kernel:
  // it is loaded only when the installer's signer signed it, and the folder
  // and the file stay held until the device has answered or failed.
  explicit VtDriverProbe(std::function<base::Folder()> driver_folder);
  int32_t QueryOnce();

 private:
  std::function<base::Folder()> driver_folder_;
  std::mutex mutex_;
  int32_t state_ = kVirtualizationStateNotSet;
};

// What the driver's 4-byte answer means: 0x2000 on, 0x1000 off, else -1.
int32_t VtStateFromDriverAnswer(uint32_t answer);

}  // namespace probes
