# Tree view in real windows: nodes from skins, indentation, folding,
# checking, subtree insertion and removal, and the goldens of its states.
ql_add_gtest(ui_tree_view_test
  CASES 11
  PROGRAM ui_controls_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tree_view_test.cc
  LIBS ql_ui_skin_test_support
  ENV ${QL_UI_GOLDEN_ENV})
