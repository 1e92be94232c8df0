# Tile, tab and child layouts built from skins in real windows.
ql_add_gtest(ui_tile_tab_child_layout_test
  CASES 21
  PROGRAM ui_core_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tile_tab_child_layout_test.cc
  LIBS ql_ui_skin_test_support
  ENV ${QL_UI_GOLDEN_ENV})

# A thread that built a child layout and handled an event ends under Wine's
# heap checks: what a thread kept of both was freed a second time at its end.
ql_add_heap_checked_case(ui_heap_checked_thread_ends ui_core_tests
                         ChildLayoutTest.AThreadThatBuiltAChildLayoutAndHandledAnEventEnds)
