# System DLLs that a program of the tree loads at their first call rather than
# at its start, where Wine would load each, run its start-up and keep it
# resident: ql_delay_load(<target>) links the target against import libraries
# of the same names that ld.lld can delay-load, found before the system's.
#
# The installer: a silent install does not call the windows' toolkit, GDI+ or
# the event log, and calls the rest late. The certificate and signature
# libraries (crypt32, wintrust, bcrypt) are not among the libraries Windows
# maps from the system folder whatever the search order (its known DLLs),
# nor is version: imported at the start, they and what they import would be
# looked for in the installer's folder first, before the program has narrowed
# its search to the system folder; loaded at their first call, they come from
# there alone. Every library the installer imports at its start must be a
# known DLL (src/zephris_install/tests/shipped_imports_test.cc).
# The test programs: each run of one starts a Windows process under Wine, and
# most runs call few of these; with them loaded at the start, a run of the
# engine's test program that ran no case took 421 ms of processor time, 309 ms
# without.
if(NOT WIN32)
  return()
endif()

set(QL_DELAY_LOADED_DLLS comctl32 gdiplus wevtapi setupapi netapi32 oleaut32 winhttp crypt32 wintrust bcrypt version)
set(QL_DELAY_IMPORT_DIR ${PROJECT_BINARY_DIR}/delay_import)
set(QL_DELAY_IMPORT_LIBS)
foreach(dll IN LISTS QL_DELAY_LOADED_DLLS)
  find_library(QL_IMPORT_LIB_${dll} NAMES lib${dll}.a REQUIRED)
  add_custom_command(OUTPUT ${QL_DELAY_IMPORT_DIR}/lib${dll}.a
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QL_DELAY_IMPORT_DIR}
    COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/delay-import-lib.sh ${MINGW_TRIPLE} ${QL_IMPORT_LIB_${dll}}
            ${QL_DELAY_IMPORT_DIR}/lib${dll}.a
    DEPENDS ${PROJECT_SOURCE_DIR}/cmake/delay-import-lib.sh ${QL_IMPORT_LIB_${dll}}
    VERBATIM)
  list(APPEND QL_DELAY_IMPORT_LIBS ${QL_DELAY_IMPORT_DIR}/lib${dll}.a)
endforeach()
add_custom_target(ql_delay_imports DEPENDS ${QL_DELAY_IMPORT_LIBS})

function(ql_delay_load target)
  foreach(dll IN LISTS QL_DELAY_LOADED_DLLS)
    target_link_options(${target} PRIVATE -Wl,--delayload=${dll}.dll)
  endforeach()
  add_dependencies(${target} ql_delay_imports)
  target_link_directories(${target} BEFORE PRIVATE ${QL_DELAY_IMPORT_DIR})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${QL_DELAY_IMPORT_LIBS})
endfunction()
