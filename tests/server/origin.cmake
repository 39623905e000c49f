# Cross-site requests refused on both ports: the rule itself, and every route that changes the
# library and the WebSocket upgrade against a table of origins.
orvex_add_test(NAME server_origin_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/origin_test.cpp ${CMAKE_CURRENT_LIST_DIR}/raw_connection.h
  LIBS orvex_server_test_support orvex_test_support)
