# The installer program killed and started again, and run out of disk space:
# the real program, stamped with an install record of the test's own channel,
# against the web API stand-in and the fault server, with a large client
# component that 7zz makes at test time. Each case installs the product for
# real in the test prefix and puts it back to nothing afterwards. The small
# disks (resume-disk.sh) are one 16 MiB drive R: for the archives (of the
# engine's disk-full case, install_engine_disk_test, which waits out the
# download's series of attempts with short pauses), and one that a case grows
# and cuts back under the installer's unpacking.
include(${PROJECT_SOURCE_DIR}/testing/http/rig.cmake)
include(${PROJECT_SOURCE_DIR}/testing/web_api/port.cmake)

set(_resume_work ${CMAKE_CURRENT_BINARY_DIR}/resume_work)
set(_resume_held ${CMAKE_CURRENT_BINARY_DIR}/resume_held_client)
set(_resume_disk ${CMAKE_CURRENT_BINARY_DIR}/resume_disk)

# The demo client with the rig's held setup (testing/held_setup), so that a
# case can stop the install right before or after the component's setup.
add_test(NAME installer_resume_archive
         COMMAND bash -c "bash \"$0\" \"$1\" \"$2\" \"$3\" && bash \"$4\" \"$5\" \"$3\" \"$6\""
                 ${PROJECT_SOURCE_DIR}/testing/held_setup/hold-client.sh
                 ${CMAKE_BINARY_DIR}/testing/demo_components/client $<TARGET_FILE:ql_held_setup> ${_resume_held}
                 ${CMAKE_CURRENT_SOURCE_DIR}/make-resume-archive.sh ${QL_HTTP_RIG_DIR}/www ${_resume_work})
set_tests_properties(installer_resume_archive PROPERTIES FIXTURES_SETUP installer_resume_archive
                     FIXTURES_REQUIRED http_files RESOURCE_LOCK installer_resume_archive TIMEOUT 180)

add_test(NAME installer_small_disk_mount
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/resume-disk.sh mount ${QL_WINEPREFIX} ${_resume_disk})
add_test(NAME installer_small_disk_unmount
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/resume-disk.sh unmount ${QL_WINEPREFIX} ${_resume_disk})
set_tests_properties(installer_small_disk_mount PROPERTIES FIXTURES_SETUP installer_small_disk
                     RESOURCE_LOCK wine_drive_r TIMEOUT 30)
set_tests_properties(installer_small_disk_unmount PROPERTIES FIXTURES_CLEANUP installer_small_disk
                     RESOURCE_LOCK wine_drive_r TIMEOUT 30)

ql_add_gtest(installer_resume_test
  CASES 8
  PROGRAM installer_tests
  SOURCES installer_resume_test.cc
  LIBS ql_net ql_base ql_install_record_stamp ql_testing_process
  FIXTURES web_api http_fault http_files installer_resume_archive installer_small_disk
  ENV ${QL_HTTP_RIG_ENV} http_proxy= https_proxy= HTTP_PROXY= HTTPS_PROXY=
      QL_RESUME_SOURCE=Z:${_resume_work}/client QL_RESUME_DISK_STATE=Z:${_resume_disk}
      QL_RESUME_DISK_SCRIPT=${CMAKE_CURRENT_SOURCE_DIR}/resume-disk.sh
  TIMEOUT 300
  CASES_PER_RUN 1)
add_dependencies(installer_tests QuilloraneInstaller ql_demo_components ql_held_setup)
target_compile_definitions(installer_tests PRIVATE QL_INSTALLER_EXE="$<TARGET_FILE:QuilloraneInstaller>")
