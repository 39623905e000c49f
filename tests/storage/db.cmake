# Database layer: seed, schema steps, connections, start-up, device descriptor.
orvex_add_test(NAME storage_db_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/db_seed_schema_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/db_connection_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/db_concurrency_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/db_descriptor_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/db_startup_test.cpp
  LIBS orvex_test_support orvex_storage)
# A process whose worker thread ends with its kept connection after the exit has begun.
add_executable(storage_exit_helper ${CMAKE_CURRENT_LIST_DIR}/exit_helper.cpp)
target_link_libraries(storage_exit_helper PRIVATE orvex_storage)
target_compile_definitions(storage_db_tests PRIVATE EXIT_HELPER="$<TARGET_FILE:storage_exit_helper>")
add_dependencies(storage_db_tests storage_exit_helper)
