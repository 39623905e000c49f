# The virtual device in process: creation failures, the model table, the status timing.
orvex_add_test(NAME simulator_virtual_device_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/virtual_device_test.cpp
  LIBS orvex_simulator_test_support orvex_test_support orvex_simulator Qt6::Test)
