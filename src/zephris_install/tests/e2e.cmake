# The installer program end to end: a stamped copy runs silently against the
# rig's web API stand-in, nginx and fault server, installs the demo
# components into the test prefix, and talks to rig peers over IPC.
include(${PROJECT_SOURCE_DIR}/testing/http/rig.cmake)
include(${PROJECT_SOURCE_DIR}/testing/web_api/port.cmake)

# The demo archives under names of their own in the folder the rig serves.
set(_e2e_demo ${CMAKE_BINARY_DIR}/testing/demo_components/www)
add_test(NAME installer_e2e_archives
         COMMAND bash -c "cp \"$1/client.7z\" \"$2/e2e-client.7z\" && cp \"$1/engine.7z\" \"$2/e2e-engine.7z\""
                 copy ${_e2e_demo} ${QL_HTTP_RIG_DIR}/www)
set_tests_properties(installer_e2e_archives PROPERTIES FIXTURES_SETUP installer_e2e_archives
                     FIXTURES_REQUIRED http_files RESOURCE_LOCK installer_e2e_archives TIMEOUT 180)

# One test program of the installer against the whole rig: a stamped copy of
# the installer, the firewall stand-in, the rig peers and the demo archives.
# What a test needs beyond that comes as LIBS, LOCKS, DEPENDS (programs it
# starts), DEFINITIONS and FIXTURES; CASES counts a parameterised test's cases.
function(ql_installer_e2e_test name)
  cmake_parse_arguments(E "" "TIMEOUT;CASES" "LIBS;LOCKS;DEPENDS;DEFINITIONS;FIXTURES" ${ARGN})
  set(cases)
  if(E_CASES)
    set(cases CASES ${E_CASES})
  endif()
  ql_add_gtest(${name}
    PROGRAM installer_tests
    ${cases}
    SOURCES ${name}.cc
    LIBS ql_net ql_base ql_install_record_stamp ql_testing_process ql_testing_telemetry ${E_LIBS} ole32 uuid shell32
    FIXTURES web_api http_nginx http_fault installer_e2e_archives ${E_FIXTURES}
    LOCKS collector8081 ${E_LOCKS}
    ENV ${QL_HTTP_RIG_ENV} http_proxy= https_proxy= HTTP_PROXY= HTTPS_PROXY=
    TIMEOUT ${E_TIMEOUT}
    ${cases}
    CASES_PER_RUN 1)
  add_dependencies(installer_tests QuilloraneInstaller ql_netfw_stand_in record_peer ipc_record_sender ql_demo_components
                   ${E_DEPENDS})
  target_compile_definitions(installer_tests PRIVATE
    QL_INSTALLER_EXE="$<TARGET_FILE:QuilloraneInstaller>"
    QL_NETFW_STAND_IN="$<TARGET_FILE:ql_netfw_stand_in>"
    QL_RECORD_PEER_EXE="$<TARGET_FILE:record_peer>"
    QL_IPC_RECORD_SENDER="$<TARGET_FILE:ipc_record_sender>"
    ${E_DEFINITIONS})
endfunction()

# One case installs an archive of the install engine's tests (a setup that
# fails).
ql_installer_e2e_test(installer_e2e_test TIMEOUT 600 FIXTURES engine_archives)

# A silent install with a client executable whose OpenGL check never answers,
# planted where the start-up probe looks for it, signed as the installer is
# (the installer starts no other).
include(QlCodeSigning)
set(_e2e_quilloranix ${CMAKE_CURRENT_BINARY_DIR}/e2e_signed_quilloranix/Quilloranix.exe)
ql_add_signed_copy(installer_e2e_signed_quilloranix TARGET ql_quilloranix_double OUTPUT ${_e2e_quilloranix})
ql_installer_e2e_test(installer_probe_delay_test TIMEOUT 600
  DEPENDS ql_quilloranix_double installer_e2e_signed_quilloranix
  DEFINITIONS QL_QUILLORANIX_DOUBLE_PATH="${_e2e_quilloranix}")

# The start toast of a silent install, with and without the rig's toast
# classes registered in the prefix, and with a library of the toast's system
# name planted beside the installer.
ql_installer_e2e_test(installer_toast_test TIMEOUT 600
  LIBS ql_toast_lib
  DEPENDS ql_toast_stand_in ql_planted_library
  DEFINITIONS QL_TOAST_STAND_IN="$<TARGET_FILE:ql_toast_stand_in>"
              QL_PLANTED_LIBRARY="$<TARGET_FILE:ql_planted_library>")

# The installer program with its main window, driven by mouse input from the
# test: a whole install through the cards, and the quit question.
ql_installer_e2e_test(installer_window_e2e_test TIMEOUT 900
  LIBS ql_window_input ql_ui_skin_test_support)

# Updates through the main window over an installation whose data folder an
# earlier installer made plainly, open to the machine's users: one case for
# each thing that run left in it.
ql_installer_e2e_test(earlier_install_e2e_test TIMEOUT 900 CASES 2
  LIBS ql_window_input)

# Silent runs over what an install cut off at one of its last steps leaves,
# planted over a clean install: each run installs again.
ql_installer_e2e_test(installer_repair_test TIMEOUT 900)

# Silent runs over an installed product whose client's version is recorded
# for the user alone, or named by a user's value of a folder not there:
# nothing is installed again, and a failed run leaves the product's keys.
ql_installer_e2e_test(installed_client_e2e_test TIMEOUT 600 CASES 3)

# Silent and engine-SDK installs on a machine that keeps the user's Desktop,
# roaming application data and TEMP on another drive or a share (drives and
# shares planted in the prefix while a case runs).
ql_installer_e2e_test(redirected_folders_e2e_test TIMEOUT 900 LIBS QL::sqlitecpp)

# Archives and lists as the maker really sends them: the demo client with
# other makers' libraries beside its programs, and with a setup that states no
# kind of the product's (testing/demo_components), under names of their own
# in the folder the rig serves.
set(_e2e_third_party ${CMAKE_BINARY_DIR}/testing/demo_components/third_party_www)
add_test(NAME legitimate_archives
         COMMAND bash -c "for a in client-third-party client-nameless-setup; do cp \"$1/$a.7z\" \"$2/e2e-$a.7z\" || exit; done"
                 copy ${_e2e_third_party} ${QL_HTTP_RIG_DIR}/www)
set_tests_properties(legitimate_archives PROPERTIES FIXTURES_SETUP legitimate_archives
                     FIXTURES_REQUIRED http_files RESOURCE_LOCK legitimate_archives TIMEOUT 180)
ql_installer_e2e_test(legitimate_archives_e2e_test TIMEOUT 600 CASES 6
  FIXTURES legitimate_archives
  DEPENDS ql_demo_third_party_archives)
