# Start, stop, restart and drain: done() only when both threads have ended, refused starts,
# bind failures, the constructor's clean-up.
orvex_add_test(NAME server_lifecycle_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/lifecycle_test.cpp
  LIBS orvex_server_test_support orvex_test_support Qt6::WebSockets)
