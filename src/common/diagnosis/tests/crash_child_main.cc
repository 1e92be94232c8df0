// A process with the installer's crash handler and its terminate handler
// (the installer's own source): it throws and catches a C++ exception, then,
// when asked, crashes on a write through a null pointer, throws what nothing
// catches (a std::exception, or an int), or calls std::terminate.
// Prints its product log's path first.
//   crash_child <log name> exit|crash|throw|throw-int|terminate
#include <windows.h>

#include <cstdio>
#include <exception>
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
  std::printf("%s\n", base::WideToUtf8(log.path()).c_str());
  std::fflush(stdout);

  try {
    throw std::runtime_error("a handled failure");
  } catch (const std::exception& e) {
    PRODUCT_LOG("caught: {}", e.what());
  }
  const std::wstring mode = argv[2];
  if (mode == L"crash") {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
  } else if (mode == L"throw") {
    throw std::runtime_error("an unhandled failure");
  } else if (mode == L"throw-int") {
    throw 7;
  } else if (mode == L"terminate") {
    std::terminate();
  }
  log.Stop();
  return 0;
}
