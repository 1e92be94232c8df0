# Tests of the process utilities, system probes, named mutexes and process
# rights. Child processes are the helper programs of testing/process; cases
# that touch one fixed machine-wide thing hold the lock named after it.
ql_base_gtest(base_retry_until_test
  SOURCES retry_until_test.cc
  LIBS ql_base_portable)

if(WIN32)
  # Every child runs under a name or in a folder of its own test process.
  ql_base_gtest(base_process_test
    CASES 38
    SOURCES child_start_test.cc command_line_test.cc cpu_usage_meter_test.cc process_util_test.cc
    LIBS ql_base ql_testing_process)

  # The writability test creates and removes C:\zephris_temp.txt; the version
  # cases use per-program Wine settings of their own; the image folder lives
  # under a product name of the test process's own.
  ql_base_gtest(base_system_probe_test
    CASES 37
    SOURCES disk_drive_map_test.cc system_probe_test.cc
    LIBS ql_base ql_testing_process)

  ql_base_gtest(base_named_mutex_test
    SOURCES guid_string_test.cc named_mutex_test.cc
    LIBS ql_base ql_testing_process)

  # The installer's own mutex names, the service GET_VT and the clipboard.
  ql_base_gtest(base_process_marks_test
    SOURCES clipboard_guard_test.cc process_rights_test.cc single_instance_test.cc
    LIBS ql_base ql_testing_process)
endif()

if(WIN32)
  # The helper computes the telemetry device identifier, which reads and may
  # write the user's identifier profile.
  ql_base_gtest(base_singletons_at_exit_test OWN_PROGRAM
    SOURCES singletons_at_exit_test.cc
    LIBS ql_base ql_testing_process)
endif()

if(WIN32)
  # A program of its own: the release of each thread's unused stack applies
  # to every thread of the program that takes it.
  ql_base_gtest(base_thread_stack_test OWN_PROGRAM
    SOURCES thread_stack_test.cc
    LIBS ql_base psapi)
endif()
