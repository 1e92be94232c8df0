# The one way to a folder of the elevated installer. Each case works in a
# folder of its own under the temporary folder: no lock is needed.
if(WIN32)
  ql_base_gtest(base_held_folder_test
    SOURCES held_folder_test.cc
    LIBS ql_base)
endif()
