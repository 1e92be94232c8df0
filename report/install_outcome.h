// How the install ended, or how it stands: the process exit code and the
// last failure's record, as the error events report them.
#pragma once

#include <cstdint>
#include <string>

namespace zephris_report {

struct InstallOutcome {
  int32_t result_code = 0;  // the process exit code
  int32_t detail_code_0 = 0;
  int32_t detail_code_1 = 0;
  int32_t detail_code_2 = 0;
  int32_t detail_code_3 = 0;
  // Initialised, so that a failure built with designated initializers names
  // only what it sets.
  std::string error_message{};
  std::string error_message_1{};
  std::string error_message_2{};
  std::string current_component{};  // the component the failing step worked on
  int64_t duration_time = 0;      // 100 ns units
};

}  // namespace zephris_report
