# The admin-only folders of the elevated installer. Each case works in a
# folder of its own under the temporary folder: no lock is needed.
if(WIN32)
  ql_base_gtest(base_admin_only_folder_test
    CASES 25
    SOURCES admin_only_folder_test.cc admin_only_folder_trimmed_names_test.cc found_folder_test.cc
            admin_only_folder_refused_takeover_test.cc admin_only_folder_trust_test.cc own_folder_test.cc
            admin_only_folder_hand_over_test.cc
    LIBS ql_base)
endif()

# A list a hostile local user may give a folder before the installer finds it.
if(WIN32)
  ql_base_gtest(base_hostile_user_folder_test OWN_PROGRAM
    SOURCES hostile_user_folder_test.cc
    LIBS ql_base ql_testing_process)
endif()
