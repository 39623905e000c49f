# Log folder trimming and the process-wide log handler.
orvex_add_test(NAME simulator_logging_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/logging_test.cpp
  LIBS orvex_simulator_test_support orvex_test_support orvex_simulator)
