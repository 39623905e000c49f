# The WebSocket side: the lws context served from another thread, the "graphql-ws"
# protocol, fragments, limits and closes during deliveries.
orvex_add_test(NAME server_ws_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ws_test.cpp ${CMAKE_CURRENT_LIST_DIR}/server_fixture.h ${CMAKE_CURRENT_LIST_DIR}/ws_client.h
  LIBS orvex_server_test_support orvex_test_support Qt6::WebSockets)
