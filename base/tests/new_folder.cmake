# A folder made and held in one step. Each case works in a folder of its own
# under the temporary folder: no lock is needed.
if(WIN32)
  ql_base_gtest(base_new_folder_test
    SOURCES new_folder_test.cc
    LIBS ql_base ql_testing_process)
endif()
