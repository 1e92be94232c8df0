// The crash log line: one record per exception, none for the runtime's own
// notices, and an exception raised while logging does not lock the thread out.
#include "src/common/diagnosis/crash_handler.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <regex>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/product_log.h"
#include "base/product_log_file.h"
#include "src/common/diagnosis/tests/diagnosis_rig.h"
#include "testing/process/child_process.h"

namespace {

constexpr DWORD kTestCode = 0xE0001234;
constexpr DWORD kRaisedWhileFormatting = 0xE0000042;

// After the handler under test, lets the test's own exceptions go on.
LONG CALLBACK ContinueTestCodes(EXCEPTION_POINTERS* info) {
  const DWORD code = info->ExceptionRecord->ExceptionCode;
  return code == kTestCode || code == kRaisedWhileFormatting ? EXCEPTION_CONTINUE_EXECUTION : EXCEPTION_CONTINUE_SEARCH;
}

// A value whose formatting raises an exception, inside the product log's own call.
struct RaisesWhenFormatted {};

}  // namespace

template <>
struct fmt::formatter<RaisesWhenFormatted> : fmt::formatter<std::string_view> {
  auto format(const RaisesWhenFormatted&, format_context& ctx) const {
    ::RaiseException(kRaisedWhileFormatting, 0, 0, nullptr);
    return fmt::formatter<std::string_view>::format("formatted", ctx);
  }
};

namespace diagnosis {
namespace {

using diagnosis::testing::ReadFile;

int Count(const std::string& text, const std::string& what) {
  int count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

TEST(CrashHandlerTest, OneLinePerExceptionAndNoneForRuntimeNotices) {
  base::ProductLogger& log = base::ProductLogger::GetInstance();
  base::StartProductLog("crash_handler_test_" + std::to_string(::GetCurrentProcessId()), std::ios::trunc);
  void* handler = ::AddVectoredExceptionHandler(0, ExceptionHandler);
  void* resume = ::AddVectoredExceptionHandler(0, ContinueTestCodes);

  try {
    throw std::runtime_error("thrown and caught");
  } catch (const std::exception&) {
  }
  ::OutputDebugStringA("debug output");
  ::OutputDebugStringW(L"wide debug output");
  ::RaiseException(kTestCode, 0, 0, nullptr);
  PRODUCT_LOG("after {}", RaisesWhenFormatted{});

  ::RemoveVectoredExceptionHandler(resume);
  ::RemoveVectoredExceptionHandler(handler);
  const std::filesystem::path path = log.path();
  log.Stop();
  const std::string text = ReadFile(path);
  std::error_code ec;
  std::filesystem::remove(path, ec);

  EXPECT_EQ(Count(text, "Crash!!!"), 2) << text;
  const std::regex line(R"(\[ExceptionHandler\]: Crash!!!, exception code: 3758101044, exception address: 0x[0-9a-f]+)");
  EXPECT_TRUE(std::regex_search(text, line)) << text;
  EXPECT_NE(text.find("exception code: 3758096450,"), std::string::npos) << text;
  EXPECT_NE(text.find("after formatted"), std::string::npos) << text;
}

TEST(CrashHandlerTest, RuntimeNoticeCodes) {
  const std::pair<DWORD, bool> cases[] = {
      {0x20474343, true},  {0x21474343, true},  {0x40010006, true},  {0x4001000A, true},
      {0xE06D7363, false}, {0xC0000005, false}, {0xC0000094, false}, {0x80000003, false},
  };
  for (const auto& [code, notice] : cases) EXPECT_EQ(IsRuntimeNotice(code), notice) << std::hex << code;
}

// Always "continue the search": the ordinary handlers decide.
TEST(CrashHandlerTest, ContinuesTheSearch) {
  EXCEPTION_RECORD record{};
  record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
  EXCEPTION_POINTERS pointers{&record, nullptr};
  EXPECT_EQ(ExceptionHandler(&pointers), EXCEPTION_CONTINUE_SEARCH);
  EXPECT_EQ(ExceptionHandler(nullptr), EXCEPTION_CONTINUE_SEARCH);
}

// A handled C++ throw is part of the program's normal work, not a crash: a
// line for it would file every handled failure as a crash. A real crash, in
// a process that dies of it, leaves its line: a fault, a throw that nothing
// catches (with its type and, for a std::exception, its text), and a call of
// std::terminate. A process that throws and catches and then ends normally
// leaves none. A crash ends the process with a crash's status, never with a
// code the installer's callers read as a result (abort's 3 is that of a
// failed setup).
TEST(CrashHandlerTest, AHandledThrowIsNoCrashAndARealCrashIs) {
  constexpr DWORD kFault = 0xC0000005;
  constexpr DWORD kFailedFast = 0xC0000409;
  struct Case {
    const wchar_t* mode;
    DWORD exit_code;
    const char* crash_line;  // nullptr: no crash line at all
  } cases[] = {
      {L"exit", 0, nullptr},
      {L"crash", kFault, "[ExceptionHandler]: Crash!!!, exception code: 3221225477, exception address: 0x"},
      {L"throw", kFailedFast, "Crash!!!, uncaught C++ exception: St13runtime_error, what: an unhandled failure\n"},
      {L"throw-int", kFailedFast, "Crash!!!, uncaught C++ exception: i\n"},
      {L"throw-worker", kFailedFast,
       "Crash!!!, uncaught C++ exception: St13runtime_error, what: on a worker thread\n"},
      {L"throw-noexcept", kFailedFast,
       "Crash!!!, uncaught C++ exception: St11logic_error, what: out of a noexcept function\n"},
      // A destructor throws while another throw unwinds: the line names the
      // exception being unwound.
      {L"throw-unwinding", kFailedFast, "Crash!!!, uncaught C++ exception: St13runtime_error, what: unwinding\n"},
      // The text faults while the line is being made: the fault's line is
      // the one left, and the fault ends the process.
      {L"throw-faulting-what", kFault,
       "[ExceptionHandler]: Crash!!!, exception code: 3221225477, exception address: 0x"},
      {L"terminate", kFailedFast, "Crash!!!, terminate with no C++ exception in flight\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.mode)));
    const std::wstring name = L"crash_child_" + std::to_wstring(::GetCurrentProcessId()) + L"_" + c.mode;
    testing_process::ChildProcess child(L"\"" + testing_process::DosPath(QL_CRASH_CHILD) + L"\" " + name + L" " +
                                        c.mode);
    ASSERT_TRUE(child.started());
    const std::optional<std::string> log_path = child.ReadLine();
    ASSERT_TRUE(log_path.has_value());
    const std::optional<DWORD> exit_code = child.Wait(std::chrono::seconds(60));
    ASSERT_TRUE(exit_code.has_value());
    EXPECT_EQ(*exit_code, c.exit_code) << std::hex << *exit_code;
    const std::string text = ReadFile(*log_path);
    std::error_code ec;
    std::filesystem::remove(*log_path, ec);
    EXPECT_NE(text.find("caught: a handled failure"), std::string::npos) << text;
    if (c.crash_line == nullptr) {
      EXPECT_EQ(Count(text, "Crash!!!"), 0) << text;
    } else {
      EXPECT_EQ(Count(text, "Crash!!!"), 1) << text;
      EXPECT_NE(text.find(c.crash_line), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace diagnosis
