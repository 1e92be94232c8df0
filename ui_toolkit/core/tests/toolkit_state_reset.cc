// Every case of a program that opens skinned windows starts from the
// toolkit's process-wide settings as a fresh process has them: a case hands
// the toolkit its own resource zip or folder (the first zip given wins), and
// its own module, fonts and images, which a later case in the same process
// would otherwise draw from.
#include <cstdio>

#include <gtest/gtest.h>

#include "ui_toolkit/core/paint_manager.h"

namespace {

class ToolkitStateReset : public ::testing::EmptyTestEventListener {
  // After the case's fixture is gone, so are its windows.
  void OnTestEnd(const ::testing::TestInfo& test) override {
    if (!SkinUI::CPaintManagerUI::ResetProcessResources()) {
      std::fprintf(stderr, "%s.%s left a skinned window alive: the toolkit's resources stay as it set them\n",
                   test.test_suite_name(), test.name());
    }
  }
};

// Compiled into each program that links ql_ui_toolkit_state_reset, and
// registered before GoogleTest starts the cases.
const bool kRegistered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new ToolkitStateReset());
  return true;
}();

}  // namespace
