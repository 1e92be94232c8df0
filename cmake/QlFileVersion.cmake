# A version resource for a program of the rig, as the maker's builds carry
# one: the version it stands for and, for the product's own programs, what it
# installs ("ProductName", the registry name of its component's kind:
# "QuilloraneEmulator" for the client, ...). The self update compares an
# installer's version, and the reinstall a library's, with the one it needs;
# a component's setup is run whatever its resource says.
#
# ql_add_file_version(<target> <a.b.c.d> [PRODUCT_NAME <name>])
#   Compiles a VERSIONINFO resource of that file version (and product name,
#   when given) into the target.
if(NOT WIN32)
  return()
endif()
include_guard(GLOBAL)

function(ql_add_file_version target version)
  cmake_parse_arguments(V "" "PRODUCT_NAME" "" ${ARGN})
  if(NOT version MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
    message(FATAL_ERROR "ql_add_file_version(${target}): ${version} is not a.b.c.d")
  endif()
  if(V_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "ql_add_file_version(${target}): unknown arguments ${V_UNPARSED_ARGUMENTS}")
  endif()
  string(REPLACE "." "," QL_FILE_VERSION_COMMAS ${version})
  set(QL_FILE_VERSION ${version})
  set(QL_PRODUCT_NAME_VALUE "")
  if(DEFINED V_PRODUCT_NAME)
    if(NOT V_PRODUCT_NAME MATCHES "^[A-Za-z0-9]+$")
      message(FATAL_ERROR "ql_add_file_version(${target}): product name ${V_PRODUCT_NAME} is not a plain name")
    endif()
    set(QL_PRODUCT_NAME_VALUE "VALUE \"ProductName\", \"${V_PRODUCT_NAME}\"")
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_file_version.rc)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/file_version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
