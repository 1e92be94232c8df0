# Whether the folders above one the installer makes its own keep it in place.
# Each case works in a folder of its own under the temporary folder.
if(WIN32)
  ql_base_gtest(base_folder_chain_trust_test
    SOURCES folder_chain_trust_test.cc access_list_judges_test.cc
    LIBS ql_base)
endif()
