# The extended list in real windows: header and row check boxes, the header
# column's click, in-place editing in the rich edit and the combo through real
# mouse and keys, many rows, hostile calls, and the goldens of its states.
ql_add_gtest(ui_list_ex_test
  CASES 21
  PROGRAM ui_controls_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/list_ex_test.cc
  LIBS ql_ui_skin_test_support
  ENV ${QL_UI_GOLDEN_ENV})
