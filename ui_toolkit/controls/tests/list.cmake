# List control, header, body layout and rows in real windows: selection by
# mouse and keys, notifications, columns, header drag, row painting and the
# goldens of the list states.
ql_add_gtest(ui_list_test
  CASES 50
  PROGRAM ui_controls_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/list_test.cc
  LIBS ql_ui_skin_test_support
  ENV ${QL_UI_GOLDEN_ENV})
