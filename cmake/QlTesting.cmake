# ql_add_gtest(<name> SOURCES ... [PROGRAM program] [LIBS ...] [LOCKS ...] [FIXTURES ...]
#              [ENV VAR=value ...] [TIMEOUT s] [CASES_PER_RUN n] [CASES n] [BUSY_CORE])
#
# Builds a GoogleTest executable and registers its cases with ctest, in runs of
# the program (below). With PROGRAM, the sources join that program (made by
# the first ql_add_gtest naming it) instead of one of their own, and <name>'s
# runs select its cases from it by their suites: a test source compiles mostly
# GoogleTest's and the system's headers and templates, which the sources of
# one program share (seven end-to-end sources took 85 s one by one and 19 s
# together). In the Windows build every run is a Windows program under
# Wine, through the emulator script below. Each run takes one "wine" slot (resource group
# ${QL_WINE_SLOT}): under tools/run-tests.sh a prefix, wineserver and X display
# of its own while it runs, so the prefix's registry, named kernel objects,
# folders, clipboard and foreground need no lock.
# LOCKS names state outside Wine that the cases share (a server of the rig
# whose records they read, a mount of the host); ctest never runs two cases
# holding one lock at once.
# FIXTURES names ctest fixtures (for example a loopback server started by a
# setup test) the cases need; ENV passes variables to the cases (Wine hands
# the environment on to the Windows program).
# BUSY_CORE says that each run keeps a core busy from its start to its end:
# under tools/run-tests.sh no more such runs go at once than the run has
# cores (a "core" unit each), since the Wine slots outnumber the cores on a
# small machine and more would only stretch each one towards its time-out.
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
  # The stand-ins of system libraries and programs (testing/probes) go to the
  # prefix's system folder, where the product loads and runs them from, at
  # every build. The file a ready prefix holds (tools/wine-prefix.sh) is what
  # each test program's link depends on (ql_add_gtest): building one test
  # program still makes the prefix its runs need, while no test source's
  # compile waits for Wine's boot and the stand-ins, as a dependency between
  # the targets would have it do in Ninja's build (about 45 s of a clean build
  # on eight cores held every test compile back). The script writes the file
  # only when it makes the prefix or finds it without one (Ninja then links
  # the test programs again), not at each run. The Makefile's builds are
  # Ninja's: a Makefile generator would not know that the file comes from
  # this target.
  set(QL_WINEPREFIX_MADE "${QL_WINEPREFIX}/.quillorane-rig-made")
  add_custom_target(ql_wineprefix ALL
    COMMAND ${CMAKE_SOURCE_DIR}/tools/wine-prefix.sh ${QL_WINEPREFIX} $<TARGET_FILE:ql_nvapi_double>
            $<TARGET_FILE:ql_dxdiag_double>
    BYPRODUCTS ${QL_WINEPREFIX_MADE}
    COMMENT "Preparing the Wine prefix of the test rig"
    VERBATIM)
  # What the Wine slots start from is ready: the prefix and the program that
  # holds each slot's desktop. tools/run-tests.sh --build starts the slots
  # then, while the rest of the build runs, and names the file to write in
  # QL_SLOTS_READY; other builds name none.
  add_custom_target(ql_slots_ready ALL
    COMMAND sh -c "[ -z \"\$QL_SLOTS_READY\" ] || : >\"\$QL_SLOTS_READY\""
    VERBATIM)
  add_dependencies(ql_slots_ready ql_wineprefix ql_desktop_anchor)
endif()

# Every test program ends itself when one of its cases outlives the case's
# TIMEOUT (testing/case_watchdog), so that a hung case fails its run in that
# time instead of holding it for the time of all the run's cases.
add_library(ql_case_watchdog OBJECT ${PROJECT_SOURCE_DIR}/testing/case_watchdog/case_watchdog.cc)
target_link_libraries(ql_case_watchdog PRIVATE QL::gtest)

# ctest's time-out for a run sized for `cases` cases of `case_limit` seconds
# each: 30 s more, for the program's start and exit. The watchdog's clock
# starts with a case, ctest's with the program, seconds earlier under Wine on
# a loaded machine: a hung case is then ended by the watchdog, which says
# which case hung and what the case printed, and not by ctest's kill, which
# says neither.
function(ql_run_timeout out case_limit cases)
  math(EXPR seconds "${case_limit} * ${cases} + 30")
  set(${out} ${seconds} PARENT_SCOPE)
endfunction()

# One case of a Windows test program run under Wine's heap checks
# (tools/tests/heap_checked_case.sh), watched as every case is, with the
# default limit of a case.
function(ql_add_heap_checked_case name program filter)
  ql_run_timeout(timeout 120 1)
  add_test(NAME ${name}
           COMMAND bash ${PROJECT_SOURCE_DIR}/tools/tests/heap_checked_case.sh ${CMAKE_BINARY_DIR}/wine-exec
                   $<TARGET_FILE:${program}> ${filter})
  set_tests_properties(${name} PROPERTIES RESOURCE_GROUPS ${QL_WINE_SLOT} TIMEOUT ${timeout}
                       ENVIRONMENT "QL_CASE_TIMEOUT=120;QL_CASES_IN_RUN=1")
endfunction()

# Where each run of a test program writes its cases' results (GoogleTest's
# XML), which tools/run-tests.sh counts: ctest itself sees runs, not cases.
set(QL_TEST_RESULTS "${CMAKE_BINARY_DIR}/test-results")
file(MAKE_DIRECTORY "${QL_TEST_RESULTS}")

# A test program's cases are run in groups, each group one run of the program
# (GoogleTest's own sharding): under Wine a program's start costs more than
# most cases, and nothing has to run the programs at build time to list them.
# Every case still leaves its process as it found it, so a group passes when
# its cases pass one by one. A run's start and end cost about 0.4 s under
# Wine on two loaded cores, more than most groups of sixteen cases take:
# CASES_PER_RUN (default 16) puts fewer cases in a run for programs whose
# cases are long; such runs start first.
function(ql_add_gtest name)
  cmake_parse_arguments(T "BUSY_CORE" "TIMEOUT;CASES_PER_RUN;CASES;PROGRAM" "SOURCES;LIBS;LOCKS;FIXTURES;ENV" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if(NOT T_CASES_PER_RUN)
    set(T_CASES_PER_RUN 16)
  endif()
  if(T_PROGRAM)
    set(program ${T_PROGRAM})
  else()
    set(program ${name})
  endif()
  if(NOT TARGET ${program})
    add_executable(${program})
    target_link_libraries(${program} PRIVATE QL::gtest_main ql_case_watchdog)
    # A test's own code runs once and mostly waits: the optimizer's passes over
    # GoogleTest's templates cost a fifth of its compile time even at -O1. The
    # code it tests is built as the product is.
    target_compile_options(${program} PRIVATE -O0)
    # Its sources are compiled together as the product's are (the top
    # CMakeLists' unity build), so two sources of one program may not define
    # helpers of the same name.
    if(WIN32)
      set_property(TARGET ${program} APPEND PROPERTY LINK_DEPENDS ${QL_WINEPREFIX_MADE})
      ql_delay_load(${program})
    endif()
  endif()
  target_sources(${program} PRIVATE ${T_SOURCES})
  target_link_libraries(${program} PRIVATE ${T_LIBS})

  # The cases the sources define (a parameterised case counts once): enough
  # to size the runs. In a shared program, their suites select them.
  set(cases 0)
  set(suites)
  foreach(source IN LISTS T_SOURCES)
    get_filename_component(path "${source}" ABSOLUTE)
    if(path MATCHES "\\.cc$" AND EXISTS "${path}")
      # A case added to the source changes the runs: the build configures
      # afresh then, or a run would hold more cases than it was sized for.
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${path}")
      file(STRINGS "${path}" defined REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST)\\(")
      list(LENGTH defined n)
      math(EXPR cases "${cases} + ${n}")
      foreach(line IN LISTS defined)
        string(REGEX REPLACE "^[ \t]*[A-Z_]+\\([ \t]*([A-Za-z0-9_]+).*$" "\\1" suite "${line}")
        list(APPEND suites ${suite})
      endforeach()
    endif()
  endforeach()
  # A parameterised case runs once per value: where the sources hold such
  # cases, CASES gives the number the program really runs (each run checks
  # that it holds no more than its time-out was sized for).
  if(T_CASES)
    set(cases ${T_CASES})
  endif()
  set(filter)
  if(T_PROGRAM)
    list(REMOVE_DUPLICATES suites)
    get_property(taken TARGET ${program} PROPERTY QL_TEST_SUITES)
    foreach(suite IN LISTS suites)
      if(suite IN_LIST taken)
        message(FATAL_ERROR "${name}: suite ${suite} is already a suite of another part of ${program}")
      endif()
      # Suite.Case, Instance/Suite.Case/N (parameterised), Suite/N.Case (typed)
      list(APPEND filter "${suite}.*" "*/${suite}.*" "${suite}/*")
    endforeach()
    set_property(TARGET ${program} APPEND PROPERTY QL_TEST_SUITES ${suites})
    list(JOIN filter ":" filter)
    set(filter GTEST_FILTER=${filter})
  endif()
  math(EXPR runs "(${cases} + ${T_CASES_PER_RUN} - 1) / ${T_CASES_PER_RUN}")
  if(runs LESS 1)
    set(runs 1)
  endif()
  math(EXPR per_run "(${cases} + ${runs} - 1) / ${runs}")
  if(per_run LESS 1)
    set(per_run 1)
  endif()
  ql_run_timeout(timeout ${T_TIMEOUT} ${per_run})

  # Cases that share a lock run one after another: started first, that chain
  # runs beside the rest of the run instead of after it (ctest starts the runs
  # of the highest COST first, and orders only those of none by their times,
  # tools/run-tests.sh); so do runs of long cases.
  set(cost 0)
  if(T_LOCKS)
    set(cost 1000)
  elseif(T_CASES_PER_RUN LESS 4)
    set(cost 500)
  endif()
  if(WIN32)
    set(group ${QL_WINE_SLOT})
    foreach(lock IN LISTS QL_SLOT_PORT_LOCKS)
      if(lock IN_LIST T_LOCKS)
        list(REMOVE_ITEM T_LOCKS ${lock})
        string(APPEND group ",${lock}:1")
      endif()
    endforeach()
    if(T_BUSY_CORE)
      string(APPEND group ",core:1")
    endif()
    # The program runs under Wine and names its result file as Windows does.
    set(results "Z:${QL_TEST_RESULTS}")
  else()
    set(results "${QL_TEST_RESULTS}")
  endif()

  math(EXPR last "${runs} - 1")
  foreach(index RANGE ${last})
    if(runs EQUAL 1)
      set(test ${name})
    else()
      math(EXPR number "${index} + 1")
      set(test ${name}/${number})
    endif()
    string(REPLACE "/" "-" result_name "${test}")
    set(environment ${T_ENV} ${filter} GTEST_TOTAL_SHARDS=${runs} GTEST_SHARD_INDEX=${index}
                    GTEST_OUTPUT=xml:${results}/${result_name}.xml QL_CASE_TIMEOUT=${T_TIMEOUT}
                    QL_CASES_IN_RUN=${per_run})
    add_test(NAME ${test} COMMAND ${program})
    set_tests_properties(${test} PROPERTIES
      TIMEOUT ${timeout}
      COST ${cost}
      WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
      ENVIRONMENT "${environment}")
    if(T_LOCKS)
      set_tests_properties(${test} PROPERTIES RESOURCE_LOCK "${T_LOCKS}")
    endif()
    if(T_FIXTURES)
      set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED "${T_FIXTURES}")
    endif()
    if(WIN32)
      set_tests_properties(${test} PROPERTIES RESOURCE_GROUPS "${group}")
    endif()
  endforeach()
endfunction()

