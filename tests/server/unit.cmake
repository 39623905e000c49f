# Pure functions: value conversions, error bodies, ids, manager paths, log summaries.
orvex_add_test(NAME server_unit_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/conversions_test.cpp
  LIBS orvex_server_test_support orvex_test_support)
