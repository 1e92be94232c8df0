# Where the program's libraries come from, with a library planted beside a
# probe program (testing/dll_planting). Each case works in a temporary folder
# of its own: no lock is needed.
if(WIN32)
  ql_base_gtest(base_library_search_test
    CASES 10
    SOURCES library_search_test.cc
    LIBS ql_base ql_testing_process)
  add_dependencies(base_tests ql_library_load_probe ql_planted_library)
  target_compile_definitions(base_tests PRIVATE
    QL_LIBRARY_LOAD_PROBE="$<TARGET_FILE:ql_library_load_probe>"
    QL_PLANTED_LIBRARY="$<TARGET_FILE:ql_planted_library>")
endif()
