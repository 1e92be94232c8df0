# The one way to a folder of the elevated installer. Each case works in a
# folder of its own under the temporary folder: no lock is needed.
if(WIN32)
  ql_base_gtest(base_held_folder_test
    SOURCES held_folder_test.cc
    LIBS ql_base)
endif()

# No folder with a list of its own on a volume that keeps no access lists.
# Each case works in folders of its own, in the temporary folder and on the
# rig's drive N:: no lock is needed.
if(WIN32)
  ql_base_gtest(base_no_access_lists_folder_test
    SOURCES no_access_lists_folder_test.cc
    LIBS ql_base)
endif()
