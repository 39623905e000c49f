# The service's operations through GraphQL documents, as tables of cases.
if(TARGET orvex_device_harness)
  orvex_add_test(NAME device_service_tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/service_basics_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/service_system_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/service_catalogue_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/service_restore_test.cpp
    LIBS orvex_device_harness)
endif()
