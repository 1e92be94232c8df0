# The oldest build of each library of the maker's that this build takes from
# a file a user can replace: the device-id library beside the installer (the
# user's download folder) and the client's store-UI library, restored from
# its backup in the user's application data. The maker signed every build it
# shipped, those with flaws mended since among them, so the signature alone
# passes them all; a release names here the oldest build whose flaws are all
# mended. The installer has no version of its own that these libraries
# follow (its stamped record lies outside its signature, and each library is
# versioned on its own), so the floors are compiled in.
#
# ql_library_floor(<target> <name>)
#   Compiles QL_<name>_VERSION_FLOOR (the cache value as "a,b,c,d") into the
#   target's own sources.
if(NOT WIN32)
  return()
endif()
include_guard(GLOBAL)

set(QL_DUVEX_VERSION_FLOOR "1.0.0.0" CACHE STRING
    "Oldest file version of the maker's duvex.dll the installer loads")
set(QL_STORE_UI_VERSION_FLOOR "1.0.0.0" CACHE STRING
    "Oldest file version of the client's store-UI library the installer restores from its backup")

function(ql_library_floor target name)
  set(version ${QL_${name}_VERSION_FLOOR})
  if(NOT version MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
    message(FATAL_ERROR "QL_${name}_VERSION_FLOOR ${version} is not a.b.c.d")
  endif()
  string(REPLACE "." "," commas ${version})
  target_compile_definitions(${target} PRIVATE QL_${name}_VERSION_FLOOR=${commas})
endfunction()
