# Database layer: seed, schema steps, connections, start-up, device descriptor.
find_package(Qt6 REQUIRED COMPONENTS Core Sql)
if(NOT TARGET orvex_storage_test_support)
  add_library(orvex_storage_test_support STATIC
    ${CMAKE_CURRENT_LIST_DIR}/storage_test_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/storage_test_support.h)
  target_include_directories(orvex_storage_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(orvex_storage_test_support PUBLIC orvex_storage Qt6::Core Qt6::Sql GTest::gtest)
endif()
orvex_add_test(NAME storage_db_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/db_seed_schema_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/db_connection_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/db_descriptor_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/db_startup_test.cpp
  LIBS orvex_storage_test_support orvex_storage)
