// A process with the installer's crash handler and its terminate handler
// (the installer's own source): it throws and catches a C++ exception, then,
// when asked, crashes on a write through a null pointer, throws what nothing
// catches (a std::exception, or an int; on a worker thread; out of a noexcept
// function; out of a destructor while another throw unwinds; one whose text
// faults), or calls std::terminate.
// Prints its product log's path first.
//   crash_child <log name> exit|crash|throw|throw-int|throw-worker|throw-noexcept|throw-unwinding|throw-faulting-what|terminate
#include <windows.h>

#include <cstdio>
#include <exception>
#include <ios>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/product_log.h"
#include "base/product_log_file.h"
#include "base/text_conversion.h"
#include "src/common/diagnosis/crash_handler.h"

namespace {

// The throw's certain terminate is this case's point.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wterminate"
void ThrowOutOfNoexcept() noexcept {
  volatile bool always = true;
  if (always) throw std::logic_error("out of a noexcept function");
}
#pragma GCC diagnostic pop

struct ThrowsWhenDestroyed {
  ~ThrowsWhenDestroyed() noexcept(false) { throw std::runtime_error("out of a destructor"); }
};

// An exception whose text faults while the terminate handler reads it.
struct FaultingWhat : std::exception {
  const char* what() const noexcept override {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
    return "never";
  }
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  base::ProductLogger& log = base::ProductLogger::GetInstance();
  base::StartProductLog(base::WideToUtf8(argv[1]), std::ios::trunc);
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
  } else if (mode == L"throw-worker") {
    std::thread([] { throw std::runtime_error("on a worker thread"); }).join();
  } else if (mode == L"throw-noexcept") {
    ThrowOutOfNoexcept();
  } else if (mode == L"throw-unwinding") {
    try {
      ThrowsWhenDestroyed object;
      throw std::runtime_error("unwinding");
    } catch (...) {
    }
  } else if (mode == L"throw-faulting-what") {
    throw FaultingWhat();
  } else if (mode == L"terminate") {
    std::terminate();
  }
  log.Stop();
  return 0;
}
