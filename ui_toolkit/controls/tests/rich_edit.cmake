# The windowless rich edit over the platform's text services, driven by real
# keyboard, mouse and clipboard input in a window; its goldens.
ql_add_gtest(ui_rich_edit_test
  CASES 35
  PROGRAM ui_controls_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/rich_edit_test.cc
  LIBS ql_ui_skin_test_support
  ENV ${QL_UI_GOLDEN_ENV})
