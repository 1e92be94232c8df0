# Ring and loading spinners: their steps, degenerate sizes and spoke counts,
# and pixels compared with goldens at 100 % and 150 %.
ql_add_gtest(ui_busy_indicators_test
  CASES 12
  PROGRAM ui_controls_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/busy_indicators_test.cc
  LIBS ql_ui_skin_test_support
  ENV ${QL_UI_GOLDEN_ENV})
