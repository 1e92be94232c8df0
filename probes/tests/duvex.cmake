# Tests of the device-id library probe, with the stand-in duvex.dll beside the
# test program (where the installer looks for the maker's). The telemetry
# device identifier they pass on reads and may write the user's profiles.
# The probe loads only a library of the running program's signer: the test
# program is signed as the installer is, like the stand-ins; the library that
# marks its own loading (testing/dll_planting) is planted unsigned, signed by
# a foreign signer, signed and then changed, and signed as ours.
include(QlCodeSigning)
ql_add_gtest(probes_duvex_test
  CASES 30
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/duvex_loader_test.cc
  LIBS probes ql_testing_process)
ql_sign_after_build(probes_duvex_test)
ql_probe_rig(probes_duvex_test duvex_rig ql_duvex_double)
set(_planted_dir ${CMAKE_CURRENT_BINARY_DIR}/duvex_planted)
ql_add_signed_copy(probes_duvex_planted_ours
  TARGET ql_planted_library OUTPUT ${_planted_dir}/ours/ql_planted_library.dll)
ql_add_signed_copy(probes_duvex_planted_foreign
  TARGET ql_planted_library OUTPUT ${_planted_dir}/foreign/ql_planted_library.dll SIGNER foreign_signing)
# The library that tries to rename its folders while it loads, signed as ours.
ql_add_signed_copy(probes_duvex_renamer
  TARGET ql_rename_on_load_library OUTPUT ${_planted_dir}/renamer/ql_rename_on_load_library.dll)
add_dependencies(probes_duvex_test ql_duvex_no_init_double ql_duvex_old_double ql_duvex_versionless_double
  ql_planted_library probes_duvex_planted_ours probes_duvex_planted_foreign probes_duvex_renamer)
target_compile_definitions(probes_duvex_test PRIVATE
  QL_DUVEX_NO_INIT_DIR="$<TARGET_FILE_DIR:ql_duvex_no_init_double>"
  QL_DUVEX_DOUBLE="$<TARGET_FILE:ql_duvex_double>"
  QL_DUVEX_OLD_DOUBLE="$<TARGET_FILE:ql_duvex_old_double>"
  QL_DUVEX_VERSIONLESS_DOUBLE="$<TARGET_FILE:ql_duvex_versionless_double>"
  QL_PLANTED_LIBRARY="$<TARGET_FILE:ql_planted_library>"
  QL_PLANTED_LIBRARY_OURS="${_planted_dir}/ours/ql_planted_library.dll"
  QL_PLANTED_LIBRARY_FOREIGN="${_planted_dir}/foreign/ql_planted_library.dll"
  QL_DUVEX_RENAMER="${_planted_dir}/renamer/ql_rename_on_load_library.dll")
