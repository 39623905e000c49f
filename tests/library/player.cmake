# The player interface: its meta-object, calls by name across threads and the state copy.
orvex_add_test(NAME library_player_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/player_interface_test.cpp
  LIBS orvex_library_test_support orvex_test_support orvex_library_query)
