# The install engine's tests: a probe program runs the engine once per
# process against the rig's web API stand-in, nginx and fault server, with
# component archives that 7zz makes at test time.
include(${PROJECT_SOURCE_DIR}/testing/http/rig.cmake)
include(${PROJECT_SOURCE_DIR}/testing/web_api/port.cmake)

include(QlCodeSigning)

# A window program like a real setup: a console one gets a console window
# that takes the foreground from the window tests. The archives carry it
# signed by the installer's signer, by a foreign one, and unsigned (as built).
# The setup program of the archives, stamped as a maker's setup of a kind
# (ql_add_file_version's arguments after the target).
include(QlFileVersion)
function(ql_engine_test_setup target)
  add_executable(${target} WIN32 tests/test_setup_main.cc)
  target_link_libraries(${target} PRIVATE ql_base)
  ql_add_file_version(${target} ${ARGN})
endfunction()
# Above every "2.0.0.<type>" the tests list; a list naming a higher version
# lists the setup newer than it is, as only the maker's list may.
set(QL_ENGINE_TEST_SETUP_VERSION 2.0.1.0)
# The client's, the engine's (the box), one that states no kind, and an old
# build of the client's, below every version the tests list.
ql_engine_test_setup(engine_test_setup ${QL_ENGINE_TEST_SETUP_VERSION} PRODUCT_NAME QuilloraneEmulator)
ql_engine_test_setup(engine_test_setup_box ${QL_ENGINE_TEST_SETUP_VERSION} PRODUCT_NAME QuilloraneBox)
ql_engine_test_setup(engine_test_setup_nameless ${QL_ENGINE_TEST_SETUP_VERSION})
ql_engine_test_setup(engine_test_setup_old 2.0.0.0 PRODUCT_NAME QuilloraneEmulator)
set(_setups ${CMAKE_CURRENT_BINARY_DIR}/engine_test_setups)
ql_add_signed_copy(engine_test_setup_ours TARGET engine_test_setup OUTPUT ${_setups}/ours/Setup.exe)
ql_add_signed_copy(engine_test_setup_foreign TARGET engine_test_setup OUTPUT ${_setups}/foreign/Setup.exe
                   SIGNER foreign_signing)
ql_add_signed_copy(engine_test_setup_ours_box TARGET engine_test_setup_box OUTPUT ${_setups}/box/Setup.exe)
ql_add_signed_copy(engine_test_setup_ours_nameless TARGET engine_test_setup_nameless
                   OUTPUT ${_setups}/nameless/Setup.exe)
ql_add_signed_copy(engine_test_setup_ours_old TARGET engine_test_setup_old OUTPUT ${_setups}/old/Setup.exe)

# Plays the installer: signed as it is, the reference of every signer check.
configure_file(tests/engine_probe.rc.in ${CMAKE_CURRENT_BINARY_DIR}/engine_probe.rc @ONLY)
add_executable(engine_probe tests/engine_probe_main.cc ${CMAKE_CURRENT_BINARY_DIR}/engine_probe.rc)
target_link_libraries(engine_probe PRIVATE ql_install_engine)
ql_delay_load(engine_probe)
ql_sign_after_build(engine_probe)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/engine_probe.rc PROPERTIES OBJECT_DEPENDS ${QL_SEVENZIP_PACKED})
add_dependencies(engine_probe ql_packed_sevenzip)

add_test(NAME engine_archives
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/make-archives.sh ${QL_HTTP_RIG_DIR}/www
                 ${_setups}/ours/Setup.exe ${CMAKE_CURRENT_BINARY_DIR}/archive_work ${_setups}/foreign/Setup.exe
                 $<TARGET_FILE:engine_test_setup> ${_setups}/box/Setup.exe ${_setups}/nameless/Setup.exe
                 ${_setups}/old/Setup.exe)
# Packing took 40-60 s beside the other fixtures and the first runs of a
# loaded test run (each archive fixture alike): the time-out is for a hang.
set_tests_properties(engine_archives PROPERTIES FIXTURES_SETUP engine_archives FIXTURES_REQUIRED http_files
                     RESOURCE_LOCK engine_archives TIMEOUT 180)

set(_engine_test_env ${QL_HTTP_RIG_ENV} http_proxy= https_proxy= HTTP_PROXY= HTTPS_PROXY=)
set(_engine_test_fixtures web_api http_nginx http_fault engine_archives)

# Runs that reach the install stage write the product's one uninstall entry
# and URL protocol. Every run tells the machine's IPC peers of its progress
# and errors, which a test's stand-in for the SDK process would hear as its own.
# Four cases to a run, each with a product of its own (the rig's fixture): one
# run per case cost the test run about 50 s of its slots in the programs'
# starts and ends (272 s against 219-230 s).
ql_add_gtest(install_engine_test
  CASES 77
  PROGRAM install_tests
  SOURCES tests/install_engine_test.cc tests/engine_test_rig.cc
  LIBS ql_net ql_base
  FIXTURES ${_engine_test_fixtures}
  ENV ${_engine_test_env}
  TIMEOUT 300
  CASES_PER_RUN 4)

# Download-only runs: nothing shared but the servers and the IPC peers.
# Several cases wait out fifteen attempts 2 s apart.
ql_add_gtest(install_engine_download_test
  CASES 37
  PROGRAM install_tests
  SOURCES tests/install_engine_download_test.cc tests/engine_test_rig.cc
  LIBS ql_net ql_base
  FIXTURES ${_engine_test_fixtures}
  ENV ${_engine_test_env}
  TIMEOUT 300)

# The archives on a disk too small for them: the rig's drive R: and large
# client component, which the installer's own disk-full cases share.
set(_small_disk ${CMAKE_BINARY_DIR}/src/zephris_install/tests/resume_disk)
ql_add_gtest(install_engine_disk_test
  PROGRAM install_tests
  SOURCES tests/install_engine_disk_test.cc tests/engine_test_rig.cc
  LIBS ql_net ql_base
  FIXTURES ${_engine_test_fixtures} installer_small_disk installer_resume_archive
  ENV ${_engine_test_env} QL_RESUME_DISK_STATE=Z:${_small_disk}
  TIMEOUT 300
  CASES_PER_RUN 1)

# A download-only installer of the rig (an IPC peer under the machine-wide
# name of client type 10011) receives the engine's stop question.
ql_add_gtest(install_engine_ipc_test
  CASES 2
  PROGRAM install_tests
  SOURCES tests/install_engine_ipc_test.cc tests/engine_test_rig.cc
  LIBS ql_net ql_base
  FIXTURES ${_engine_test_fixtures}
  ENV ${_engine_test_env}
  TIMEOUT 300)
add_dependencies(install_tests engine_probe engine_test_setup engine_test_setup_ours engine_test_setup_foreign
                 engine_test_setup_ours_box engine_test_setup_ours_nameless engine_test_setup_ours_old ipc_peer)
target_compile_definitions(install_tests PRIVATE
  QL_ENGINE_PROBE="$<TARGET_FILE_NAME:engine_probe>" QL_IPC_PEER_EXE="$<TARGET_FILE:ipc_peer>"
  QL_ENGINE_TEST_SETUP_VERSION="${QL_ENGINE_TEST_SETUP_VERSION}")
