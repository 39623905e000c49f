# Database layer: seed, schema steps, connections, start-up, device descriptor.
orvex_add_test(NAME storage_db_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/db_seed_schema_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/db_connection_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/db_descriptor_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/db_startup_test.cpp
  LIBS orvex_test_support orvex_storage)
