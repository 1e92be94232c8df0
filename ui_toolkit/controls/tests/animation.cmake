# Animation jobs and the animated tab layout, stepped tick by tick.
ql_add_gtest(ui_animation_test
  CASES 18
  PROGRAM ui_controls_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ui_animation_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/animation_tab_layout_test.cc
  LIBS ql_ui_skin_test_support
  ENV ${QL_UI_GOLDEN_ENV})
