# New-device wizard and its drive row, with a creation hook in place of the device.
orvex_add_test(NAME simulator_wizard_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/wizard_test.cpp
  LIBS orvex_simulator_test_support orvex_test_support orvex_simulator orvex_storage Qt6::Test)
