# ql_add_gtest(<name> SOURCES ... [LIBS ...] [LOCKS ...] [FIXTURES ...] [ENV VAR=value ...] [TIMEOUT s])
#
# Builds a GoogleTest executable and registers each of its cases with ctest.
# In the Windows build every case runs as a Windows program under Wine, through
# the emulator script below. Each case takes one "wine" slot (resource group
# ${QL_WINE_SLOT}): under tools/run-tests.sh a prefix, wineserver and X display
# of its own while it runs, so the prefix's registry, named kernel objects,
# folders, clipboard and foreground need no lock.
# LOCKS names state outside Wine that the cases share (a server of the rig
# whose records they read, a mount of the host); ctest never runs two cases
# holding one lock at once.
# FIXTURES names ctest fixtures (for example a loopback server started by a
# setup test) the cases need; ENV passes variables to the cases (Wine hands
# the environment on to the Windows program).
include(GoogleTest)
enable_testing()

# What a test run through wine-exec asks of ctest (cmake/wine-exec.in).
set(QL_WINE_SLOT "wine:1")
# Locks on a port the product fixes, which each Wine slot may have an address
# of its own for (tools/wine-slots.sh maps the host name to one). In the
# Windows build such a lock is a resource of the case's group instead: the
# test run gives it one unit per slot when the slots have their own
# addresses, or a single unit for all when they cannot.
set(QL_SLOT_PORT_LOCKS collector8081)

if(WIN32)
  set(QL_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "Wine prefix of the test rig")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-exec.in ${CMAKE_BINARY_DIR}/wine-exec @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-exec)
  # The stand-ins of system libraries (testing/probes) go to the prefix's
  # system folder, where the product loads them from.
  add_custom_target(ql_wineprefix ALL
    COMMAND ${CMAKE_SOURCE_DIR}/tools/wine-prefix.sh ${QL_WINEPREFIX} $<TARGET_FILE:ql_nvapi_double>
    COMMENT "Preparing the Wine prefix of the test rig"
    VERBATIM)
endif()

function(ql_add_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LOCKS;FIXTURES;ENV" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} QL::gmock QL::gtest_main)
  # A test's own code runs once and mostly waits: the optimizer's passes over
  # GoogleTest's templates cost a fifth of its compile time even at -O1. The
  # code it tests is built as the product is.
  target_compile_options(${name} PRIVATE -O0)
  set(props TIMEOUT ${T_TIMEOUT})
  # Cases that share a lock run one after another: started first, that chain
  # runs beside the rest of the run instead of after it (ctest starts the
  # costliest first until it has timings of its own).
  if(T_LOCKS)
    list(APPEND props COST 1000)
  endif()
  if(WIN32)
    add_dependencies(${name} ql_wineprefix)
    set(group ${QL_WINE_SLOT})
    foreach(lock IN LISTS QL_SLOT_PORT_LOCKS)
      if(lock IN_LIST T_LOCKS)
        list(REMOVE_ITEM T_LOCKS ${lock})
        string(APPEND group ",${lock}:1")
      endif()
    endforeach()
    list(APPEND props RESOURCE_GROUPS ${group})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 120
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ${props})

  # List-valued properties (several locks, fixtures or variables) do not
  # survive gtest_discover_tests, which flattens them; they are set by a file
  # that ctest reads after the discovered tests, on the list of their names.
  set(list_props "")
  foreach(pair IN ITEMS "LOCKS=RESOURCE_LOCK" "FIXTURES=FIXTURES_REQUIRED" "ENV=ENVIRONMENT")
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 arg)
    list(GET pair 1 prop)
    if(T_${arg})
      string(APPEND list_props " ${prop} [==[${T_${arg}}]==]")
    endif()
  endforeach()
  if(list_props)
    set(file "${CMAKE_CURRENT_BINARY_DIR}/${name}_list_properties.cmake")
    file(WRITE "${file}" "if(DEFINED ${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES${list_props})\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
  endif()
endfunction()
