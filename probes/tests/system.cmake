# The probes that need no program name of their own are tested in one program,
# probes_system_tests.
# Security-software probe: the table and stored value from an ordinary
# program, the detection from one whose name holds the store brand.
ql_add_gtest(security_software_test
  CASES 31
  PROGRAM probes_system_tests
  SOURCES tests/security_software_test.cc
  LIBS probes)
ql_add_gtest(ZephrisStore_security_software_test
  CASES 9
  SOURCES tests/store_security_software_test.cc
  LIBS probes)

# System information probes over Wine's registry, WMI, setup API and processes.
ql_add_gtest(system_info_test
  CASES 38
  PROGRAM probes_system_tests
  SOURCES tests/system_info_test.cc
  LIBS probes)
ql_add_gtest(display_adapters_test PROGRAM probes_system_tests SOURCES tests/display_adapters_test.cc LIBS probes CASES 22)
ql_add_gtest(power_status_test PROGRAM probes_system_tests SOURCES tests/power_status_test.cc LIBS probes CASES 10)
ql_add_gtest(process_usage_test PROGRAM probes_system_tests SOURCES tests/process_usage_test.cc LIBS probes)

# The program plays the installer and is signed as it is; the planted checker
# is a copy signed by the same signer, or the unsigned build.
include(QlCodeSigning)
add_executable(opengl_checker_double tests/opengl_checker_double.cc)
set(_signed_checker ${CMAKE_CURRENT_BINARY_DIR}/signed_checker/opengl_checker.exe)
ql_add_signed_copy(probes_signed_opengl_checker TARGET opengl_checker_double OUTPUT ${_signed_checker})
ql_add_gtest(opengl_check_test
  PROGRAM probes_system_tests
  SOURCES tests/opengl_check_test.cc
  LIBS probes ql_testing_process)
ql_sign_after_build(probes_system_tests)
target_compile_definitions(probes_system_tests PRIVATE QL_OPENGL_CHECKER_DOUBLE="${_signed_checker}"
  QL_UNSIGNED_OPENGL_CHECKER_DOUBLE="$<TARGET_FILE:opengl_checker_double>")
add_dependencies(probes_system_tests opengl_checker_double probes_signed_opengl_checker)

# Virtualisation probes, with a kernel driver of the rig's own that Wine's
# service manager loads. Built straight by the compiler: a driver links
# against ntoskrnl only, without the C runtime the toolchain adds to programs.
# The client's driver is signed as the installer is; the planted ones are the
# unsigned build and a copy signed by another signer.
find_path(QL_MINGW_INCLUDE_DIR ddk/ntddk.h REQUIRED)
set(_vt_driver ${CMAKE_CURRENT_BINARY_DIR}/vt_driver_double.sys)
add_custom_command(OUTPUT ${_vt_driver}
  COMMAND ${CMAKE_C_COMPILER} -O2 -Wall -isystem ${QL_MINGW_INCLUDE_DIR}/ddk
          -shared -nostdlib -Wl,--subsystem,native -Wl,--entry,DriverEntry
          -o ${_vt_driver} ${CMAKE_CURRENT_LIST_DIR}/vt_driver_double.c -lntoskrnl
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/vt_driver_double.c
  VERBATIM)
set(_signed_vt_driver ${CMAKE_CURRENT_BINARY_DIR}/signed_driver/vt_driver_double.sys)
set(_foreign_vt_driver ${CMAKE_CURRENT_BINARY_DIR}/foreign_driver/vt_driver_double.sys)
ql_add_signed_copy(probes_signed_vt_driver FILE ${_vt_driver} OUTPUT ${_signed_vt_driver})
ql_add_signed_copy(probes_foreign_vt_driver FILE ${_vt_driver} OUTPUT ${_foreign_vt_driver}
  SIGNER foreign_signing)
ql_add_gtest(vt_driver_probe_test
  CASES 27
  PROGRAM probes_system_tests
  SOURCES tests/vt_driver_probe_test.cc
  LIBS probes ql_testing_process)
target_compile_definitions(probes_system_tests PRIVATE QL_VT_DRIVER_DOUBLE="${_signed_vt_driver}"
  QL_UNSIGNED_VT_DRIVER_DOUBLE="${_vt_driver}" QL_FOREIGN_VT_DRIVER_DOUBLE="${_foreign_vt_driver}")
add_dependencies(probes_system_tests probes_signed_vt_driver probes_foreign_vt_driver)
