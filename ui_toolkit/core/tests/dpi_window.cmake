# Windows at the DPI of their monitor: the scale they take when made and when
# the DPI changes, image variants of the scale, state images and strips at
# 100 % and 150 %, the layered paint pass when the window grows, and GDI
# handles across repaints. The 150 % cases run again in a child process with
# the prefix at 144 DPI (prefix_dpi.h).
ql_add_gtest(ui_dpi_window_test
  CASES 10
  PROGRAM ui_core_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/dpi_window_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/gdi_objects_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/zip_builder.cc
  LIBS ql_ui_skin_test_support ql_ui_toolkit_state_reset ql_ui_image_test_support QL::zlib)
