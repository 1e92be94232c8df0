// Milliseconds of the performance counter, for the extraction bench programs.
#pragma once

#include <windows.h>

class Stopwatch {
 public:
  Stopwatch() {
    ::QueryPerformanceFrequency(&frequency_);
    ::QueryPerformanceCounter(&start_);
  }
  // Milliseconds since the last lap (or the start).
  long long Lap() {
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    const long long ms = (now.QuadPart - start_.QuadPart) * 1000 / frequency_.QuadPart;
    start_ = now;
    return ms;
  }

 private:
  LARGE_INTEGER frequency_, start_;
};
