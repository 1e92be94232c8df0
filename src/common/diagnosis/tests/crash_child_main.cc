// A process with the installer's crash handler: it throws and catches a C++
// exception, then, when asked, crashes on a write through a null pointer.
// Prints its product log's path first.
//   crash_child <log name> crash|exit
#include <windows.h>

#include <cstdio>
#include <ios>
#include <stdexcept>
#include <string>

#include "base/product_log.h"
#include "base/text_conversion.h"
#include "src/common/diagnosis/crash_handler.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  base::ProductLogger& log = base::ProductLogger::GetInstance();
  log.Start(base::WideToUtf8(argv[1]), std::ios::trunc);
  ::AddVectoredExceptionHandler(0, diagnosis::ExceptionHandler);
  std::printf("%s\n", log.path().string().c_str());
  std::fflush(stdout);

  try {
    throw std::runtime_error("a handled failure");
  } catch (const std::exception& e) {
    PRODUCT_LOG("caught: {}", e.what());
  }
  if (std::wstring(argv[2]) == L"crash") {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
  }
  log.Stop();
  return 0;
}
