# Tests of the foundation: product log, text conversions, hashing and
# encoding, command-line parser. The platform-free ones run in both builds.
ql_base_gtest(base_foundation_portable_test
  SOURCES cmdline_parser_test.cc function_name_test.cc md5_test.cc number_format_test.cc plain_name_test.cc
          string_util_test.cc xxtea_test.cc
  LIBS ql_base_portable)

if(WIN32)
  # Each case works in a temporary folder of its own (the product log through
  # TMP/TEMP), so nothing machine-wide is shared and no lock is needed.
  ql_base_gtest(base_foundation_windows_test
    SOURCES delete_tree_test.cc delete_tree_second_name_test.cc file_bytes_test.cc file_entry_test.cc file_md5_test.cc path_text_test.cc product_log_test.cc
            text_conversion_test.cc
            web_page_test.cc
            file_version_test.cc
    LIBS ql_base)
  # The version resource the file version tests read of their own program.
  include(QlFileVersion)
  ql_add_file_version(base_tests 3.1.4.15 PRODUCT_NAME QuilloraneBox)
endif()
