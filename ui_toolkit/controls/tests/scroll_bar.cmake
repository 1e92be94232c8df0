# The scroll bar in real windows: mouse, repeat timer, extreme ranges, goldens.
ql_add_gtest(ui_scroll_bar_test
  CASES 13
  PROGRAM ui_controls_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/scroll_bar_test.cc
    ${PROJECT_SOURCE_DIR}/ui_toolkit/core/tests/zip_builder.cc
  LIBS ql_ui_skin_test_support ql_ui_image_test_support QL::zlib
  ENV ${QL_UI_GOLDEN_ENV})
