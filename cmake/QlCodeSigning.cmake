# Authenticode signing of the rig's programs and libraries, as a release is
# signed. The product runs a program it downloads, or a library it finds
# beside itself, only when the installer's own signer signed it; the tests
# of that are signed with the test CA's certificates:
#   code_signing     the installer's signer ("ours")
#   foreign_signing  a valid certificate of the same CA, another signer
#
# ql_sign_after_build(<target> [SIGNER <name>])
#   Signs the target's file in place after each link (default: code_signing).
# ql_add_signed_copy(<name> TARGET <target>|FILE <built file> OUTPUT <file> [SIGNER <name>])
#   A signed copy of the target's file (or of a file a custom command of the
#   same folder builds) at <file>, made by the custom target <name> whenever
#   its input changes.
if(NOT WIN32)
  return()
endif()
include_guard(GLOBAL)

find_program(QL_OSSLSIGNCODE osslsigncode REQUIRED)
# Global: the functions are defined once and called from every folder.
set(QL_SIGNING_CERTS ${PROJECT_SOURCE_DIR}/testing/web_api/certs CACHE INTERNAL "test CA's signing certificates")

function(_ql_signer_args out signer)
  if(NOT signer)
    set(signer code_signing)
  endif()
  if(NOT EXISTS ${QL_SIGNING_CERTS}/${signer}.pem)
    message(FATAL_ERROR "no signing certificate ${signer} in ${QL_SIGNING_CERTS}")
  endif()
  set(${out} -certs ${QL_SIGNING_CERTS}/${signer}.pem -key ${QL_SIGNING_CERTS}/${signer}.key -h sha256
      PARENT_SCOPE)
  set(${out}_files ${QL_SIGNING_CERTS}/${signer}.pem ${QL_SIGNING_CERTS}/${signer}.key PARENT_SCOPE)
endfunction()

function(ql_sign_after_build target)
  cmake_parse_arguments(S "" "SIGNER" "" ${ARGN})
  _ql_signer_args(args "${S_SIGNER}")
  set(file $<TARGET_FILE:${target}>)
  # osslsigncode writes another file only: signed beside, then moved over.
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E rm -f ${file}.signed
    COMMAND ${QL_OSSLSIGNCODE} sign ${args} -in ${file} -out ${file}.signed
    COMMAND ${CMAKE_COMMAND} -E rename ${file}.signed ${file}
    VERBATIM)
endfunction()

function(ql_add_signed_copy name)
  cmake_parse_arguments(S "" "TARGET;FILE;OUTPUT;SIGNER" "" ${ARGN})
  _ql_signer_args(args "${S_SIGNER}")
  if(S_TARGET)
    set(input $<TARGET_FILE:${S_TARGET}>)
    set(input_depends ${S_TARGET} ${input})
  elseif(S_FILE)
    set(input ${S_FILE})
    set(input_depends ${S_FILE})
  else()
    message(FATAL_ERROR "ql_add_signed_copy(${name}): TARGET or FILE")
  endif()
  get_filename_component(dir ${S_OUTPUT} DIRECTORY)
  add_custom_command(OUTPUT ${S_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${S_OUTPUT}
    COMMAND ${QL_OSSLSIGNCODE} sign ${args} -in ${input} -out ${S_OUTPUT}
    DEPENDS ${input_depends} ${args_files}
    VERBATIM)
  add_custom_target(${name} DEPENDS ${S_OUTPUT})
endfunction()
