# The HTTP side on real sockets: routes, error replies, body caps, GraphQL over HTTP, the
# transfer-mode gate and what reaches the log.
orvex_add_test(NAME server_http_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/http_test.cpp ${CMAKE_CURRENT_LIST_DIR}/raw_http.h
  LIBS orvex_server_test_support orvex_test_support)
