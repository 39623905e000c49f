# The wizard with the virtual device's own creation, on folders standing for sticks.
orvex_add_test(NAME simulator_creation_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/creation_test.cpp
  LIBS orvex_simulator_test_support orvex_test_support orvex_simulator Qt6::Test)
