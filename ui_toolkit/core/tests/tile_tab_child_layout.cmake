# Tile, tab and child layouts built from skins in real windows.
ql_add_gtest(ui_tile_tab_child_layout_test
  PROGRAM ui_core_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tile_tab_child_layout_test.cc
  LIBS ql_ui_skin_test_support
  ENV ${QL_UI_GOLDEN_ENV})
