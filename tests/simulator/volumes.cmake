# Mounted volumes: the file-system names and the test file.
orvex_add_test(NAME simulator_volume_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/volume_test.cpp
  LIBS orvex_simulator_test_support orvex_test_support orvex_simulator)
