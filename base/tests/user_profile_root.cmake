# The user's roots the elevated installer takes: only at or below the token's
# profile folder. Each case works in folders of its own: no lock is needed.
if(WIN32)
  ql_base_gtest(base_user_profile_root_test
    SOURCES user_profile_root_test.cc
    LIBS ql_base)
endif()
