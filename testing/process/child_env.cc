// ql_child_env: writes the report of testing/process/child_report.h (the
// folder it started in and its environment) and exits with 0.
#include "testing/process/child_report.h"

int wmain() {
  testing_process::WriteChildReport();
  return 0;
}
