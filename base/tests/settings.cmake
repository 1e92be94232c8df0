# Tests of the product's settings: registry access, the path manager, the
# registry stamps and URL protocol, and the local SQLite stores. Every case
# works under a product name and keys of its own; the few that must touch
# fixed machine-wide places hold a lock named after that place.
if(WIN32)
  enable_language(RC)

  ql_base_gtest(base_registry_test
    SOURCES registry_test.cc registry_link_key_test.cc registry_stamp_test.cc system_folders_test.cc system_folders_test.rc url_protocol_test.cc registry_number_test.cc
    LIBS ql_base
    # The link cases run once per placement of the link, the stored numbers
    # once per number.
    CASES 63)
  # The resource script names its payload relative to this folder.
  target_include_directories(base_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})

  ql_base_gtest(base_path_manager_test
    SOURCES path_manager_test.cc
    LIBS ql_base)

  # The maker's supply id key and the fixed folders under C:\ and Program
  # Files are the same for every product name.
  ql_base_gtest(base_path_manager_shared_test
    SOURCES path_manager_shared_test.cc
    LIBS ql_base)

  ql_base_gtest(base_sqlite_store_test
    SOURCES
      client_update_info_test.cc
      config_table_test.cc
      install_state_store_test.cc
      oem_counter_test.cc
      oem_table_test.cc
      sqlite_database_test.cc
    LIBS ql_base
    CASES 42)
endif()
