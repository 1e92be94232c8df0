# Container scrolling: bars, wheel, keys and the thumb drag in real windows.
ql_add_gtest(ui_container_scroll_test
  CASES 12
  PROGRAM ui_core_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/container_scroll_test.cc
  LIBS ql_ui_skin_test_support
  ENV ${QL_UI_GOLDEN_ENV})
