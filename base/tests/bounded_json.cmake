# Parsing of JSON text from outside the process under a nesting bound.
if(WIN32)
  ql_base_gtest(bounded_json_test
    SOURCES bounded_json_test.cc
    LIBS ql_base)
endif()
