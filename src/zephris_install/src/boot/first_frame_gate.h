// Start-up work that the main window's first frame does not need (the
// telemetry client's start, the environment probes, the window's background
// fetches) waits here until that frame is painted: run beside the window, it
// took the processor and Wine's server from it and delayed the frame by as
// much as the window's own work. The gate is open unless start-up closed it,
// so that code run without the installer's start-up never waits.
#pragma once

#include <chrono>

namespace first_frame {

// Start-up closes the gate before it starts any background work.
void Hold();
// Opens it for good: the first frame is painted, no window is shown, or the
// process ends.
void Release();
// Returns once the gate is open, or after |limit| at most: a window that
// never paints must not keep the telemetry from starting.
void Wait(std::chrono::milliseconds limit = std::chrono::seconds(3));
// True while the gate holds the work back.
bool IsHeld();

}  // namespace first_frame
