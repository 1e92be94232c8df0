# Which reparse points are links. Each case works in a folder of its own
# under the temporary folder: no lock is needed.
if(WIN32)
  ql_base_gtest(base_reparse_tag_test
    SOURCES reparse_tag_test.cc
    LIBS ql_base)
endif()
