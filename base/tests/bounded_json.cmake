# Parsing of JSON text from outside the process under a nesting bound.
if(WIN32)
  ql_add_gtest(bounded_json_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bounded_json_test.cc
    LIBS ql_base)
endif()
