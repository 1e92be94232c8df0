// Whether the Image component's folder lies on a solid-state disk, measured
// once in the background and kept in the registry for the telemetry.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

#include "base/device_io.h"

namespace base {

// "VDIImageDiscType" under the product key in HKLM: 1 when the Image folder
// lies on a solid-state disk. The first call starts, once, a background
// measurement that writes the value; until it exists the answer is 0 (not
// kept, so a later call reads again).
int32_t GetVdiImageDiscType();
// The measurement itself; writes the value and returns it.
int32_t MeasureVdiImageDiscType(DeviceIo& io);

// The rule GetVdiImageDiscType follows, with the way the measurement is
// started handed in: the first Get starts it, and a value read from the
// registry is kept from then on.
class VdiImageDiscTypeReader {
 public:
  explicit VdiImageDiscTypeReader(std::function<void()> start_measurement)
      : start_measurement_(std::move(start_measurement)) {}
  int32_t Get();

 private:
  std::function<void()> start_measurement_;
  std::once_flag started_;
  std::atomic<int32_t> cached_{-1};
};

}  // namespace base
