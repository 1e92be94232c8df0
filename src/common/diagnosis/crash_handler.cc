#include "src/common/diagnosis/crash_handler.h"

#include <cxxabi.h>

#include <cstdint>
#include <exception>
#include <string>
#include <typeinfo>

#include "base/product_log.h"

namespace diagnosis {
namespace {

constexpr DWORD kGccThrow = 0x20474343;   // "CCG " raised by the C++ runtime's throw
constexpr DWORD kGccUnwind = 0x21474343;  // "CCG!" raised while unwinding to a catch
constexpr DWORD kWideDebugOutput = 0x4001000A;

// The threads now inside the handler. A Win32 slot rather than thread_local:
// asking it allocates nothing, and the faulting code may have been the heap.
DWORD HandlerSlot() {
  static const DWORD slot = ::TlsAlloc();
  return slot;
}

// An exception raised while this thread logs (by the logging itself, or
// while it holds the log's lock) must not reach the log again: it would
// recurse, or wait for a lock its own thread holds.
class ReentryGuard {
 public:
  ReentryGuard() noexcept : slot_(HandlerSlot()) {
    if (slot_ == TLS_OUT_OF_INDEXES || ::TlsGetValue(slot_) != nullptr) return;
    entered_ = ::TlsSetValue(slot_, this) != FALSE;
  }
  ~ReentryGuard() {
    if (entered_) ::TlsSetValue(slot_, nullptr);
  }
  ReentryGuard(const ReentryGuard&) = delete;
  ReentryGuard& operator=(const ReentryGuard&) = delete;
  bool entered() const { return entered_; }

 private:
  DWORD slot_;
  bool entered_ = false;
};

// Ask for the slot at start-up, not first inside a fault.
[[maybe_unused]] const DWORD kHandlerSlotAtStart = HandlerSlot();

}  // namespace

// A C++ throw raises its code at the first chance, before any frame has
// been asked whether it catches it: here every throw looks alike, the one a
// caller catches as part of its normal work as much as the one nothing
// catches. The throws that nothing catches end in std::terminate, whose
// handler writes their line (LogTermination).
bool IsRuntimeNotice(DWORD code) {
  return code == kGccThrow || code == kGccUnwind || code == DBG_PRINTEXCEPTION_C || code == kWideDebugOutput;
}

LONG CALLBACK ExceptionHandler(EXCEPTION_POINTERS* info) {
  if (info == nullptr || info->ExceptionRecord == nullptr) return EXCEPTION_CONTINUE_SEARCH;
  const DWORD last_error = ::GetLastError();
  const DWORD code = info->ExceptionRecord->ExceptionCode;
  if (!IsRuntimeNotice(code) && !base::ProductLogger::InsideOnThisThread()) {
    const ReentryGuard guard;
    if (guard.entered()) {
      PRODUCT_LOG("Crash!!!, exception code: {}, exception address: {}", static_cast<uint32_t>(code),
                  static_cast<const void*>(info->ExceptionRecord->ExceptionAddress));
      // The process may end as soon as the handlers have run: the line (and
      // those before it) must be in the file by then, not in the queue.
      base::ProductLogger::GetInstance().Flush(std::chrono::milliseconds(500));
    }
  }
  // The faulting code may go on after a handler further down fixes things up.
  ::SetLastError(last_error);
  return EXCEPTION_CONTINUE_SEARCH;
}

void LogTermination() noexcept {
  if (base::ProductLogger::InsideOnThisThread()) return;
  // The exception is read before the guard is taken: its text is the
  // exception's own code, which may fault in turn, and that fault's line is
  // then the one the process leaves (a fault under the guard leaves none).
  const std::type_info* type = abi::__cxa_current_exception_type();
  std::string what;
  bool has_what = false;
  if (type != nullptr) {
    // The exception in flight is the terminate handler's current one: thrown
    // again here only to read it.
    try {
      throw;
    } catch (const std::exception& e) {
      try {
        what = e.what();
        has_what = true;
      } catch (...) {
      }
    } catch (...) {
    }
  }
  const ReentryGuard guard;
  if (!guard.entered()) return;
  if (type == nullptr) {
    PRODUCT_LOG("Crash!!!, terminate with no C++ exception in flight");
  } else if (has_what) {
    PRODUCT_LOG("Crash!!!, uncaught C++ exception: {}, what: {}", type->name(), what);
  } else {
    PRODUCT_LOG("Crash!!!, uncaught C++ exception: {}", type->name());
  }
  // The process ends at once after this.
  base::ProductLogger::GetInstance().Flush(std::chrono::milliseconds(500));
}

}  // namespace diagnosis
