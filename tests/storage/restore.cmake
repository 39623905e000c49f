# A database sent for a restore: its check, and the swap at the next start-up with every state an
# interrupted start-up can leave.
orvex_add_test(NAME storage_restore_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/restore_database_test.cpp
  LIBS orvex_test_support orvex_storage)
