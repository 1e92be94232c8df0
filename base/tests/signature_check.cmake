# The signer check on real files: the test program, signed as the installer is
# with the test CA's code-signing certificate, and copies of the rig's planted
# library signed the same way, by the same signer's renewed certificate, by a
# foreign signer, by an impostor of the signer's names under a root of its own,
# or not at all.
if(WIN32)
  include(QlCodeSigning)
  ql_base_gtest(base_signature_check_test OWN_PROGRAM
    SOURCES signature_check_test.cc
    LIBS ql_base ql_testing_process
    CASES 6)
  ql_sign_after_build(base_signature_check_test)
  set(_signed_dir ${CMAKE_CURRENT_BINARY_DIR}/signature_check)
  ql_add_signed_copy(base_signature_check_ours
    TARGET ql_planted_library OUTPUT ${_signed_dir}/ours/ql_planted_library.dll)
  ql_add_signed_copy(base_signature_check_foreign
    TARGET ql_planted_library OUTPUT ${_signed_dir}/foreign/ql_planted_library.dll SIGNER foreign_signing)
  ql_add_signed_copy(base_signature_check_renewed
    TARGET ql_planted_library OUTPUT ${_signed_dir}/renewed/ql_planted_library.dll SIGNER renewed_signing)
  ql_add_signed_copy(base_signature_check_impostor
    TARGET ql_planted_library OUTPUT ${_signed_dir}/impostor/ql_planted_library.dll SIGNER impostor_signing)
  add_dependencies(base_signature_check_test ql_planted_library base_signature_check_ours
    base_signature_check_foreign base_signature_check_renewed base_signature_check_impostor)
  target_compile_definitions(base_signature_check_test PRIVATE
    QL_UNSIGNED_LIBRARY="$<TARGET_FILE:ql_planted_library>"
    QL_SIGNED_LIBRARY="${_signed_dir}/ours/ql_planted_library.dll"
    QL_FOREIGN_LIBRARY="${_signed_dir}/foreign/ql_planted_library.dll"
    QL_RENEWED_LIBRARY="${_signed_dir}/renewed/ql_planted_library.dll"
    QL_IMPOSTOR_LIBRARY="${_signed_dir}/impostor/ql_planted_library.dll"
    QL_IMPOSTOR_ROOT="${QL_SIGNING_CERTS}/impostor_ca.pem")
endif()
