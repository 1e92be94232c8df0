# Authenticode signing of the rig's programs and libraries, as a release is
# signed. The product runs a program it downloads, or a library it finds
# beside itself, only when the installer's own signer signed it; the tests
# of that are signed with the test CA's certificates:
#   code_signing         the installer's signer ("ours")
#   foreign_signing      a valid certificate of the same CA, another signer
#   third_party_signing  another maker's signer under a root of its own that
#                        the rig's prefix trusts too (the C++ runtime and the
#                        drivers a product's archive carries are signed so)
# The build's own signer is QL_CODE_SIGNING_CERT (and _KEY): the test CA's
# code_signing unless a release build names the maker's certificate. The
# product trusts that signer only, as compiled in (ql_generate_build_signer).
#
# ql_sign_after_build(<target> [SIGNER <name>])
#   Signs the target's file in place after each link (default: the build's
#   own signer).
# ql_add_signed_copy(<name> TARGET <target>|FILE <built file> OUTPUT <file> [SIGNER <name>])
#   A signed copy of the target's file (or of a file a custom command of the
#   same folder builds) at <file>, made by the custom target <name> whenever
#   its input changes.
# ql_generate_build_signer(<output .cc>)
#   A source of the build's signer certificate and of its issuer's public key
#   (base/build_signer.h), made at configure time.
if(NOT WIN32)
  return()
endif()
include_guard(GLOBAL)

find_program(QL_OSSLSIGNCODE osslsigncode REQUIRED)
# Global: the functions are defined once and called from every folder.
set(QL_SIGNING_CERTS ${PROJECT_SOURCE_DIR}/testing/web_api/certs CACHE INTERNAL "test CA's signing certificates")
set(QL_CODE_SIGNING_CERT ${QL_SIGNING_CERTS}/code_signing.pem CACHE FILEPATH
    "PEM certificate (and chain) every program of the build is signed with; the product trusts its signer only")
set(QL_CODE_SIGNING_KEY ${QL_SIGNING_CERTS}/code_signing.key CACHE FILEPATH "private key of QL_CODE_SIGNING_CERT")
set(QL_CODE_SIGNING_ISSUER ${QL_SIGNING_CERTS}/ca.pem CACHE FILEPATH
    "PEM certificate that issued QL_CODE_SIGNING_CERT (the certificate itself when it is self-signed)")

function(_ql_signer_args out signer)
  if(signer)
    set(cert ${QL_SIGNING_CERTS}/${signer}.pem)
    set(key ${QL_SIGNING_CERTS}/${signer}.key)
  else()
    set(cert ${QL_CODE_SIGNING_CERT})
    set(key ${QL_CODE_SIGNING_KEY})
  endif()
  if(NOT EXISTS ${cert})
    message(FATAL_ERROR "no signing certificate ${cert}")
  endif()
  set(${out} -certs ${cert} -key ${key} -h sha256 PARENT_SCOPE)
  set(${out}_files ${cert} ${key} PARENT_SCOPE)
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

# The byte list of a file, for a C array.
function(_ql_bytes_of out file)
  file(READ ${file} hex HEX)
  if(hex STREQUAL "")
    message(FATAL_ERROR "${file} is empty")
  endif()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Sixteen to a line (CMake's expressions know no counted repeat).
  string(REPEAT "0x..," 16 line)
  string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")
  set(${out} "${bytes}" PARENT_SCOPE)
endfunction()

function(_ql_openssl)
  execute_process(COMMAND ${QL_OPENSSL} ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(failed)
    message(FATAL_ERROR "openssl ${ARGN}: ${output}")
  endif()
endfunction()

function(ql_generate_build_signer output)
  find_program(QL_OPENSSL openssl REQUIRED)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/build_signer)
  file(MAKE_DIRECTORY ${dir})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QL_CODE_SIGNING_CERT} ${QL_CODE_SIGNING_ISSUER})
  # The first certificate of each file: the signer's, before any chain.
  _ql_openssl(x509 -in ${QL_CODE_SIGNING_CERT} -outform DER -out ${dir}/certificate.der)
  _ql_openssl(x509 -in ${QL_CODE_SIGNING_ISSUER} -out ${dir}/issuer.pem)
  # The issuer named must be the one whose key signed the certificate: a
  # wrong one would make the product trust nothing, found only at run time.
  _ql_openssl(verify -partial_chain -no_check_time -CAfile ${dir}/issuer.pem ${QL_CODE_SIGNING_CERT})
  _ql_openssl(x509 -in ${dir}/issuer.pem -noout -pubkey -out ${dir}/issuer_key.pem)
  # asn1parse writes the key info's encoding as it is, not re-encoded.
  _ql_openssl(asn1parse -in ${dir}/issuer_key.pem -noout -out ${dir}/issuer_key.der)
  _ql_bytes_of(QL_BUILD_SIGNER_CERTIFICATE ${dir}/certificate.der)
  _ql_bytes_of(QL_BUILD_SIGNER_ISSUER_KEY ${dir}/issuer_key.der)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/build_signer.cc.in ${output} @ONLY)
endfunction()
