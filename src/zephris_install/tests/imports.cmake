# What Windows 7 needs to start the shipped images: their import tables read
# against the system functions newer than Windows 7, which are found by
# comparing the SDK headers the tree includes as for Windows 10 and as for
# Windows 7.
find_path(QL_SDK_INCLUDE windows.h REQUIRED)
file(GLOB _tree_dirs LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/*)
set(_source_dirs)
foreach(dir IN LISTS _tree_dirs)
  if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
    list(APPEND _source_dirs ${dir})
  endif()
endforeach()
list(JOIN _source_dirs "," _source_dirs)
set(_newer_dir ${CMAKE_CURRENT_BINARY_DIR}/newer_windows_functions)
add_custom_command(OUTPUT ${_newer_dir}/newer_windows_functions.inc
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_newer_dir}
  COMMAND ${CMAKE_COMMAND} -DCXX=${CMAKE_CXX_COMPILER} -DSDK_INCLUDE=${QL_SDK_INCLUDE}
          -DSOURCE_DIRS=${_source_dirs} -DOUTPUT=${_newer_dir}/newer_windows_functions.inc
          -P ${PROJECT_SOURCE_DIR}/cmake/newer-windows-functions.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/cmake/newer-windows-functions.cmake
  COMMENT "Finding the system functions newer than Windows 7"
  VERBATIM)
# A target of its own: as a source of installer_tests the list waited for
# everything that program needs (the installer, the rig's programs), and the
# program's compile, the build's longest, waited for the list.
add_custom_target(newer_windows_functions DEPENDS ${_newer_dir}/newer_windows_functions.inc)

ql_add_gtest(shipped_imports_test
  CASES 5
  PROGRAM installer_tests
  SOURCES shipped_imports_test.cc pe_imports.cc
  LIBS ql_install_engine ql_base ql_testing_process)
add_dependencies(installer_tests QuilloraneInstaller newer_windows_functions)
target_include_directories(installer_tests PRIVATE ${_newer_dir})
target_compile_definitions(installer_tests PRIVATE QL_INSTALLER_EXE="$<TARGET_FILE:QuilloraneInstaller>")
