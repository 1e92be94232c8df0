#include "base/own_program_file.h"

#include <windows.h>

#include <string>

#include "base/process_util.h"
#include "base/product_log.h"
#include "base/scoped_handle.h"
#include "base/text_conversion.h"

namespace base {

void HoldOwnProgramFile() {
  // Never closed: the hold lasts as long as the process.
  static const ScopedKernelHandle* const held = [] {
    auto* file = new ScopedKernelHandle;
    const std::wstring self = GetModulePath();
    if (self.empty()) return file;
    *file = ScopedKernelHandle(::CreateFileW(self.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!*file) PRODUCT_LOG("own file not held: {} (error {})", WideToUtf8(self), ::GetLastError());
    return file;
  }();
  (void)held;
}

}  // namespace base
