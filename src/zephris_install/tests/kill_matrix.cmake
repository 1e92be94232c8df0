# The installer program killed at each step of a silent install and at random
# instants, as a crash and as a power cut, then run again; and two installers
# started together. The installer runs in a Wine prefix of its own (a copy of
# the rig's, made by a fixture) whose wineserver the test ends for a power
# cut; the test itself runs in the rig's prefix as the other e2e tests do and
# drives the copy through host shell scripts. It reads that prefix's
# registry through testing/install_state. Each run of the program makes its
# own copy and removes it afterwards, so that the runs go side by side on
# the test run's Wine slots: as many copies at once as runs hold a slot and
# a core (BUSY_CORE below).
include(${PROJECT_SOURCE_DIR}/testing/http/rig.cmake)
include(${PROJECT_SOURCE_DIR}/testing/web_api/port.cmake)

set(_kill_held ${CMAKE_CURRENT_BINARY_DIR}/kill_matrix_held_client)
set(_kill_prefix ${CMAKE_CURRENT_BINARY_DIR}/kill_matrix_prefix)
set(_kill_work ${CMAKE_CURRENT_BINARY_DIR}/kill_matrix_work)

# The demo client with the rig's held setup, and the demo engine, under
# names of their own in the folder the fault server serves.
add_test(NAME installer_kill_matrix_archives
         COMMAND bash -c "bash \"$0\" \"$1\" \"$2\" \"$3\" \"$4/kill-client.7z\" && cp \"$5/engine.7z\" \"$4/kill-engine.7z\""
                 ${PROJECT_SOURCE_DIR}/testing/held_setup/hold-client.sh
                 ${CMAKE_BINARY_DIR}/testing/demo_components/client $<TARGET_FILE:ql_held_setup> ${_kill_held}
                 ${QL_HTTP_RIG_DIR}/www ${CMAKE_BINARY_DIR}/testing/demo_components/www)
set_tests_properties(installer_kill_matrix_archives PROPERTIES FIXTURES_SETUP installer_kill_matrix_archives
                     FIXTURES_REQUIRED http_files RESOURCE_LOCK installer_kill_matrix_archives TIMEOUT 180)

# Where the runs' prefixes and work folders go, each run's under a name of
# its own: clean before the runs and after them. A run that was stopped
# (its time-out) may have left its copy, with a wineserver still up in it.
# A copy shares Wine's own files with the rig's prefix
# (tools/wine-prefix-copy.sh): removing it leaves those be.
set(_kill_sweep [=[
for prefix in "$0"/*/; do
  [ -d "$prefix" ] || continue
  WINEPREFIX="${prefix%/}" /usr/lib/wine/wineserver -k 2>/dev/null
  WINEPREFIX="${prefix%/}" /usr/lib/wine/wineserver -w 2>/dev/null
done
rm -rf "$0" "$1"
]=])
add_test(NAME installer_kill_matrix_prefix COMMAND bash -c "${_kill_sweep} mkdir -p \"$0\" \"$1\""
                                                   ${_kill_prefix} ${_kill_work})
add_test(NAME installer_kill_matrix_prefix_removed COMMAND bash -c "${_kill_sweep}" ${_kill_prefix} ${_kill_work})
set_tests_properties(installer_kill_matrix_prefix PROPERTIES FIXTURES_SETUP installer_kill_matrix_prefix
                     RESOURCE_LOCK installer_kill_matrix_prefix TIMEOUT 120)
set_tests_properties(installer_kill_matrix_prefix_removed PROPERTIES FIXTURES_CLEANUP installer_kill_matrix_prefix
                     RESOURCE_LOCK installer_kill_matrix_prefix TIMEOUT 60)

ql_add_gtest(installer_kill_matrix_test
  PROGRAM installer_tests
  SOURCES installer_kill_matrix_test.cc
  LIBS ql_net ql_base ql_install_record_stamp ql_testing_process ql_testing_telemetry
  FIXTURES web_api http_fault http_files installer_kill_matrix_archives installer_kill_matrix_prefix
  LOCKS collector8081
  ENV ${QL_HTTP_RIG_ENV} http_proxy= https_proxy= HTTP_PROXY= HTTPS_PROXY=
      QL_KILL_MATRIX_RIG_PREFIX=${QL_WINEPREFIX}
      QL_KILL_MATRIX_PREFIX=${_kill_prefix} QL_KILL_MATRIX_WORK=${_kill_work}
  # Six runs of two kill cases each and the two installers' run, each with a
  # clean install of its own: all twelve kill cases in one run outlasted ten
  # minutes on two loaded cores; a run of two took 70-100 s on a loaded
  # machine with four Wine slots. Each run keeps a core busy (the installer,
  # its prefix's Wine starts): on two loaded cores four at once took 266-300 s
  # each, one of them past its time-out. A rerun that hangs takes 120 s of
  # it; the dump of its threads, up to 50 s more (30 s and the wait's 20 s),
  # is taken only when 90 s stay for what follows: the longer time-out makes
  # room for it in more of the runs where such hangs were seen.
  BUSY_CORE
  CASES 7
  TIMEOUT 360
  CASES_PER_RUN 1)
add_dependencies(installer_tests QuilloraneInstaller ql_demo_components ql_held_setup ql_install_state)
target_compile_definitions(installer_tests PRIVATE
  QL_INSTALLER_EXE="$<TARGET_FILE:QuilloraneInstaller>"
  QL_INSTALL_STATE_EXE="$<TARGET_FILE:ql_install_state>"
  QL_WINE_PREFIX_COPY="${PROJECT_SOURCE_DIR}/tools/wine-prefix-copy.sh"
  QL_WINE_THREAD_DUMP="${PROJECT_SOURCE_DIR}/tools/wine-thread-dump.sh"
  QL_WINE64="${PROJECT_SOURCE_DIR}/tools/wine64.sh")
