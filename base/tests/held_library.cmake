# Libraries loaded from a held folder chain, with the rig's planted library
# and the one that tries to rename its folders while it loads
# (testing/dll_planting). Each case works in a folder of its own under the
# temporary folder: no lock is needed.
if(WIN32)
  ql_base_gtest(base_held_library_test
    SOURCES held_library_test.cc
    LIBS ql_base ql_testing_process)
  add_dependencies(base_tests ql_planted_library ql_rename_on_load_library)
  target_compile_definitions(base_tests PRIVATE
    QL_RENAME_ON_LOAD_LIBRARY="$<TARGET_FILE:ql_rename_on_load_library>")
endif()
