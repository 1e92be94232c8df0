# A version resource for a program of the rig, as the maker's builds carry
# one. The installer runs a component's setup only when the setup's own file
# version is at least the version its component list names, so every setup
# the rig signs for an archive states the version it stands for.
#
# ql_add_file_version(<target> <a.b.c.d>)
#   Compiles a VERSIONINFO resource of that file version into the target.
if(NOT WIN32)
  return()
endif()
include_guard(GLOBAL)

function(ql_add_file_version target version)
  if(NOT version MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
    message(FATAL_ERROR "ql_add_file_version(${target}): ${version} is not a.b.c.d")
  endif()
  string(REPLACE "." "," QL_FILE_VERSION_COMMAS ${version})
  set(QL_FILE_VERSION ${version})
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_file_version.rc)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/file_version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
