# Tests of the GPU facts, the display card list and the NVIDIA profile. Each
# test program lives in a folder of its own with the stand-ins it needs beside
# it, where the product looks for the real ones:
#   graphics_rig  an nvapi64.dll that is not the driver API library (a copy of
#                 another stand-in): the real one is taken from the system
#                 folder, where the rig's Wine prefix holds its stand-in
#   store_rig     a planted dxdiag.exe that only leaves a mark: the tool is run
#                 from the system folder, where the rig's Wine prefix holds its
#                 stand-in; the program's name holds the store brand, as the
#                 card scan runs only in the store process
#   bare_rig      nothing: the paths of a machine without them
# Cases keep their facts under a product name of their own; the card report
# file of one program is shared by its cases, hence the lock.
# Each program plays the installer and is signed as it is; the client's
# Quilloranix.exe is a copy signed by the same signer, or the unsigned build.
set(_probe_fixtures ${CMAKE_CURRENT_LIST_DIR}/fixtures)
include(QlCodeSigning)
set(_signed_quilloranix ${CMAKE_CURRENT_BINARY_DIR}/signed_quilloranix/Quilloranix.exe)
ql_add_signed_copy(probes_signed_quilloranix TARGET ql_quilloranix_double OUTPUT ${_signed_quilloranix})
# A library signed the same way stands for a client program the system cannot
# start.
set(_signed_library ${CMAKE_CURRENT_BINARY_DIR}/signed_library/com_stub.dll)
ql_add_signed_copy(probes_signed_library TARGET ql_com_stub OUTPUT ${_signed_library})

function(ql_probe_rig target folder)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${folder})
  # Copied whenever the stand-in changes, not only when the test relinks.
  foreach(double IN LISTS ARGN)
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}_${double}.copied)
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/${folder}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${double}> ${CMAKE_CURRENT_BINARY_DIR}/${folder}
      COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
      DEPENDS ${double} $<TARGET_FILE:${double}>
      VERBATIM)
    add_custom_target(${target}_${double} DEPENDS ${stamp})
    add_dependencies(${target} ${target}_${double})
  endforeach()
  add_dependencies(${target} ql_quilloranix_double probes_signed_quilloranix probes_signed_library)
  ql_sign_after_build(${target})
  target_compile_definitions(${target} PRIVATE
    QL_QUILLORANIX_DOUBLE_PATH="${_signed_quilloranix}"
    QL_SIGNED_LIBRARY_PATH="${_signed_library}"
    QL_UNSIGNED_QUILLORANIX_DOUBLE_PATH="$<TARGET_FILE:ql_quilloranix_double>"
    QL_PROBE_FIXTURES_DIR="${_probe_fixtures}")
endfunction()

ql_add_gtest(probes_graphic_info_test
  CASES 67
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/graphic_info_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/nvidia_profile_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/text_match_test.cc
  LIBS probes ql_testing_process
  TIMEOUT 180)
ql_probe_rig(probes_graphic_info_test graphics_rig)
set(_planted_nvapi ${CMAKE_CURRENT_BINARY_DIR}/graphics_rig/nvapi64.dll)
add_custom_command(OUTPUT ${_planted_nvapi}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/graphics_rig
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:ql_duvex_double> ${_planted_nvapi}
  DEPENDS ql_duvex_double $<TARGET_FILE:ql_duvex_double>
  VERBATIM)
add_custom_target(probes_graphic_info_test_planted_nvapi DEPENDS ${_planted_nvapi})
add_dependencies(probes_graphic_info_test probes_graphic_info_test_planted_nvapi)

# The store process ending while its card scan waits for a tool that never ends.
add_executable(ZephrisStore_detector_exit ${CMAKE_CURRENT_LIST_DIR}/detector_exit_main.cc)
target_link_libraries(ZephrisStore_detector_exit PRIVATE probes)
target_link_options(ZephrisStore_detector_exit PRIVATE -municode)
set_target_properties(ZephrisStore_detector_exit PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/store_rig)

ql_add_gtest(ZephrisStore_probes_test
  CASES 33
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/dxdiag_cards_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/card_scan_test.cc
  LIBS probes ql_testing_process
  TIMEOUT 180)
ql_probe_rig(ZephrisStore_probes_test store_rig)
add_dependencies(ZephrisStore_probes_test ZephrisStore_detector_exit)
set(_planted_dxdiag ${CMAKE_CURRENT_BINARY_DIR}/store_rig/dxdiag.exe)
add_custom_command(OUTPUT ${_planted_dxdiag}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/store_rig
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:ql_planted_program> ${_planted_dxdiag}
  DEPENDS ql_planted_program $<TARGET_FILE:ql_planted_program>
  VERBATIM)
add_custom_target(ZephrisStore_probes_test_planted_dxdiag DEPENDS ${_planted_dxdiag})
add_dependencies(ZephrisStore_probes_test ZephrisStore_probes_test_planted_dxdiag)

ql_add_gtest(probes_absent_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/absent_test.cc
  LIBS probes ql_testing_process)
ql_probe_rig(probes_absent_test bare_rig)
