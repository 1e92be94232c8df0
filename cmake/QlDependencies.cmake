# Imported targets with the same names in both builds, so a component's
# CMakeLists does not care which one it is part of.
#   QL::zlib QL::sqlite QL::sqlitecpp QL::crypto QL::json QL::fmt QL::stb
#   QL::gtest QL::gtest_main                      (both builds)
#   QL::curl QL::lzma_dec, QL_SEVENZIP_DLL and the packed
#   QL_SEVENZIP_PACKED (paths)                      (Windows build only)

function(ql_interface name)
  add_library(${name} INTERFACE IMPORTED GLOBAL)
endfunction()

if(WIN32)
  if(NOT QL_DEPS_PREFIX OR NOT EXISTS "${QL_DEPS_PREFIX}/include")
    message(FATAL_ERROR "QL_DEPS_PREFIX (${QL_DEPS_PREFIX}) holds no dependencies: run tools/bootstrap.sh")
  endif()
  set(_inc "${QL_DEPS_PREFIX}/include")

  function(ql_static name file)
    add_library(${name} STATIC IMPORTED GLOBAL)
    set_target_properties(${name} PROPERTIES
      IMPORTED_LOCATION "${QL_DEPS_PREFIX}/lib/${file}"
      INTERFACE_INCLUDE_DIRECTORIES "${_inc}")
  endfunction()

  ql_static(QL::zlib libz.a)
  ql_static(QL::sqlite libsqlite3.a)
  ql_static(QL::sqlitecpp libSQLiteCpp.a)
  set_target_properties(QL::sqlitecpp PROPERTIES INTERFACE_LINK_LIBRARIES QL::sqlite
    INTERFACE_COMPILE_DEFINITIONS SQLITE_ENABLE_COLUMN_METADATA)
  ql_static(QL::crypto libcrypto.a)
  set_property(TARGET QL::crypto PROPERTY INTERFACE_LINK_LIBRARIES ws2_32)
  ql_static(QL::curl libcurl.a)
  set_target_properties(QL::curl PROPERTIES
    INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
    INTERFACE_LINK_LIBRARIES "QL::zlib;ws2_32;crypt32;bcrypt;advapi32")

  ql_static(QL::gtest libgtest.a)
  ql_static(QL::gtest_main libgtest_main.a)
  set_property(TARGET QL::gtest_main PROPERTY INTERFACE_LINK_LIBRARIES QL::gtest)

  ql_interface(QL::json)
  set_property(TARGET QL::json PROPERTY INTERFACE_INCLUDE_DIRECTORIES "${_inc}")
  # fmt's engine compiled once (cmake/fmt_library.cc), not header-only: each
  # file that formats a log message would otherwise carry its own copy.
  add_library(ql_fmt STATIC ${CMAKE_CURRENT_LIST_DIR}/fmt_library.cc)
  target_include_directories(ql_fmt SYSTEM PUBLIC "${_inc}")
  add_library(QL::fmt ALIAS ql_fmt)
  ql_interface(QL::stb)
  set_property(TARGET QL::stb PROPERTY INTERFACE_INCLUDE_DIRECTORIES "${_inc}")

  set(QL_SEVENZIP_DLL "${QL_DEPS_PREFIX}/bin/7z.dll" CACHE FILEPATH "7-Zip engine DLL")

  # The engine DLL as programs carry it in their resources: packed at build
  # time (cmake/pack-archive-engine.py), unpacked by the LZMA decoder of the
  # same 7-Zip source when it is written out. Targets that carry it depend on
  # ql_packed_sevenzip and name QL_SEVENZIP_PACKED in their resource script.
  ql_static(QL::lzma_dec lib7zip_lzmadec.a)
  set_property(TARGET QL::lzma_dec PROPERTY INTERFACE_INCLUDE_DIRECTORIES "${_inc}/7zip_lzma")
  find_program(QL_PYTHON3 python3 REQUIRED)
  set(QL_SEVENZIP_PACKED "${CMAKE_BINARY_DIR}/archive_engine/7za.dll.lzma")
  add_custom_command(OUTPUT ${QL_SEVENZIP_PACKED}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/archive_engine
    COMMAND ${QL_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/pack-archive-engine.py ${QL_SEVENZIP_DLL} ${QL_SEVENZIP_PACKED}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/pack-archive-engine.py ${QL_SEVENZIP_DLL}
    COMMENT "Packing the 7-Zip engine for the programs' resources"
    VERBATIM)
  add_custom_target(ql_packed_sevenzip DEPENDS ${QL_SEVENZIP_PACKED})
else()
  find_package(ZLIB REQUIRED)
  find_package(SQLite3 REQUIRED)
  find_package(SQLiteCpp REQUIRED)
  find_package(OpenSSL REQUIRED COMPONENTS Crypto)
  find_package(nlohmann_json REQUIRED)
  find_package(fmt REQUIRED)
  find_package(GTest REQUIRED)
  find_package(Threads REQUIRED)

  ql_interface(QL::zlib)
  set_property(TARGET QL::zlib PROPERTY INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
  ql_interface(QL::sqlite)
  set_property(TARGET QL::sqlite PROPERTY INTERFACE_LINK_LIBRARIES SQLite::SQLite3)
  ql_interface(QL::sqlitecpp)
  set_property(TARGET QL::sqlitecpp PROPERTY INTERFACE_LINK_LIBRARIES SQLiteCpp SQLite::SQLite3)
  ql_interface(QL::crypto)
  set_property(TARGET QL::crypto PROPERTY INTERFACE_LINK_LIBRARIES OpenSSL::Crypto)
  ql_interface(QL::json)
  set_property(TARGET QL::json PROPERTY INTERFACE_LINK_LIBRARIES nlohmann_json::nlohmann_json)
  ql_interface(QL::fmt)
  set_property(TARGET QL::fmt PROPERTY INTERFACE_LINK_LIBRARIES fmt::fmt)
  ql_interface(QL::stb)
  ql_interface(QL::gtest)
  set_property(TARGET QL::gtest PROPERTY INTERFACE_LINK_LIBRARIES GTest::gtest Threads::Threads)
  ql_interface(QL::gtest_main)
  set_property(TARGET QL::gtest_main PROPERTY INTERFACE_LINK_LIBRARIES GTest::gtest_main Threads::Threads)
endif()
