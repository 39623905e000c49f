# The HTTP connection layer on real sockets: keep-alive, pipelining, deadlines of heads and
# bodies, idle and slow connections that hold no worker, the cap on open connections.
orvex_add_test(NAME server_connection_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/connections_test.cpp ${CMAKE_CURRENT_LIST_DIR}/raw_connection.h
  LIBS orvex_server_test_support orvex_test_support)
